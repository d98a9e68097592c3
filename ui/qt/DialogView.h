// One widget for any dialog template: every control at its dialog-unit place, reachable by its number.
// Operator input leaves as signals (a button pressed, a text typed); the program's changes come in through
// SetControlText and the list models. GUI thread only.
#pragma once

#include "ui/Resources.h"
#include "ui/qt/DialogUnits.h"

#include <QIODevice>
#include <QWidget>

#include <functional>
#include <map>

namespace ui::qt {

class LogListModel;
class LogView;

class DialogView final : public QWidget {
    Q_OBJECT

  public:
    DialogView(const ui::DialogTemplate& dialog, const DialogMetrics& metrics, QWidget* parent = nullptr);

    const ui::DialogTemplate& Template() const { return template_; }
    QWidget* Control(int id) const;
    LogListModel* ListModel(int id) const;
    LogView* ListView(int id) const;

    // The program sets a control's text; an edit box does not report it back as typing.
    void SetControlText(int id, const QString& text);
    // The program ticks a check box or clears it; no Toggled follows.
    void SetChecked(int id, bool checked);
    // Buttons and edit boxes take input or not; lists stay scrollable either way.
    void SetInputEnabled(bool enabled);
    // The buttons and edit boxes, in template order.
    const std::vector<QWidget*>& Inputs() const { return inputs_; }
    // The button's template text without its accelerator marks, for the status bar.
    QString ControlName(int id) const;

    // "Save Log…" of a list: its lines, then whatever AppendToSavedLog adds (the main window's frame trace).
    // WriteLog returns false with the reason when the file cannot be written; SaveLog asks for the file.
    bool WriteLog(int id, const QString& path, QString& error) const;
    void SaveLog(int id);
    std::function<void(QIODevice&)> AppendToSavedLog;

  signals:
    void Clicked(int id);
    void Typed(int id, const QString& text);
    void Entered(int id);              //!< Enter in an edit box
    void Toggled(int id, bool ticked); //!< the operator ticked a check box or cleared it
    void Activated(int id, int row);   //!< a double-click on a list's line

  private:
    void AddListContextMenu(LogView* view, int id);

    const ui::DialogTemplate& template_;
    std::map<int, QWidget*> controls_;
    std::map<int, LogListModel*> lists_;
    std::vector<QWidget*> inputs_;
};

} // namespace ui::qt
