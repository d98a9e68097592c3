#include "ui/win32/MainWindow.h"

#include "app/PelkanTesterApp.h"
#include "app/SerialMenu.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/Resources.h"
#include "ui/win32/InMemoryTemplate.h"
#include "ui/win32/WideText.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace ui::win32 {
namespace {

constexpr UINT WakeMessage = WM_APP + 1; //!< the models or the worker have queued something for the GUI
constexpr UINT_PTR GreyTimer = 1;
constexpr UINT_PTR StatusTimer = 2;
constexpr UINT StatusIntervalMs = 100;
constexpr int TraceHeight = 160; //!< pixels the window grows by when the frame trace first shows
constexpr int MinFontPixels = 8; //!< smaller is no longer read at a glance
constexpr int ProgramIcon = 1;   //!< its resource number (gui/CMakeLists.txt)
constexpr UINT CopyItem = 1;
constexpr UINT SaveItem = 2;

constexpr DWORD MainStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD MainExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
// Child panes without the visible style: both start hidden.
constexpr DWORD PaneStyle = WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS;
constexpr DWORD PaneExStyle = WS_EX_CONTROLPARENT;

const DialogTemplate& TemplateOf(WindowId window) {
    switch (window) {
    case WindowId::Custom:
        return CustomMsgTemplate();
    case WindowId::Eid:
        return EidSidTemplate();
    default:
        return MainDialogTemplate();
    }
}

std::wstring WithoutAccelerators(std::wstring text) {
    std::erase(text, L'&');
    return text;
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The timer of the controller's each, by the window's timer number.
UINT_PTR TimerNumber(FaceTimer timer) {
    return timer == FaceTimer::Grey ? GreyTimer : StatusTimer;
}

bool IsPushButton(HWND hwnd) {
    wchar_t kind[16] = {};
    GetClassNameW(hwnd, kind, static_cast<int>(std::size(kind)));
    const LONG type = GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK;
    return lstrcmpiW(kind, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

void CopyToClipboard(HWND owner, const std::wstring& text) {
    if (text.empty() || !OpenClipboard(owner))
        return;
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
        GlobalUnlock(memory);
        if (!SetClipboardData(CF_UNICODETEXT, memory))
            GlobalFree(memory);
    }
    CloseClipboard();
}

} // namespace

MainWindow::MainWindow(CPelkanTesterDlg& dlg) : dlg_(dlg) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    events_ = std::make_unique<FaceEventQueue>([this] { Wake(); });
    CreateDialogs();
    controller_ = std::make_unique<FaceController>(dlg_, static_cast<Face&>(*this));
    if (main_)
        CreateRecordsPane(); // it names the unit on the controller's recorder
}

MainWindow::~MainWindow() {
    // First, while everything it shows on still exists: it stops the worker and unhooks the models.
    controller_.reset();
    if (records_)
        records_->SetListener({});
    if (main_)
        DestroyWindow(main_);
}

void MainWindow::Wake() {
    std::lock_guard lock(wakeMutex_);
    if (main_)
        PostMessageW(main_, WakeMessage, 0, 0);
}

void MainWindow::Post(std::function<void()> work) {
    toGui_.Post(std::move(work));
}

void MainWindow::StartTimer(FaceTimer timer, std::chrono::milliseconds interval) {
    if (main_)
        SetTimer(main_, TimerNumber(timer), static_cast<UINT>(interval.count()), nullptr);
}

void MainWindow::StopTimer(FaceTimer timer) {
    if (main_)
        KillTimer(main_, TimerNumber(timer));
}

void MainWindow::BlockInput(bool blocked) {
    blocking_ = blocked;
    if (blocked)
        focusOwner_ = GetFocus();
}

void MainWindow::Grey(bool greyed) {
    SetInputEnabled(!greyed);
    if (greyed) {
        focusAfterGrey_ = GetFocus();
        return;
    }
    // Greying left the focus on a control that took no input; give it back to the control that had it unless
    // the operator has put it somewhere meanwhile.
    if (focusOwner_ && IsWindow(focusOwner_) && IsWindowEnabled(focusOwner_) &&
        (GetFocus() == focusAfterGrey_ || GetFocus() == stop_))
        SendMessageW(main_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focusOwner_), TRUE);
}

