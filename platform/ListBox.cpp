/*
 * Keeps the line count and selection itself, apart from the text, so both stay right after
 * KeepNoLines has dropped the lines.
 */
#include "platform/ListBox.h"

namespace platform {

int ListBox::InsertString(int index, std::string text) {
    if (index < 0 || index > GetCount())
        index = GetCount();
    if (keepLines_)
        lines_.insert(lines_.begin() + index, text);
    ++count_;
    if (selection_ >= index)
        ++selection_;
    if (listener_)
        listener_({ListBoxEvent::Kind::Inserted, index, std::move(text)});
    return index;
}

void ListBox::KeepNoLines() {
    keepLines_ = false;
    std::vector<std::string>().swap(lines_);
}

int ListBox::SetCurSel(int index) {
    if (index < -1 || index >= GetCount())
        index = -1;
    if (index != selection_) {
        selection_ = index;
        if (listener_)
            listener_({ListBoxEvent::Kind::SelectionChanged, index, {}});
    }
    return index;
}

} // namespace platform
