#include "ui/qt/ModelBridge.h"

#include <QMetaObject>

#include <algorithm>

namespace qtview {

namespace {

// A packed batch grows by doubling; past this a new one begins, so the slack stays small however long the
// burst.
constexpr std::size_t BatchBytes = 1 << 20;

} // namespace

ModelBridge::ModelBridge(Apply apply, QObject* parent) : QObject(parent), apply_(std::move(apply)) {
    paced_.setSingleShot(true);
    connect(&paced_, &QTimer::timeout, this, &ModelBridge::FlushNow);
}

void ModelBridge::Post(ModelEvent event) {
    Enqueue([&event](std::vector<ModelEvent>& pending) { pending.push_back(std::move(event)); });
}

void ModelBridge::PostLine(ModelEvent::Kind kind, int window, int id, std::string_view line) {
    Enqueue([&](std::vector<ModelEvent>& pending) {
        ModelEvent* last = pending.empty() ? nullptr : &pending.back();
        if (!last || last->kind != kind || last->window != window || last->id != id ||
            last->text.size() + line.size() > BatchBytes)
            last = &pending.emplace_back(ModelEvent{kind, window, id, false, {}, {}});
        last->text += line;
        last->lineEnds.push_back(static_cast<std::uint32_t>(last->text.size()));
    });
}

template <typename Add> void ModelBridge::Enqueue(Add add) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = pending_.empty();
        add(pending_);
    }
    // One flush is queued per batch; the events that follow before it runs ride along. Invoked by name, so
    // the events cross only under mutex_ (see GuiQueue).
    if (first)
        QMetaObject::invokeMethod(this, "Flush", Qt::QueuedConnection);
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
    std::vector<ModelEvent> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(pending_);
    }
    if (events.empty())
        return;
    QElapsedTimer cost;
    cost.start();
    apply_(events);
    // Cheap batches (the usual case) are applied the moment they arrive.
    qint64 spent = cost.elapsed();
    pauseMs_ = spent < 2 ? 0 : std::min<qint64>(spent * 3, 500);
    sinceApply_.start();
}

} // namespace qtview
