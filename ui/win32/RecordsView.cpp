/*
 * Puts a RecordsPane on screen as a child dialog built from an in-memory template, with a separate
 * popup for the checks of one run. Operator input arrives as window messages or through Enter and
 * becomes calls on the pane. The pane's text changes come back through the listener on Texts, its
 * other changes as events handed to Show. Both dialog procedures find their view through
 * DWLP_USER, which WM_INITDIALOG fills, and settingText_ keeps text written by the program from
 * being reported back as typed.
 */
#include "ui/win32/RecordsView.h"

#include "ui/Resources.h"
#include "ui/win32/InMemoryTemplate.h"
#include "ui/win32/WideText.h"

#include <commctrl.h>

namespace ui::win32 {
namespace {

constexpr DWORD PaneStyle = WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS; // hidden until shown
// Lets Tab navigation of the parent window step into the pane's own controls.
constexpr DWORD PaneExStyle = WS_EX_CONTROLPARENT;
constexpr DWORD DetailsStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr int IdDetailsList = 1;

// The checks of one run: a list and nothing else; its caption names the run.
const DialogTemplate& DetailsTemplate() {
    static const DialogTemplate Template{
        141,
        "Run",
        0,
        0,
        360,
        180,
        "MS Shell Dlg",
        8,
        {{IdDetailsList, ControlKind::ListBox, "", 4, 4, 352, 172, StyleBorder | StyleVScroll}}};
    return Template;
}

// The buffer has one place more than the reported length, for the terminator, and is then cut to
// the count really copied: "abc" takes 4 places and ends as 3. An empty window gives an empty
// string.
std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace

RecordsView::RecordsView(HWND parent, RecordsPane& pane, std::function<bool()> blocked,
                         std::function<void(HWND)> fitText)
    : pane_(pane), blocked_(std::move(blocked)), fitText_(std::move(fitText)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const DialogTemplate& dialog = RecordsTemplate();
    const auto bytes = InMemoryTemplate(dialog, PaneStyle, PaneExStyle);
    // The returned handle is not needed: WM_INITDIALOG runs inside this call, so PaneProc has
    // already set hwnd_ when it returns. If creation fails, hwnd_ stays null and SetText and Enter
    // do nothing.
    CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), parent,
                               &RecordsView::PaneProc, reinterpret_cast<LPARAM>(this));
    if (!hwnd_)
        return;
    for (const ControlTemplate& control : dialog.controls) {
        // Controls with id -1 cannot be told apart by GetDlgItem, so they are neither attached nor
        // collected.
        if (control.id == -1)
            continue;
        HWND hwnd = GetDlgItem(hwnd_, control.id);
        // The list stays out of inputs_, so SetInputEnabled does not disable it and the history
        // can still be scrolled while input is off.
        if (control.kind == ControlKind::ListBox)
            history_.Attach(hwnd);
        else if (control.kind != ControlKind::StaticText && control.kind != ControlKind::GroupBox)
            inputs_.push_back(hwnd);
    }
    // What the pane set before the view was there.
    for (int id : {IdRecordsOperator, IdRecordsStation, IdRecordsVerdict, IdRecordsMismatch,
                   IdRecordsCounters, IdRecordsStoreStatus, IdRecordsServer, IdRecordsServerStatus})
        SetText(id, pane_.Text(id));
    CheckDlgButton(hwnd_, IdRecordsStartOnScan, pane_.StartOnScan() ? BST_CHECKED : BST_UNCHECKED);
    // Set only after the current texts are copied above; from here on each change arrives through
    // the listener. It captures this, so the destructor has to remove it.
    pane_.Texts.SetListener([this](int id, const std::string& text) { SetText(id, text); });

    const auto detailsBytes = InMemoryTemplate(DetailsTemplate(), DetailsStyle, 0);
    CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(detailsBytes.data()), parent,
                               &RecordsView::DetailsProc, reinterpret_cast<LPARAM>(this));
    if (details_)
        detailsList_.Attach(GetDlgItem(details_, IdDetailsList));
}

RecordsView::~RecordsView() {
    // The pane is only referenced and may live longer than the view; a listener left behind would
    // call into a destroyed object.
    pane_.Texts.SetListener({});
}

