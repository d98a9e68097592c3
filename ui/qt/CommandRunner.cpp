/*
 * Wires the worker's three reports to this object's signals through gui_, so they are emitted on
 * the GUI thread in the order they were posted.
 */
#include "ui/qt/CommandRunner.h"

namespace ui::qt {

CommandRunner::CommandRunner(QObject* parent)
    : QObject(parent), worker_([this](std::function<void()> report) { gui_.Post(std::move(report)); },
                               {[this](const QString& name) { emit Started(name); },
                                [this](const QString& name, std::chrono::milliseconds elapsed) {
                                    emit Finished(name, static_cast<qint64>(elapsed.count()));
                                },
                                [this] { emit Idle(); }}) {}

// Waits for the running command while gui_ and worker_ are still whole.
CommandRunner::~CommandRunner() {
    Stop();
}

} // namespace ui::qt
