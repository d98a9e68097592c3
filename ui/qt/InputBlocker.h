// Swallows the operator's input to the widgets it watches while it blocks, without greying them, so a command
// that ends in a blink leaves the window looking as it was. Shortcut overrides pass, so the window's own keys
// (Esc) keep working. GUI thread only.
#pragma once

#include <QObject>

class QWidget;

namespace ui::qt {

class InputBlocker final : public QObject {
    Q_OBJECT

  public:
    explicit InputBlocker(QObject* parent = nullptr);

    void Watch(QWidget* widget);
    void SetBlocking(bool blocking) { blocking_ = blocking; }
    bool Blocking() const { return blocking_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool blocking_ = false;
};

} // namespace ui::qt
