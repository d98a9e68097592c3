// Hands work from any thread to the GUI thread, run there in the order it was posted. What a poster gives it
// crosses under one mutex: Qt's own event queue synchronises inside libraries a race detector cannot see
// into, so a hand-over made only through it looks like a race, and a real race behind it would hide among
// those.
#pragma once

#include "ui/WorkQueue.h"

#include <QObject>

#include <functional>

namespace ui::qt {

class GuiQueue final : public QObject {
    Q_OBJECT

  public:
    explicit GuiQueue(QObject* parent = nullptr);

    // Any thread. Runs work on the thread this object lives on, after everything posted before it.
    void Post(std::function<void()> work);

  private slots:
    void Drain();

  private:
    ui::WorkQueue queue_;
};

} // namespace ui::qt
