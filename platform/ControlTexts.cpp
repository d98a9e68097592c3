/*
 * Stores control texts by number and reports program changes. The text is stored before the
 * listener runs, and an unchanged text is reported too.
 */
#include "platform/ControlTexts.h"

namespace platform {

const std::string& ControlTexts::GetWindowText(int control) const {
    static const std::string Empty;
    auto it = texts_.find(control);
    return it == texts_.end() ? Empty : it->second;
}

void ControlTexts::SetWindowText(int control, std::string text) {
    auto& slot = texts_[control];
    slot = std::move(text);
    if (listener_)
        listener_(control, slot);
}

} // namespace platform
