#include "ui/win32/LineList.h"

#include "ui/win32/WideText.h"

#include <commctrl.h>

#include <algorithm>

namespace ui::win32 {

void LineList::Attach(HWND view) {
    view_ = view;
    // The info tip shows a line's whole text where the view cuts it off (see FillInfoTip).
    ListView_SetExtendedListViewStyle(view_, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    RECT client{};
    GetClientRect(view_, &client);
    column.cx = client.right - client.left;
    ListView_InsertColumn(view_, 0, &column);
}

void LineList::Append(std::string_view packed, std::span<const std::uint32_t> ends) {
    if (ends.empty())
        return;
    const auto base = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(packed.substr(0, ends.back()));
    // Only the longest line of a burst is measured: measuring every one would cost more than showing them.
    std::uint32_t start = 0;
    std::string_view longest;
    for (std::uint32_t end : ends) {
        ends_.push_back(base + end);
        if (end - start > longest.size())
            longest = packed.substr(start, end - start);
        start = end;
    }
    Grew(longest);
}

void LineList::Append(std::string_view line) {
    bytes_.append(line);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    Grew(line);
}

void LineList::Clear() {
    bytes_.clear();
    ends_.clear();
    widest_ = 0;
    if (view_) {
        ListView_SetItemCountEx(view_, 0, 0);
        FitColumn();
    }
}

std::string_view LineList::Line(int row) const {
    if (row < 0 || row >= Count())
        return {};
    const std::size_t index = static_cast<std::size_t>(row);
    const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

void LineList::Grew(std::string_view widestCandidate) {
    if (!view_)
        return;
    ListView_SetItemCountEx(view_, Count(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    if (!widestCandidate.empty()) {
        const int width = WidthOf(widestCandidate);
        if (width > widest_) {
            widest_ = width;
            FitColumn();
        }
    }
    ListView_EnsureVisible(view_, Count() - 1, FALSE);
}

int LineList::WidthOf(std::string_view line) const {
    const std::wstring wide = Widen(line);
    // Measured here in the view's font: the view's own measure (LVM_GETSTRINGWIDTH) gives a few pixels for a
    // long line under Wine, which left the column at the width of the short lines and cut the long ones.
    HDC dc = GetDC(view_);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(view_, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(view_, dc);
    // The view's own margins on either side of the text.
    return size.cx + 12;
}

bool LineList::CutOff(int row) const {
    if (!view_ || row < 0 || row >= Count())
        return false;
    RECT client{};
    GetClientRect(view_, &client);
    return WidthOf(Line(row)) > client.right - client.left;
}

void LineList::FillInfoTip(NMLVGETINFOTIPW& tip) const {
    if (!tip.pszText || tip.cchTextMax <= 0 || !CutOff(tip.iItem))
        return;
    const std::wstring wide = Widen(Line(tip.iItem));
    const std::size_t count = std::min(wide.size(), static_cast<std::size_t>(tip.cchTextMax) - 1);
    std::copy_n(wide.data(), count, tip.pszText);
    tip.pszText[count] = L'\0';
}

void LineList::FitColumn() {
    if (!view_)
        return;
    RECT client{};
    GetClientRect(view_, &client);
    ListView_SetColumnWidth(view_, 0, std::max<int>(client.right - client.left, widest_));
}

void LineList::FillDisplayInfo(NMLVDISPINFOW& info) const {
    if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0)
        return;
    const std::wstring wide = Widen(Line(info.item.iItem));
    const std::size_t room = static_cast<std::size_t>(info.item.cchTextMax) - 1;
    const std::size_t count = std::min(wide.size(), room);
    std::copy_n(wide.data(), count, info.item.pszText);
    info.item.pszText[count] = L'\0';
}

std::wstring LineList::SelectedText(POINT at) const {
    std::wstring text;
    int row = -1;
    while ((row = ListView_GetNextItem(view_, row, LVNI_SELECTED)) != -1) {
        text += Widen(Line(row));
        text += L"\r\n";
    }
    if (text.empty()) {
        LVHITTESTINFO hit{};
        hit.pt = at;
        const int under = ListView_HitTest(view_, &hit);
        if (under >= 0 && under < Count())
            text = Widen(Line(under));
    }
    return text;
}

} // namespace ui::win32