void MainWindow::ShowStop(bool shown, bool enabled) {
    const bool wasShown = GetWindowLongW(stop_, GWL_STYLE) & WS_VISIBLE;
    const bool stopHadFocus = GetFocus() == stop_;
    ShowWindow(stop_, shown ? SW_SHOWNA : SW_HIDE);
    EnableWindow(stop_, enabled);
    // Stop greyed or hidden at the command's end drops the focus where the system likes (the first list):
    // that is no choice of the operator's, so the end of the greying still gives it back to its owner (see
    // Grey).
    if (stopHadFocus && GetFocus() != stop_)
        focusAfterGrey_ = GetFocus();
    // The greyed controls take no keys: Stop takes the focus, so Enter or the space bar presses it.
    if (shown && enabled && !wasShown)
        SendMessageW(main_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(stop_), TRUE);
    if (shown)
        InvalidateRect(stop_, nullptr, TRUE);
}

void MainWindow::ShowStatus(const std::string& text) {
    SetStatus(Widen(text));
}

void MainWindow::FlushEvents() {
    std::vector<PackedFaceEvent> events = events_->Take();
    if (!events.empty())
        Apply(events);
}

void MainWindow::CloseNow() {
    if (main_)
        PostMessageW(main_, WM_CLOSE, 0, 0);
}

MainWindow::DialogSlot& MainWindow::Slot(WindowId window) {
    return dialogs_[static_cast<std::size_t>(window == WindowId::Trace ? WindowId::Main : window)];
}

HWND MainWindow::Pane(WindowId window) const {
    return dialogs_[static_cast<std::size_t>(window)].hwnd;
}

