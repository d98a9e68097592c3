// Carries the models' changes from the thread that makes them to the GUI thread, in the order they happen.
// Listeners call Post from any thread with copied values; the GUI thread applies everything queued so far in
// one go, so a burst of log lines becomes one insertion instead of a million events. A list view lays out all
// its rows on every insertion, so with a very long list applying costs milliseconds: the next batch then
// waits a few times as long as the last one took, which keeps the window responsive however fast lines come.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qtview {

struct ModelEvent {
    enum class Kind { Log, List, Text, Menu, Shown };
    Kind kind;
    int window = 0;    //!< 0 main, 1 custom messages pane, 2 EID/SID pane, 3 the frame trace
    int id = 0;        //!< control or menu command
    bool flag = false; //!< checked or shown
    std::string text;  //!< Text: the control's new text; Log and List: the lines, back to back
    std::vector<std::uint32_t> lineEnds; //!< Log and List: where each line ends in text
};

class ModelBridge final : public QObject {
    Q_OBJECT

  public:
    using Apply = std::function<void(std::vector<ModelEvent>&)>;
    explicit ModelBridge(Apply apply, QObject* parent = nullptr);

    // Any thread. Post carries texts, marks and panes shown; PostLine a line of a list, which joins the lines
    // for the same list posted just before it, so a burst of lines waits packed, about as big as its text.
    void Post(ModelEvent event);
    void PostLine(ModelEvent::Kind kind, int window, int id, std::string_view line);
    // Applies what is queued now, whatever the pace; the GUI thread only (a command has ended, say, and the
    // operator must see its last texts before typing again).
    void FlushNow();

  private slots:
    void Flush(); //!< GUI thread: applies now, or later when the last batch was expensive

  private:
    template <typename Add> void Enqueue(Add add);

    Apply apply_;
    std::mutex mutex_; //!< guards pending_
    std::vector<ModelEvent> pending_;
    QTimer paced_;             //!< GUI thread
    QElapsedTimer sinceApply_; //!< GUI thread: since the last batch was applied
    qint64 pauseMs_ = 0;       //!< GUI thread: how long to leave the GUI alone after that batch
};

} // namespace qtview