INT_PTR CALLBACK RecordsView::PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* view = reinterpret_cast<RecordsView*>(lParam);
        view->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return TRUE;
    }
    // Messages sent before WM_INITDIALOG find DWLP_USER still zero and get the default handling.
    auto* view = reinterpret_cast<RecordsView*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return view ? view->OnPaneMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK RecordsView::DetailsProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* view = reinterpret_cast<RecordsView*>(lParam);
        view->details_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return TRUE;
    }
    auto* view = reinterpret_cast<RecordsView*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!view)
        return FALSE;
    switch (message) {
    case WM_NOTIFY:
        return view->OnNotify(view->detailsList_, *reinterpret_cast<NMHDR*>(lParam)) ? TRUE : FALSE;
    // Closing only hides the window, so the next Details event can fill and show it again.
    case WM_CLOSE:
        ShowWindow(hwnd, SW_HIDE);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR RecordsView::OnPaneMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        // Commands without a control handle come from menus or accelerators, not from the pane's
        // controls. Those and anything sent while input is blocked are swallowed.
        if (!lParam || blocked_())
            return TRUE;
        HWND control = reinterpret_cast<HWND>(lParam);
        if (code == EN_SETFOCUS && id == IdRecordsUnit)
            SendMessageW(control, EM_SETSEL, 0, -1); // the next scan replaces the serial
        else if (code == EN_CHANGE && !settingText_)
            pane_.Texts.TypeText(id, Narrow(WindowText(control)));
        else if (code == BN_CLICKED && id == IdRecordsStartOnScan)
            pane_.SetStartOnScan(IsDlgButtonChecked(hwnd_, id) == BST_CHECKED);
        else if (code == BN_CLICKED && id == IdRecordsShowHistory)
            pane_.ShowHistory();
        else if (code == BN_CLICKED && id == IdRecordsSetServer)
            pane_.ServerEntered();
        return TRUE;
    }
    case WM_NOTIFY: {
        auto& header = *reinterpret_cast<NMHDR*>(lParam);
        if (header.hwndFrom != history_.View())
            return FALSE;
        if (header.code == NM_DBLCLK) {
            // iItem is -1 when the double-click hits no row, and it is passed on as it is.
            pane_.RunChosen(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
            return TRUE;
        }
        return OnNotify(history_, header) ? TRUE : FALSE;
    }
    default:
        return FALSE;
    }
}

// Serves both lists. They hold no row text themselves and ask for it when they draw, so an
// unanswered request would leave rows blank. The casts work because NMHDR is the first member of
// both larger structures.
bool RecordsView::OnNotify(LineList& list, NMHDR& header) {
    if (header.code == LVN_GETDISPINFOW) {
        list.FillDisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(&header));
        return true;
    }
    if (header.code == LVN_GETINFOTIPW) {
        list.FillInfoTip(*reinterpret_cast<NMLVGETINFOTIPW*>(&header));
        return true;
    }
    return false;
}

bool RecordsView::Enter(HWND control) {
    // Control ids are unique only within one dialog, so the parent is checked before the id is
    // trusted to mean a field of this pane.
    if (!hwnd_ || GetParent(control) != hwnd_ || blocked_())
        return false;
    switch (GetDlgCtrlID(control)) {
    case IdRecordsUnit:
        pane_.UnitEntered();
        // A scanner types into whatever the field holds: the next label replaces this one.
        SendMessageW(control, EM_SETSEL, 0, -1);
        return true;
    case IdRecordsOperator:
        pane_.OperatorEntered();
        return true;
    case IdRecordsStation:
        pane_.StationEntered();
        return true;
    case IdRecordsFilter:
        pane_.ShowHistory();
        return true;
    case IdRecordsServer:
        pane_.ServerEntered();
        return true;
    default:
        return false;
    }
}

void RecordsView::SetInputEnabled(bool enabled) {
    for (HWND input : inputs_)
        EnableWindow(input, enabled);
    // The next scan after a command must replace the serial, not add to it.
    if (enabled && hwnd_)
        SendDlgItemMessageW(hwnd_, IdRecordsUnit, EM_SETSEL, 0, -1);
}

void RecordsView::SetText(int id, const std::string& text) {
    if (!hwnd_)
        return;
    // SetDlgItemTextW sends EN_CHANGE before it returns, so the flag covers exactly the
    // notifications this call causes. Without it, OnPaneMessage would hand the text back to the
    // pane as typed.
    settingText_ = true;
    SetDlgItemTextW(hwnd_, id, Widen(text).c_str());
    settingText_ = false;
    // These four fields take the operator's typing and skip the fitting; every other id goes
    // through fitText_ after its text changes.
    if (id != IdRecordsUnit && id != IdRecordsOperator && id != IdRecordsStation && id != IdRecordsFilter)
        fitText_(GetDlgItem(hwnd_, id));
}

// Replaces the whole content, keeping the order of lines, so the caller decides what stands on
// top. The scroll needs an existing row 0, hence the check for an empty list.
void RecordsView::Fill(LineList& list, const std::vector<std::string>& lines) {
    list.Clear();
    for (const std::string& line : lines)
        list.Append(line);
    // Newest first: the top is what matters.
    if (list.View() && list.Count() > 0)
        ListView_EnsureVisible(list.View(), 0, FALSE);
}

void RecordsView::Show(const RecordsPaneEvent& event) {
    using Kind = RecordsPaneEvent::Kind;
    switch (event.kind) {
    case Kind::History:
        Fill(history_, event.lines);
        break;
    case Kind::Shown:
        ShowWindow(hwnd_, event.flag ? SW_SHOW : SW_HIDE);
        // Moving the focus here also raises EN_SETFOCUS, which selects the old serial unless input
        // is blocked.
        if (event.flag)
            SetFocus(GetDlgItem(hwnd_, IdRecordsUnit));
        break;
    case Kind::StartCheck:
        // Setting the check from code sends no BN_CLICKED, so the pane is not told of its own
        // change.
        CheckDlgButton(hwnd_, IdRecordsStartOnScan, event.flag ? BST_CHECKED : BST_UNCHECKED);
        break;
    case Kind::Details:
        if (!details_)
            break;
        SetWindowTextW(details_, Widen(event.text).c_str());
        Fill(detailsList_, event.lines);
        ShowWindow(details_, SW_SHOW);
        break;
    }
}

} // namespace ui::win32
