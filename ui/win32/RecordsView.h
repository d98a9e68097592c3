// The Records pane in the Win32 window: template 140 as a child dialog of the main window (hidden until the
// View menu shows it), its history in an owner-data list view, and the checks of a run in a window of their
// own that a double-click opens. The pane's input is the operator's but no command of the dialog: it runs
// here on the GUI thread, while no command runs. GUI thread only.
#pragma once

#include "ui/RecordsPane.h"
#include "ui/win32/LineList.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ui::win32 {

class RecordsView {
  public:
    // blocked: input is off (a command runs); fitText: draws a caption smaller where it would not fit.
    RecordsView(HWND parent, RecordsPane& pane, std::function<bool()> blocked,
                std::function<void(HWND)> fitText);
    ~RecordsView();
    RecordsView(const RecordsView&) = delete;
    RecordsView& operator=(const RecordsView&) = delete;

    HWND Handle() const { return hwnd_; }
    // The pane's buttons, edit boxes and its check box, in template order.
    const std::vector<HWND>& Inputs() const { return inputs_; }
    void SetInputEnabled(bool enabled);
    // Enter on `control`: true when it is one of the pane's edit boxes and the pane took it.
    bool Enter(HWND control);
    // Shows the pane's change (the main window marks the View menu's item itself).
    void Show(const RecordsPaneEvent& event);

    const LineList& History() const { return history_; }
    HWND Details() const { return details_; }
    const LineList& DetailsList() const { return detailsList_; }

  private:
    static INT_PTR CALLBACK PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DetailsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnPaneMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnNotify(LineList& list, NMHDR& header);
    void SetText(int id, const std::string& text);
    void Fill(LineList& list, const std::vector<std::string>& lines);

    RecordsPane& pane_;
    std::function<bool()> blocked_;
    std::function<void(HWND)> fitText_;
    HWND hwnd_ = nullptr;
    HWND details_ = nullptr;
    std::vector<HWND> inputs_;
    LineList history_;
    LineList detailsList_;
    bool settingText_ = false; //!< the program, not the operator, is changing an edit box
};

} // namespace ui::win32
