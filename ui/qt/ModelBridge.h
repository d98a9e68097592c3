// Carries the models' changes from the thread that makes them to the GUI thread, in the order they happen.
// Listeners call Post from any thread with copied values; the GUI thread applies everything queued so far in
// one go, so a burst of log lines becomes one insertion instead of a million events.
#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qtview {

struct ModelEvent {
    enum class Kind { Log, List, Text, Menu, Shown };
    Kind kind;
    int window = 0;    //!< 0 main, 1 custom messages pane, 2 EID/SID pane
    int id = 0;        //!< control or menu command
    bool flag = false; //!< checked or shown
    std::string text;
};

class ModelBridge final : public QObject {
    Q_OBJECT

  public:
    using Apply = std::function<void(std::vector<ModelEvent>&)>;
    explicit ModelBridge(Apply apply, QObject* parent = nullptr)
        : QObject(parent), apply_(std::move(apply)) {}

    void Post(ModelEvent event);
    // Applies what is queued now; the GUI thread only.
    void Flush();

  private:
    Apply apply_;
    std::mutex mutex_; //!< guards pending_
    std::vector<ModelEvent> pending_;
};

} // namespace qtview