void MainWindow::CreateDialogs() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    dialogs_[0] = {this,
                   WindowId::Main,
                   &dlg_.Texts,
                   [this](int id) { return dlg_.OnCommand(id); },
                   &CPelkanTesterDlg::IsStoppable,
                   nullptr,
                   {}};
    dialogs_[1] = {this,
                   WindowId::Custom,
                   &dlg_.CustomMsgPane.Texts,
                   [this](int id) { return dlg_.CustomMsgPane.OnCommand(id); },
                   &CustomMsgDlg::IsStoppable,
                   nullptr,
                   {}};
    dialogs_[2] = {this,
                   WindowId::Eid,
                   &dlg_.EidSidPane.Texts,
                   [this](int id) { return dlg_.EidSidPane.OnCommand(id); },
                   [](int) { return false; },
                   nullptr,
                   {}};

    const auto mainTemplate = InMemoryTemplate(MainDialogTemplate(), MainStyle, MainExStyle);
    HWND created =
        CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(mainTemplate.data()), nullptr,
                                   &MainWindow::DialogProc, reinterpret_cast<LPARAM>(&dialogs_[0]));
    {
        std::lock_guard lock(wakeMutex_);
        main_ = created;
    }
    if (!main_)
        return;
    font_ = reinterpret_cast<HFONT>(SendMessageW(main_, WM_GETFONT, 0, 0));
    // The program's icon in the caption and the task bar; a program built without it goes without.
    auto icon = [instance](int sizeMetric) {
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON,
                                             GetSystemMetrics(sizeMetric), GetSystemMetrics(sizeMetric), 0));
    };
    icon_.Reset(icon(SM_CXICON));
    smallIcon_.Reset(icon(SM_CXSMICON));
    SendMessageW(main_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.Get()));
    SendMessageW(main_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));
    CollectControls(dialogs_[0]);
    for (WindowId pane : {WindowId::Custom, WindowId::Eid}) {
        DialogSlot& slot = Slot(pane);
        const auto bytes = InMemoryTemplate(TemplateOf(pane), PaneStyle, PaneExStyle);
        CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), main_,
                                   &MainWindow::DialogProc, reinterpret_cast<LPARAM>(&slot));
        CollectControls(slot);
    }

    RECT area{0, 0, MainDialogTemplate().width, MainDialogTemplate().height};
    MapDialogRect(main_, &area);
    dialogSize_ = {area.right, area.bottom};

    // Stop sits on the status line: the line must not paint over it, or only a blind click finds it.
    status_ =
        CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_SIZEGRIP, 0,
                        0, 0, 0, main_, nullptr, instance, nullptr);
    SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    stop_ = CreateWindowExW(0, WC_BUTTONW, L"Stop", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, main_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdStop)), instance, nullptr);
    SendMessageW(stop_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Above the status line, which it sits on.
    SetWindowPos(stop_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    traceTitle_ =
        CreateWindowExW(0, WC_STATICW, L"Frame Trace", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, main_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdTraceTitle)), instance, nullptr);
    SendMessageW(traceTitle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    HWND trace =
        CreateWindowExW(WS_EX_CLIENTEDGE, ListClass, L"",
                        WS_CHILD | WS_VSCROLL | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDATA |
                            LVS_SHOWSELALWAYS,
                        0, dialogSize_.cy, dialogSize_.cx, TraceHeight, main_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdTraceList)), instance, nullptr);
    SendMessageW(trace, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    trace_.Attach(trace);
    SetStatus(L"Ready");

    // The client area holds the dialog and the status line; the menu bar comes on top of that.
    RECT statusRect{};
    GetWindowRect(status_, &statusRect);
    RECT window{0, 0, dialogSize_.cx, dialogSize_.cy + (statusRect.bottom - statusRect.top)};
    AdjustWindowRectEx(&window, MainStyle, TRUE, MainExStyle);
    SetWindowPos(main_, nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

void MainWindow::CollectControls(DialogSlot& slot) {
    if (!slot.hwnd)
        return;
    for (const ControlTemplate& control : TemplateOf(slot.window).controls) {
        if (control.id == -1) {
            if (control.kind == ControlKind::StaticText)
                FitUnnumbered(slot.hwnd, control);
            continue;
        }
        HWND hwnd = GetDlgItem(slot.hwnd, control.id);
        if (control.kind == ControlKind::PushButton || control.kind == ControlKind::StaticText)
            FitText(hwnd);
        if (control.kind == ControlKind::PushButton || control.kind == ControlKind::EditBox)
            slot.inputs.push_back(hwnd);
        else if (control.kind == ControlKind::ListBox)
            lists_[{slot.window, control.id}].Attach(hwnd);
    }
}

const LineList* MainWindow::List(WindowId window, int control) const {
    if (window == WindowId::Trace)
        return &trace_;
    auto it = lists_.find({window, control});
    return it == lists_.end() ? nullptr : &it->second;
}

LineList* MainWindow::MutableList(WindowId window, int control) {
    return const_cast<LineList*>(List(window, control));
}

void MainWindow::Initialise() {
    // The list views keep the lists' lines; the dialogs' lists need not keep them twice.
    dlg_.App().DebugList.KeepNoLines();
    dlg_.CustomMsgPane.ReceivedList.KeepNoLines();
    controller_->Hook([this](const FaceEvent& event) { events_->Push(event); });
    dlg_.OnInitDialog();
    if (records_)
        records_->OnInitDialog();
    BuildMenus();
}

void MainWindow::Show(int showCommand) {
    ShowWindow(main_, showCommand);
    UpdateWindow(main_);
}

void MainWindow::Run() {
    MSG message;
    while (main_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (PreTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

bool MainWindow::PreTranslate(MSG& message) {
    if (!main_)
        return true;
    // Esc closes, or stops the command under way and closes once it has ended (see Close), wherever the focus
    // is: while the controls are greyed none of them has it, and the key then comes as a system key to the
    // window itself, which the dialog manager would not take for Esc.
    const bool ours = message.hwnd == main_ || IsChild(main_, message.hwnd);
    if (ours && (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
        message.wParam == VK_ESCAPE) {
        Close();
        return false;
    }
    // Enter presses the push button that has the focus, however the focus came to it. The dialog manager
    // would press its default button instead, which follows the focus only when it moves by Tab.
    if (ours && message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
        ((recordsView_ && recordsView_->Enter(message.hwnd)) || PressFocusedButton()))
        return false;
    if (blocking_) {
        const UINT m = message.message;
        const bool key = m >= WM_KEYFIRST && m <= WM_KEYLAST;
        const bool click = m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK ||
                           m == WM_RBUTTONDOWN || m == WM_RBUTTONUP || m == WM_MBUTTONDOWN;
        // Esc and the close box stay with the operator (see Close), and the lists stay scrollable.
        const bool escape = (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) && message.wParam == VK_ESCAPE;
        const bool closing = m == WM_SYSKEYDOWN && message.wParam == VK_F4;
        if (key && !escape && !closing && (IsInput(message.hwnd) || m == WM_SYSKEYDOWN || m == WM_SYSCHAR))
            return false;
        if (click && IsInput(message.hwnd))
            return false;
        // The menu bar, by mouse.
        if ((m == WM_NCLBUTTONDOWN || m == WM_NCLBUTTONDBLCLK) && message.hwnd == main_ &&
            message.wParam == HTMENU)
            return false;
    }
    return !IsDialogMessageW(main_, &message);
}

bool MainWindow::IsInput(HWND hwnd) const {
    for (const DialogSlot& slot : dialogs_) {
        if (std::find(slot.inputs.begin(), slot.inputs.end(), hwnd) != slot.inputs.end())
            return true;
    }
    return recordsView_ && std::find(recordsView_->Inputs().begin(), recordsView_->Inputs().end(), hwnd) !=
                               recordsView_->Inputs().end();
}

INT_PTR CALLBACK MainWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* slot = reinterpret_cast<DialogSlot*>(lParam);
        slot->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return TRUE;
    }
    auto* slot = reinterpret_cast<DialogSlot*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!slot)
        return FALSE;
    return slot->owner->Handle(*slot, message, wParam, lParam);
}

INT_PTR MainWindow::Handle(DialogSlot& slot, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool isMain = slot.window == WindowId::Main;
    switch (message) {
    case WM_COMMAND:
        OnCommand(slot, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_NOTIFY:
        return OnNotify(slot, *reinterpret_cast<NMHDR*>(lParam)) ? TRUE : FALSE;
    case WM_CONTEXTMENU: {
        HWND target = reinterpret_cast<HWND>(wParam);
        for (auto& [key, list] : lists_) {
            if (list.View() == target) {
                OnContextMenu(target, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return TRUE;
            }
        }
        if (target == trace_.View()) {
            OnContextMenu(target, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return TRUE;
        }
        return FALSE;
    }
    default:
        break;
    }
    if (!isMain)
        return FALSE;
    switch (message) {
    case WakeMessage:
        Drain();
        return TRUE;
    case WM_TIMER:
        if (wParam == GreyTimer)
            controller_->TimerFired(FaceTimer::Grey);
        else if (wParam == StatusTimer)
            controller_->TimerFired(FaceTimer::Status);
        return TRUE;
    case WM_SIZE:
        Layout();
        return TRUE;
    case WM_CLOSE:
        Close();
        return TRUE;
    case WM_DESTROY:
        KillTimer(main_, GreyTimer);
        KillTimer(main_, StatusTimer);
        // The window would destroy its menu with it; the owner does.
        SetMenu(main_, nullptr);
        PostQuitMessage(0);
        return TRUE;
    case WM_NCDESTROY: {
        std::lock_guard lock(wakeMutex_);
        main_ = nullptr;
        return FALSE;
    }
    default:
        return FALSE;
    }
}

void MainWindow::OnCommand(DialogSlot& target, int id, int code, HWND control) {
    if (target.window == WindowId::Main && id == IDCANCEL) {
        Close(); // Esc
        return;
    }
    if (id == IDOK && !control)
        return; // Enter where no push button has the focus: the dialog's OK does nothing
    if (control) {
        if (id == IdStop && code == BN_CLICKED) {
            controller_->PressStop();
            return;
        }
        // The dialog manager sends a button that Enter pressed to the outermost dialog: its own pane is the
        // one that knows it.
        DialogSlot* owner = SlotOfControl(control);
        if (!owner)
            return;
        DialogSlot& slot = *owner;
        if (code == EN_CHANGE) {
            // The program's own texts are not typing; typing reaches the dialog only while no command runs.
            if (!settingText_ && !blocking_)
                slot.texts->TypeText(id, Narrow(WindowText(control)));
            return;
        }
        if (code != BN_CLICKED || blocking_ || !IsInput(control))
            return;
        RunOperatorCommand(WithoutAccelerators(WindowText(control)), slot.isStoppable(id),
                           [onCommand = slot.onCommand, id] { onCommand(id); });
        return;
    }
    // A menu command: one at a time, like every other input.
    if (target.window != WindowId::Main || blocking_)
        return;
    if (id == CmdTraceFrames) {
        SetTracing(!controller_->Tracing());
        return;
    }
    if (id == CmdRecordsPane && records_) {
        records_->ToggleShown();
        return;
    }
    wchar_t text[128] = {};
    GetMenuStringW(menu_.Get(), static_cast<UINT>(id), text, static_cast<int>(std::size(text)), MF_BYCOMMAND);
    // The item's name, without the path a COM item shows after a tab.
    std::wstring name = WithoutAccelerators(text);
    name = name.substr(0, name.find(L'\t'));
    RunOperatorCommand(std::move(name), CPelkanTesterDlg::IsStoppable(id),
                       [this, id] { dlg_.OnCommand(id); });
}

bool MainWindow::PressFocusedButton() {
    HWND focus = GetFocus();
    if (!focus || !IsPushButton(focus) || !(focus == stop_ || (IsInput(focus) && !blocking_)) ||
        !IsWindowEnabled(focus))
        return false;
    SendMessageW(focus, BM_CLICK, 0, 0);
    return true;
}

MainWindow::DialogSlot* MainWindow::SlotOfControl(HWND control) {
    HWND parent = GetParent(control);
    for (DialogSlot& slot : dialogs_) {
        if (slot.hwnd && slot.hwnd == parent)
            return &slot;
    }
    return nullptr;
}

bool MainWindow::OnNotify(DialogSlot&, NMHDR& header) {
    LineList* list = nullptr;
    if (header.hwndFrom == trace_.View())
        list = &trace_;
    for (auto& [key, candidate] : lists_) {
        if (candidate.View() == header.hwndFrom)
            list = &candidate;
    }
    if (!list)
        return false;
    if (header.code == LVN_GETDISPINFOW) {
        list->FillDisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(&header));
        return true;
    }
    if (header.code == LVN_GETINFOTIPW) {
        list->FillInfoTip(*reinterpret_cast<NMLVGETINFOTIPW*>(&header));
        return true;
    }
    if (header.code == LVN_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000)) {
        const WORD key = reinterpret_cast<NMLVKEYDOWN*>(&header)->wVKey;
        if (key == 'C')
            CopyToClipboard(main_, list->SelectedText({-1, -1}));
        else if (key == 'A')
            ListView_SetItemState(list->View(), -1, LVIS_SELECTED, LVIS_SELECTED);
        return true;
    }
    return false;
}

void MainWindow::OnContextMenu(HWND view, POINT screen) {
    const LineList* list = view == trace_.View() ? &trace_ : nullptr;
    for (const auto& [key, candidate] : lists_) {
        if (candidate.View() == view)
            list = &candidate;
    }
    if (!list)
        return;
    if (screen.x == -1 && screen.y == -1) { // from the keyboard: at the list's corner
        screen = {0, 0};
        ClientToScreen(view, &screen);
    }
    POINT client = screen;
    ScreenToClient(view, &client);
    MenuOwner popup(CreatePopupMenu());
    const std::wstring selected = list->SelectedText(client);
    AppendMenuW(popup.Get(), MF_STRING | (selected.empty() ? MF_GRAYED : 0), CopyItem, L"Copy");
    AppendMenuW(popup.Get(), MF_STRING | (list->Count() == 0 ? MF_GRAYED : 0), SaveItem, L"Save Log\u2026");
    const UINT chosen =
        TrackPopupMenu(popup.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, main_, nullptr);
    if (chosen == CopyItem)
        CopyToClipboard(main_, selected);
    else if (chosen == SaveItem)
        SaveLog(*list);
}

void MainWindow::SaveLog(const LineList& list) {
    wchar_t path[MAX_PATH] = L"pelkan-tester.log";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = main_;
    dialog.lpstrFilter = L"Text files (*.log;*.txt)\0*.log;*.txt\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = L"Save Log";
    dialog.lpstrDefExt = L"log";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog))
        return;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    auto write = [&file](const LineList& lines) {
        for (int row = 0; row < lines.Count(); ++row) {
            const std::string_view line = lines.Line(row);
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
            file.write("\r\n", 2);
        }
    };
    write(list);
    // The debugging list keeps the frame trace with it.
    if (&list == List(WindowId::Main, IdDebugList) && trace_.Count() > 0) {
        file << "\r\nFrame trace\r\n";
        write(trace_);
    }
    file.flush();
    // A full disk shows only here; a log cut short without a word would pass for the whole.
    if (!file)
        MessageBoxW(main_, (std::wstring(L"Cannot write ") + path).c_str(), L"Save Log",
                    MB_OK | MB_ICONWARNING);
}

void MainWindow::Drain() {
    FlushEvents();
    toGui_.Drain();
}

void MainWindow::Apply(std::vector<PackedFaceEvent>& events) {
    for (PackedFaceEvent& e : events) {
        switch (e.kind) {
        case FaceEventKind::Log:
        case FaceEventKind::List:
            if (LineList* list = MutableList(e.window, e.id))
                list->Append(e.text, e.lineEnds);
            break;
        case FaceEventKind::Text:
            SetControlText(e.window, e.id, e.text);
            break;
        case FaceEventKind::Menu:
            if (menu_)
                CheckMenuItem(menu_.Get(), static_cast<UINT>(e.id),
                              MF_BYCOMMAND | (e.flag ? MF_CHECKED : MF_UNCHECKED));
            break;
        case FaceEventKind::Shown:
            if (HWND pane = Pane(e.window))
                ShowWindow(pane, e.flag ? SW_SHOW : SW_HIDE);
            break;
        }
    }
}

void MainWindow::SetControlText(WindowId window, int id, const std::string& text) {
    HWND dialog = Slot(window).hwnd;
    if (!dialog)
        return;
    settingText_ = true;
    SetDlgItemTextW(dialog, id, Widen(text).c_str());
    settingText_ = false;
    HWND control = GetDlgItem(dialog, id);
    wchar_t kind[16] = {};
    GetClassNameW(control, kind, static_cast<int>(std::size(kind)));
    if (lstrcmpiW(kind, L"Edit") != 0)
        FitText(control);
}

void MainWindow::FitUnnumbered(HWND dialog, const ControlTemplate& control) {
    // Controls without a number share one; find this one by its place.
    RECT place{control.x, control.y, control.x + control.width, control.y + control.height};
    MapDialogRect(dialog, &place);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        if (rect.left == place.left && rect.top == place.top && GetDlgCtrlID(child) == -1) {
            FitText(child);
            return;
        }
    }
}

// The faces Wine and some systems have run a little wider than the ones the templates were drawn for: rather
// than cut a caption off, draw it a pixel or two smaller.
void MainWindow::FitText(HWND control) {
    if (!control || !font_)
        return;
    LOGFONTW base{};
    GetObjectW(font_, sizeof(base), &base);
    wchar_t kind[16] = {};
    GetClassNameW(control, kind, static_cast<int>(std::size(kind)));
    const bool button = lstrcmpiW(kind, L"Button") == 0;
    const std::wstring text = WindowText(control);
    RECT client{};
    GetClientRect(control, &client);
    // A button's frame takes a few pixels on each side.
    const int width = client.right - (button ? 6 : 0);
    const int height = client.bottom - (button ? 4 : 0);
    HDC dc = GetDC(control);
    HFONT chosen = font_;
    for (int pixels = std::abs(base.lfHeight); pixels >= MinFontPixels; --pixels) {
        HFONT candidate = FontOfHeight(pixels);
        HGDIOBJ old = SelectObject(dc, candidate);
        RECT needed{0, 0, width, 0};
        DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | (button ? 0 : DT_NOPREFIX));
        SelectObject(dc, old);
        chosen = candidate;
        if (needed.right <= width && needed.bottom <= height)
            break;
    }
    ReleaseDC(control, dc);
    if (reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) != chosen)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
}

