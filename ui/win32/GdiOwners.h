// Move-only owners of the window's menus, fonts and icons: each is destroyed once, by its owner, whatever way
// the window ends.
#pragma once

#include <windows.h>

#include <utility>

namespace ui::win32 {

template <typename Handle, typename Free> class GdiOwner {
  public:
    GdiOwner() = default;
    explicit GdiOwner(Handle handle) : handle_(handle) {}
    GdiOwner(GdiOwner&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    GdiOwner& operator=(GdiOwner&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    GdiOwner(const GdiOwner&) = delete;
    GdiOwner& operator=(const GdiOwner&) = delete;
    ~GdiOwner() { Reset(); }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Gives the handle to whoever destroys it now (a menu made part of another menu).
    Handle Release() { return std::exchange(handle_, nullptr); }
    void Reset(Handle handle = nullptr) {
        if (handle_)
            Free{}(handle_);
        handle_ = handle;
    }

  private:
    Handle handle_ = nullptr;
};

struct FreeMenu {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct FreeGdiObject {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct FreeIcon {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};

using MenuOwner = GdiOwner<HMENU, FreeMenu>;
using FontOwner = GdiOwner<HFONT, FreeGdiObject>;
using IconOwner = GdiOwner<HICON, FreeIcon>;

} // namespace ui::win32
