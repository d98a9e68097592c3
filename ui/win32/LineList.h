// One owner-data list view and the lines it shows: the view asks for the rows on screen only, so appending to
// a list of a million lines costs what appending to ten does. Lines are kept packed, UTF-8, back to back.
// GUI thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::win32 {

class LineList {
  public:
    // Takes over a list view made from a template (or by the window); adds its one column.
    void Attach(HWND view);
    HWND View() const { return view_; }

    // Lines packed back to back, each ending where `ends` says; the newest line is scrolled into sight.
    void Append(std::string_view packed, std::span<const std::uint32_t> ends);
    void Append(std::string_view line);
    // Drops every line (a list the program fills afresh, as the history is).
    void Clear();
    int Count() const { return static_cast<int>(ends_.size()); }
    std::string_view Line(int row) const;

    // LVN_GETDISPINFOW for this view: the row's text, as much as the view's buffer holds.
    void FillDisplayInfo(NMLVDISPINFOW& info) const;
    // LVN_GETINFOTIPW for this view: the row's whole text when the view cuts it off, nothing otherwise.
    void FillInfoTip(NMLVGETINFOTIPW& tip) const;
    // The row is wider than the view shows at once.
    bool CutOff(int row) const;
    // The selected rows' lines, one per line; the row under `at` (client coordinates) when none is selected.
    std::wstring SelectedText(POINT at) const;
    // Keeps the column as wide as the view, or as the widest line seen so far when that is wider: never
    // narrower, or older lines would end in "…".
    void FitColumn();

  private:
    void Grew(std::string_view widestCandidate);
    int WidthOf(std::string_view line) const; //!< pixels, with the view's margins on either side

    HWND view_ = nullptr;
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
    int widest_ = 0; //!< pixels of the widest line measured
};

} // namespace ui::win32