HFONT MainWindow::FontOfHeight(int pixels) {
    LOGFONTW base{};
    GetObjectW(font_, sizeof(base), &base);
    if (std::abs(base.lfHeight) == pixels)
        return font_;
    FontOwner& font = fonts_[pixels];
    if (!font) {
        base.lfHeight = base.lfHeight < 0 ? -pixels : pixels;
        base.lfWidth = 0;
        font.Reset(CreateFontIndirectW(&base));
    }
    return font.Get();
}

void MainWindow::BuildMenus() {
    SetMenu(main_, nullptr);
    menu_.Reset(CreateMenu());
    const platform::Menu& model = dlg_.App().MainMenu;
    auto fill = [&](auto& self, HMENU menu, const std::vector<platform::MenuItem>& items) -> void {
        for (const platform::MenuItem& item : items) {
            std::wstring text = Widen(item.text);
            if (!item.children.empty()) {
                MenuOwner sub(CreatePopupMenu());
                self(self, sub.Get(), item.children);
                // The menu it joins destroys it from now on.
                if (AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub.Get()),
                                text.c_str()))
                    sub.Release();
            } else if (item.command == 0) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            } else {
                // Where COMn leads on this machine, beside its name.
                if (const int port = app::ComPortOfCommand(item.command); port != 0)
                    text += L"\t" + Widen(dlg_.App().ComPortPath(port));
                const UINT checked = model.IsChecked(item.command) ? MF_CHECKED : MF_UNCHECKED;
                AppendMenuW(menu, MF_STRING | checked, static_cast<UINT_PTR>(item.command), text.c_str());
            }
        }
        // The face's own items close the menu that holds the last item of "Extra Features", and "Records"
        // follows the two panes' items.
        for (const platform::MenuItem& item : items) {
            if (item.command == CmdEidSidMessages && records_)
                AppendMenuW(menu, MF_STRING | (records_->Shown() ? MF_CHECKED : MF_UNCHECKED), CmdRecordsPane,
                            L"Records");
            if (item.command == AddFaceItemsAfter) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                AppendMenuW(menu, MF_STRING | (controller_->Tracing() ? MF_CHECKED : MF_UNCHECKED),
                            CmdTraceFrames, L"Trace Frames");
            }
        }
    };
    fill(fill, menu_.Get(), model.Items());
    SetMenu(main_, menu_.Get());
}

