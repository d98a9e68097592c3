#include "ui/qt/GuiQueue.h"

#include <QMetaObject>

namespace ui::qt {

GuiQueue::GuiQueue(QObject* parent) : QObject(parent) {}

void GuiQueue::Post(std::function<void()> work) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = pending_.empty();
        pending_.push_back(std::move(work));
    }
    // One drain per batch; what is posted before it runs rides along. Invoked by name, so nothing of ours is
    // written into Qt's event on this thread and read from it on the other.
    if (first)
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void GuiQueue::Drain() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(pending_);
    }
    for (auto& work : ready)
        work();
}

} // namespace ui::qt
