#include "ui/qt/ModelBridge.h"

#include <QMetaObject>

namespace qtview {

void ModelBridge::Post(ModelEvent event) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = pending_.empty();
        pending_.push_back(std::move(event));
    }
    // One flush is queued per batch; the events that follow before it runs ride along.
    if (first)
        QMetaObject::invokeMethod(this, &ModelBridge::Flush, Qt::QueuedConnection);
}

void ModelBridge::Flush() {
    std::vector<ModelEvent> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(pending_);
    }
    if (!events.empty())
        apply_(events);
}

} // namespace qtview