void MainWindow::RunCommand(std::wstring name, std::function<void()> work) {
    controller_->Run(Narrow(name), std::move(work));
}

void MainWindow::RunOperatorCommand(std::wstring name, bool stoppable, std::function<void()> work) {
    controller_->Run(Narrow(name), std::move(work), stoppable);
}

void MainWindow::SetInputEnabled(bool enabled) {
    for (const DialogSlot& slot : dialogs_) {
        for (HWND input : slot.inputs)
            EnableWindow(input, enabled);
    }
    if (recordsView_)
        recordsView_->SetInputEnabled(enabled);
    if (menu_) {
        const int count = GetMenuItemCount(menu_.Get());
        for (int k = 0; k < count; ++k)
            EnableMenuItem(menu_.Get(), static_cast<UINT>(k),
                           MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
        DrawMenuBar(main_);
    }
}

void MainWindow::SetStatus(const std::wstring& text) {
    statusText_ = text;
    if (status_)
        SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(statusText_.c_str()));
}

std::wstring MainWindow::StatusText() const {
    return statusText_;
}

void MainWindow::SetTracing(bool on) {
    controller_->SetTracing(on);
    CheckMenuItem(menu_.Get(), CmdTraceFrames, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    if (!on || traceShown_)
        return;
    traceShown_ = true;
    ShowWindow(traceTitle_, SW_SHOWNA);
    ShowWindow(trace_.View(), SW_SHOWNA);
    // The dialog keeps its room: the window grows by the trace instead.
    RECT window{};
    GetWindowRect(main_, &window);
    SetWindowPos(main_, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + TraceHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

void MainWindow::Layout() {
    if (!main_ || !status_)
        return;
    SendMessageW(status_, WM_SIZE, 0, 0);
    RECT client{};
    GetClientRect(main_, &client);
    RECT status{};
    GetWindowRect(status_, &status);
    const int statusHeight = status.bottom - status.top;
    const int statusTop = client.bottom - statusHeight;
    // Stop sits at the right end of the status line, clear of the size grip.
    RECT stopSize{0, 0, 40, 12};
    MapDialogRect(main_, &stopSize);
    const int stopHeight = std::min<int>(stopSize.bottom, statusHeight - 2);
    SetWindowPos(stop_, HWND_TOP, client.right - stopSize.right - statusHeight, statusTop + 1, stopSize.right,
                 stopHeight, SWP_NOACTIVATE);
    if (traceShown_) {
        // The title takes one line of the dialog's font above the list.
        RECT title{0, 0, 4, 10};
        MapDialogRect(main_, &title);
        const int top = dialogSize_.cy;
        SetWindowPos(traceTitle_, nullptr, title.right, top, std::max<int>(0, client.right - title.right),
                     title.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
        const int listTop = top + title.bottom;
        SetWindowPos(trace_.View(), nullptr, 0, listTop, client.right, std::max(0, statusTop - listTop),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        trace_.FitColumn();
    }
}

void MainWindow::Close() {
    // During a command the window waits for it to stop (see ui::FaceController::Close).
    if (main_ && controller_->Close())
        DestroyWindow(main_);
}

} // namespace ui::win32
