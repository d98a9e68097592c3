/*
 * Looks up menu items by command number through one recursive search, on which reading and
 * changing check marks both rest. The pointers it returns lead into the stored tree, so they do
 * not outlast the next Load.
 */
#include "platform/Menu.h"

namespace platform {
namespace {

// Depth first, each item before its children, so the first of any duplicates wins. Command 0 is
// refused because submenus and separators share it.
template <typename Item> Item* FindIn(std::vector<Item>& items, int command) {
    for (auto& item : items) {
        if (item.command == command && command != 0)
            return &item;
        if (auto* found = FindIn(item.children, command))
            return found;
    }
    return nullptr;
}

} // namespace

void Menu::Load(std::vector<MenuItem> items) {
    items_ = std::move(items);
}

MenuItem* Menu::FindMutable(int command) {
    return FindIn(items_, command);
}

const MenuItem* Menu::Find(int command) const {
    return FindIn(const_cast<std::vector<MenuItem>&>(items_), command);
}

std::uint32_t Menu::CheckMenuItem(int command, std::uint32_t check) {
    MenuItem* item = FindMutable(command);
    if (!item)
        return MenuNotFound;
    std::uint32_t previous = item->checked ? MenuChecked : MenuUnchecked;
    bool checked = (check & MenuChecked) != 0;
    // Setting a mark to the state it already has does not call the listener.
    if (item->checked != checked) {
        item->checked = checked;
        if (listener_)
            listener_(command, checked);
    }
    return previous;
}

std::uint32_t Menu::GetMenuState(int command) const {
    const MenuItem* item = Find(command);
    if (!item)
        return MenuNotFound;
    return item->checked ? MenuChecked : MenuUnchecked;
}

} // namespace platform
