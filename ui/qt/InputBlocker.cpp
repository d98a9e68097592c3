#include "ui/qt/InputBlocker.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <array>

namespace ui::qt {
namespace {

// Everything by which an operator acts on a control. Not QEvent::ShortcutOverride: swallowing it would tell
// Qt that the control wants the key, and Esc would stop closing the window.
constexpr std::array OperatorInput{
    QEvent::KeyPress,
    QEvent::KeyRelease,
    QEvent::MouseButtonPress,
    QEvent::MouseButtonRelease,
    QEvent::MouseButtonDblClick,
    QEvent::MouseMove,
    QEvent::Wheel,
    QEvent::ContextMenu,
    QEvent::Shortcut,
    QEvent::InputMethod,
    QEvent::DragEnter,
    QEvent::DragMove,
    QEvent::Drop,
    QEvent::TouchBegin,
    QEvent::TouchUpdate,
    QEvent::TouchEnd,
    QEvent::TabletPress,
    QEvent::TabletMove,
    QEvent::TabletRelease,
};

} // namespace

InputBlocker::InputBlocker(QObject* parent) : QObject(parent) {}

void InputBlocker::Watch(QWidget* widget) {
    widget->installEventFilter(this);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
    if (blocking_ && std::ranges::find(OperatorInput, event->type()) != OperatorInput.end())
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace ui::qt
