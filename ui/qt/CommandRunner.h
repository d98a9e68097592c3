// Runs the operator's commands on one worker thread, in the order given, one at a time, so the window keeps
// painting while a command waits on the link. Post and Busy belong to the GUI thread; the work runs on the
// worker; Started and Finished arrive on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qtview {

class CommandRunner final : public QObject {
    Q_OBJECT

  public:
    explicit CommandRunner(QObject* parent = nullptr);
    ~CommandRunner() override;

    void Post(const QString& name, std::function<void()> work);
    // True from a Post until its command and every command queued after it have finished.
    bool Busy() const { return outstanding_ > 0; }
    // Lets the running command end, drops the queued ones and ends the worker. Called before the models the
    // commands touch go away.
    void Stop();

  signals:
    void Started(const QString& name);
    void Finished(const QString& name, qint64 elapsedMs);
    void Idle();

  private:
    struct Job {
        QString name;
        std::function<void()> work;
    };
    void Loop();

    int outstanding_ = 0; //!< GUI thread only
    std::mutex mutex_;    //!< guards queue_ and stopping_
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace qtview
