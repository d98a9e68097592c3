/*
 * Paces the delivery of queued model events: Flush either applies them at once or arms a
 * single-shot timer, and both ways end in FlushNow, which times the apply callback to set the next
 * pause.
 */
#include "ui/qt/ModelBridge.h"

#include <QMetaObject>

#include <algorithm>

namespace ui::qt {

ModelBridge::ModelBridge(Apply apply, QObject* parent)
    : QObject(parent), apply_(std::move(apply)),
      queue_([this] { QMetaObject::invokeMethod(this, "Flush", Qt::QueuedConnection); }) {
    paced_.setSingleShot(true);
    connect(&paced_, &QTimer::timeout, this, &ModelBridge::FlushNow);
}

void ModelBridge::Flush() {
    if (paced_.isActive())
        return;
    if (sinceApply_.isValid() && sinceApply_.elapsed() < pauseMs_) {
        paced_.start(static_cast<int>(pauseMs_ - sinceApply_.elapsed()));
        return;
    }
    FlushNow();
}

void ModelBridge::FlushNow() {
    paced_.stop();
    std::vector<ui::PackedFaceEvent> events = queue_.Take();
    if (events.empty())
        return;
    QElapsedTimer cost;
    cost.start();
    apply_(events);
    // Cheap batches (the usual case) are applied the moment they arrive.
    qint64 spent = cost.elapsed();
    // A 20 ms batch earns a 60 ms pause; one of 200 ms would earn 600 and is held to 500.
    pauseMs_ = spent < 2 ? 0 : std::min<qint64>(spent * 3, 500);
    sinceApply_.start();
}

} // namespace ui::qt
