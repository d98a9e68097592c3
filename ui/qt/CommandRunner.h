// Runs the operator's commands on one worker thread, in the order given, one at a time, so the window keeps
// painting while a command waits on the link. Post, Cancel, Stop and Busy belong to the GUI thread; the work
// runs on the worker; Started and Finished arrive on the GUI thread.
#pragma once

#include "ui/CommandWorker.h"
#include "ui/qt/GuiQueue.h"

#include <QObject>
#include <QString>

#include <functional>

namespace ui::qt {

class CommandRunner final : public QObject {
    Q_OBJECT

  public:
    explicit CommandRunner(QObject* parent = nullptr);
    ~CommandRunner() override;

    // False when the runner is stopping and the command was dropped.
    bool Post(const QString& name, std::function<void()> work) { return worker_.Post(name, std::move(work)); }
    // True from a Post until its command and every command queued after it have finished (or were dropped).
    bool Busy() const { return worker_.Busy(); }
    // Drops the queued commands and lets the worker end after the running one; returns at once.
    void Cancel() { worker_.Cancel(); }
    // Cancel, then waits for the running command. Called before the models the commands touch go away.
    void Stop() { worker_.Stop(); }
    // A command is inside its work right now. Any thread.
    bool Running() const { return worker_.Running(); }
    // Any thread: runs work on the GUI thread, in order with Started and Finished (a command's own changes to
    // the window go this way).
    void PostToGui(std::function<void()> work) { gui_.Post(std::move(work)); }

  signals:
    void Started(const QString& name);
    void Finished(const QString& name, qint64 elapsedMs);
    void Idle();

  private:
    GuiQueue gui_;
    CommandWorker<QString> worker_; //!< after gui_, which its reports travel through
};

} // namespace ui::qt
