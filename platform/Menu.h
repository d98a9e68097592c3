// Menu model: a tree of items loaded from a template, check marks addressed by command number, one listener
// that hears each change of a check mark.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint32_t MenuUnchecked = 0x0;
inline constexpr std::uint32_t MenuChecked = 0x8;
inline constexpr std::uint32_t MenuNotFound = 0xFFFFFFFFu;

struct MenuItem {
    int command = 0;  //!< 0 for a submenu or a separator
    std::string text; //!< with '&' before the accelerator letter
    bool checked = false;
    std::vector<MenuItem> children; //!< non-empty for a submenu
};

class Menu {
  public:
    using Listener = std::function<void(int command, bool checked)>;

    void Load(std::vector<MenuItem> items);
    bool Loaded() const { return !items_.empty(); }
    // Sets or clears the check mark; returns the previous state, or MenuNotFound.
    std::uint32_t CheckMenuItem(int command, std::uint32_t check);
    std::uint32_t GetMenuState(int command) const;
    bool IsChecked(int command) const { return GetMenuState(command) == MenuChecked; }
    const std::vector<MenuItem>& Items() const { return items_; }
    const MenuItem* Find(int command) const;

    void SetListener(Listener listener) { listener_ = std::move(listener); }

  private:
    MenuItem* FindMutable(int command);

    std::vector<MenuItem> items_;
    Listener listener_;
};

} // namespace platform
