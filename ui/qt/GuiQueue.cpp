#include "ui/qt/GuiQueue.h"

#include <QMetaObject>

namespace ui::qt {

// One drain per batch. Invoked by name, so nothing of ours is written into Qt's event on this thread and read
// from it on the other.
GuiQueue::GuiQueue(QObject* parent)
    : QObject(parent), queue_([this] { QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection); }) {}

void GuiQueue::Post(std::function<void()> work) {
    queue_.Post(std::move(work));
}

void GuiQueue::Drain() {
    queue_.Drain();
}

} // namespace ui::qt
