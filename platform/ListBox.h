// List-box model: lines of text, one optional selection, one listener that hears every change with copied
// values. Owned and changed by the core's thread; a view keeps its own copy from the events.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ListBoxEvent {
    enum class Kind { Inserted, SelectionChanged };
    Kind kind;
    int index;        //!< line inserted, or the new selection (-1: none)
    std::string text; //!< the inserted line; empty for selection changes
};

class ListBox {
  public:
    using Listener = std::function<void(const ListBoxEvent&)>;

    // Inserts at index (-1: at the end, never sorted). Returns the index used.
    int InsertString(int index, std::string text);
    // Selects a line (-1 clears). Returns the index, or -1 when out of range.
    int SetCurSel(int index);
    int GetCurSel() const { return selection_; }
    int GetCount() const { return count_; }
    // The lines, while the list keeps them.
    const std::string& GetText(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& Lines() const { return lines_; }

    void SetListener(Listener listener) { listener_ = std::move(listener); }
    // From now on the list keeps no lines: a view that keeps its own copy of every line (the window's lists)
    // says so, and a long log is held once. The count and the selection are kept either way.
    void KeepNoLines();

  private:
    std::vector<std::string> lines_;
    int count_ = 0;
    bool keepLines_ = true;
    int selection_ = -1;
    Listener listener_;
};

} // namespace platform
