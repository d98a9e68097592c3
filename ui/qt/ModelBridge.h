// Brings the models' changes to the GUI thread, in the order they happen. The hooked models push into a
// FaceEventQueue from any thread; the first event of a batch queues one Flush here, and the GUI thread
// applies everything queued so far in one go, so a burst of log lines becomes one insertion instead of a
// million events. A list view lays out all its rows on every insertion, so with a very long list applying
// costs milliseconds: the next batch then waits a few times as long as the last one took, which keeps the
// window responsive however fast lines come.
#pragma once

#include "ui/FaceEvents.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace ui::qt {

class ModelBridge final : public QObject {
    Q_OBJECT

  public:
    using Apply = std::function<void(std::vector<ui::PackedFaceEvent>&)>;
    explicit ModelBridge(Apply apply, QObject* parent = nullptr);

    // Any thread: what a hooked model reports.
    void Post(const ui::FaceEvent& event) { queue_.Push(event); }
    // Applies what is queued now, whatever the pace; the GUI thread only (a command has ended, say, and the
    // operator must see its last texts before typing again).
    void FlushNow();

  private slots:
    void Flush(); //!< GUI thread: applies now, or later when the last batch was expensive

  private:
    Apply apply_;
    // Wakes by invoking Flush by name, so the events cross only under the queue's mutex (see GuiQueue).
    ui::FaceEventQueue queue_;
    QTimer paced_;             //!< GUI thread
    QElapsedTimer sinceApply_; //!< GUI thread: since the last batch was applied
    qint64 pauseMs_ = 0;       //!< GUI thread: how long to leave the GUI alone after that batch
};

} // namespace ui::qt
