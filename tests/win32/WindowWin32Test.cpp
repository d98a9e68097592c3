// The Win32 window over the real dialog, created without being shown and driven through its messages, as the
// operator's clicks and typing reach it. COM1 is whatever the system maps it to: tests/windows/run points it
// at a fresh simulator (Wine's registry) before running this program, so the checks pass only when every
// exchange went through the window, the worker and the real serial port.
#include "app/PelkanTesterApp.h"
#include "app/SerialMenu.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RecordsPane.h"
#include "ui/RecordsServerSetting.h"
#include "ui/Resources.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using ui::win32::MainWindow;
using ui::win32::Narrow;
using ui::win32::WindowId;

// Runs the window's messages until done() holds or the time is up; true when it held.
bool Pump(MainWindow& window, const std::function<bool()>& done,
          std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                continue;
            if (window.PreTranslate(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::string Text(HWND hwnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, static_cast<int>(std::size(text)));
    return Narrow(text);
}

std::string ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
    return Narrow(name);
}

std::vector<std::string> Lines(const ui::win32::LineList* list) {
    std::vector<std::string> lines;
    for (int row = 0; list && row < list->Count(); ++row)
        lines.emplace_back(list->Line(row));
    return lines;
}

// The texts of the checked items of a menu and its submenus, without the accelerator marks and without what
// an item shows after a tab (where a COM port leads).
void CheckedItems(HMENU menu, std::set<std::string>& checked) {
    for (int k = 0; k < GetMenuItemCount(menu); ++k) {
        if (HMENU sub = GetSubMenu(menu, k)) {
            CheckedItems(sub, checked);
            continue;
        }
        if (GetMenuState(menu, static_cast<UINT>(k), MF_BYPOSITION) & MF_CHECKED) {
            wchar_t text[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(k), text, static_cast<int>(std::size(text)),
                           MF_BYPOSITION);
            const std::string item = Narrow(text);
            checked.insert(item.substr(0, item.find('\t')));
        }
    }
}

bool Shown(HWND hwnd) {
    // The main window is never shown here, so ask the pane's own style.
    return (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

struct Window : ::testing::Test {
    CPelkanTesterApp app;
    CPelkanTesterDlg dlg{app};
    MainWindow window{dlg};

    void SetUp() override {
        window.Initialise();
        ASSERT_TRUE(Settle());
    }
    HWND Dialog(WindowId id) { return id == WindowId::Main ? window.Handle() : window.Pane(id); }
    HWND Control(WindowId id, int control) { return GetDlgItem(Dialog(id), control); }
    std::string ControlText(WindowId id, int control) { return Text(Control(id, control)); }
    // What the dialog has queued for the window is on it, and no command runs.
    bool Settle() {
        bool idle = Pump(window, [this] { return !window.Busy(); });
        Pump(
            window, [] { return false; }, std::chrono::milliseconds(50));
        return idle;
    }
    void Click(WindowId id, int control) { SendMessageW(Control(id, control), BM_CLICK, 0, 0); }
    void Choose(int command) { SendMessageW(window.Handle(), WM_COMMAND, command, 0); }
    // Typing replaces the edit's text; the edit reports the change as the keyboard's would.
    void Type(WindowId id, int control, const char* text) {
        SetWindowTextW(Control(id, control), ui::win32::Widen(text).c_str());
    }
    bool Checked(int command) { return GetMenuState(window.Menu(), command, MF_BYCOMMAND) & MF_CHECKED; }
    std::vector<std::string> DebugLines() { return Lines(window.List(WindowId::Main, ui::IdDebugList)); }
};

TEST(WindowTemplates, EveryControlIsWhereItsTemplatePutsIt) {
    CPelkanTesterApp app;
    CPelkanTesterDlg dlg(app);
    MainWindow window(dlg);
    const struct {
        WindowId id;
        const ui::DialogTemplate& dialog;
    } dialogs[] = {{WindowId::Main, ui::MainDialogTemplate()},
                   {WindowId::Custom, ui::CustomMsgTemplate()},
                   {WindowId::Eid, ui::EidSidTemplate()}};
    for (const auto& d : dialogs) {
        HWND dialog = d.id == WindowId::Main ? window.Handle() : window.Pane(d.id);
        ASSERT_NE(dialog, nullptr);
        if (d.id != WindowId::Main) {
            RECT expected{d.dialog.x, d.dialog.y, 0, 0};
            MapDialogRect(window.Handle(), &expected);
            RECT pane{};
            GetWindowRect(dialog, &pane);
            MapWindowPoints(nullptr, window.Handle(), reinterpret_cast<POINT*>(&pane), 2);
            EXPECT_EQ(pane.left, expected.left) << "template " << d.dialog.id;
            EXPECT_EQ(pane.top, expected.top) << "template " << d.dialog.id;
            EXPECT_FALSE(Shown(dialog)) << "template " << d.dialog.id;
        }
        for (const ui::ControlTemplate& c : d.dialog.controls) {
            if (c.id == -1)
                continue;
            SCOPED_TRACE("template " + std::to_string(d.dialog.id) + ", control " + std::to_string(c.id));
            HWND control = GetDlgItem(dialog, c.id);
            ASSERT_NE(control, nullptr);
            // The dialog manager converts the place and the size each on its own, not the far edge.
            RECT units{c.x, c.y, c.width, c.height};
            MapDialogRect(dialog, &units);
            const RECT expected{units.left, units.top, units.left + units.right, units.top + units.bottom};
            RECT rect{};
            GetWindowRect(control, &rect);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
            EXPECT_EQ(rect.left, expected.left);
            EXPECT_EQ(rect.top, expected.top);
            EXPECT_EQ(rect.right, expected.right);
            EXPECT_EQ(rect.bottom, expected.bottom);
            const char* kind = c.kind == ui::ControlKind::EditBox      ? "Edit"
                               : c.kind == ui::ControlKind::StaticText ? "Static"
                               : c.kind == ui::ControlKind::ListBox    ? "SysListView32"
                                                                       : "Button";
            EXPECT_STREQ(ClassOf(control).c_str(), kind);
            EXPECT_EQ(Text(control), c.text);
        }
    }
    EXPECT_EQ(Text(window.Handle()), "Quellmark Tester Beta 6.8");
}

TEST_F(Window, StartsAsTheDialogSays) {
    std::set<std::string> checked;
    CheckedItems(window.Menu(), checked);
    EXPECT_EQ(checked, (std::set<std::string>{"RS232", "Automatic Renumeration", "19200 baud", "COM1"}));
    EXPECT_EQ(ControlText(WindowId::Main, ui::IdDestinationShown), "FF");
    EXPECT_EQ(ControlText(WindowId::Main, ui::IdRepetitions), "1");
    EXPECT_EQ(ControlText(WindowId::Custom, ui::IdCustomDelay), "100");
    EXPECT_EQ(ControlText(WindowId::Eid, ui::IdFunctional), "Enable Functional EID 18DB33F1");
    EXPECT_FALSE(Shown(window.Pane(WindowId::Custom)));
    EXPECT_FALSE(Shown(window.Pane(WindowId::Eid)));
    // COM1 opened: nothing to say.
    EXPECT_EQ(DebugLines(), std::vector<std::string>{});
    EXPECT_EQ(window.StatusText(), L"Ready");
}

TEST_F(Window, GmClickPasses) {
    Click(WindowId::Main, ui::IdGm);
    EXPECT_TRUE(window.Busy()); // queued at once: no second command can start meanwhile
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ControlText(WindowId::Main, ui::IdGmResult), "Pass");
    EXPECT_EQ(window.StatusText().rfind(L"GM: done in ", 0), 0u) << Narrow(window.StatusText());
}

// The Records pane sets the line's records server: one holding a password is refused in the pane's own line
// and nothing is remembered; another is remembered, and the store's line says, beside each record, what
// waits for the server (whether or not this build can reach one).
TEST_F(Window, TheRecordsPaneSetsTheServerAndSaysWhatWaitsForIt) {
    const platform::EnvironmentLookup getEnv = app.System().getEnv;
    struct Forget {
        const platform::EnvironmentLookup& getEnv;
        ~Forget() { ui::RememberRecordsServer(getEnv, ""); }
    } forget{getEnv};
    HWND pane = window.RecordsPaneView().Handle();
    const auto set = [&](const wchar_t* server) {
        SetWindowTextW(GetDlgItem(pane, ui::IdRecordsServer), server);
        SendMessageW(GetDlgItem(pane, ui::IdRecordsSetServer), BM_CLICK, 0, 0);
        return Settle();
    };
    const auto line = [&](int id) { return Text(GetDlgItem(pane, id)); };

    ASSERT_TRUE(set(L"host=127.0.0.1 port=1 user=bench password=s3cret"));
    EXPECT_NE(line(ui::IdRecordsServerStatus).find("holds a password"), std::string::npos)
        << line(ui::IdRecordsServerStatus);
    EXPECT_EQ(line(ui::IdRecordsServerStatus).find("s3cret"), std::string::npos);
    EXPECT_EQ(ui::ReadRecordsServer(getEnv).ConnInfo, "");

    ASSERT_TRUE(set(L"host=127.0.0.1 port=1 user=bench"));
    EXPECT_EQ(line(ui::IdRecordsServerStatus),
              "Runs go to the records server host=127.0.0.1 port=1 user=bench");
    EXPECT_EQ(ui::ReadRecordsServer(getEnv).ConnInfo, "host=127.0.0.1 port=1 user=bench");
    ASSERT_TRUE(Pump(window, [&] {
        return line(ui::IdRecordsStoreStatus).find("records server") != std::string::npos;
    })) << line(ui::IdRecordsStoreStatus);

    Click(WindowId::Main, ui::IdGm);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Pump(window, [&] {
        const std::string store = line(ui::IdRecordsStoreStatus);
        return store.rfind("Record saved: GM", 0) == 0 && store.find("records server") != std::string::npos;
    })) << line(ui::IdRecordsStoreStatus);
}

TEST_F(Window, TestAllTwiceCountsEveryCheck) {
    Type(WindowId::Main, ui::IdRepetitions, "2");
    Click(WindowId::Main, ui::IdTestAll);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ControlText(WindowId::Main, ui::IdTestAllProgress), "Complete");
    for (int label : {ui::IdGmResult, ui::IdFordResult, ui::IdIsoResult, ui::IdCanResult})
        EXPECT_EQ(ControlText(WindowId::Main, label), "Pass") << label;
    const std::vector<std::string> summary = {"Test All ran 2 tests.", "GM      Passed: 2 Failed:0",
                                              "FORD Passed: 2 Failed:0", "ISO     Passed: 2 Failed:0",
                                              "CAN    Passed: 2 Failed:0"};
    const std::vector<std::string> lines = DebugLines();
    ASSERT_GE(lines.size(), summary.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(summary.size()), lines.end()),
              summary);
    EXPECT_EQ(window.StatusText().rfind(L"Test All: done in ", 0), 0u) << Narrow(window.StatusText());
}

TEST_F(Window, ViewItemsShowAndHideThePanesWithTheirMarks) {
    const struct {
        int command;
        WindowId pane;
        bool shown;
    } steps[] = {{ui::CmdCustomMessages, WindowId::Custom, true},
                 {ui::CmdEidSidMessages, WindowId::Eid, true},
                 {ui::CmdCustomMessages, WindowId::Custom, false},
                 {ui::CmdEidSidMessages, WindowId::Eid, false}};
    for (const auto& step : steps) {
        Choose(step.command);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Shown(window.Pane(step.pane)), step.shown) << step.command;
        EXPECT_EQ(Checked(step.command), step.shown) << step.command;
    }
}

TEST_F(Window, CustomMessageShowsRequestAndReply) {
    Choose(ui::CmdCustomMessages);
    ASSERT_TRUE(Settle());
    Type(WindowId::Custom, ui::IdCustomDelay, "0");
    const char* const row[] = {"FF", "02", "05", "68", "6A", "01", "01",
                               "00", "00", "00", "00", "00", "00", "00"};
    for (std::size_t k = 0; k < std::size(row); ++k)
        Type(WindowId::Custom, ui::CustomRowEdits[0][k], row[k]);
    Click(WindowId::Custom, ui::IdSendMessage1);
    ASSERT_TRUE(Settle());
    // The checksum the window filled in, then the request and the simulator's GM reply.
    EXPECT_EQ(ControlText(WindowId::Custom, ui::CustomRowEdits[0][14]), "DB");
    EXPECT_EQ(Lines(window.List(WindowId::Custom, ui::IdReceivedList)),
              (std::vector<std::string>{"Request Message", " FF 02 05 68 6A 01 01 00 00 00 00 00 00 00 DB",
                                        "Received Message", " 40 82 48 6B F1 41 42 43 44 45 46 47 48 4A"}));
}

TEST_F(Window, InputIsOffWhileACommandRunsAndStopEndsIt) {
    HWND gm = Control(WindowId::Main, ui::IdGm);
    Type(WindowId::Main, ui::IdRepetitions, "1000");
    Click(WindowId::Main, ui::IdTestAll);
    // A click meanwhile is not taken (the status would end with GM otherwise).
    SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(ui::IdGm, BN_CLICKED), reinterpret_cast<LPARAM>(gm));
    ASSERT_TRUE(Pump(window, [&] { return window.Greyed(); }));
    EXPECT_FALSE(IsWindowEnabled(gm));
    EXPECT_TRUE(GetWindowLongW(window.StopButton(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(IsWindowEnabled(window.StopButton()));
    SendMessageW(window.StopButton(), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(window.StopButton())); // pressed once
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(IsWindowEnabled(gm));
    EXPECT_FALSE(GetWindowLongW(window.StopButton(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(ControlText(WindowId::Main, ui::IdTestAllProgress), "Stopped");
    EXPECT_EQ(window.StatusText().rfind(L"Test All: stopped after ", 0), 0u) << Narrow(window.StatusText());
}

TEST_F(Window, EnterDoesNothingAndEscDuringACommandStopsItThenCloses) {
    SendMessageW(window.Handle(), WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(window.Closed());

    Type(WindowId::Main, ui::IdRepetitions, "1000");
    Click(WindowId::Main, ui::IdTestAll);
    ASSERT_TRUE(Pump(window, [&] { return window.Greyed(); }));
    SendMessageW(window.Handle(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(window.Closed()); // not before the command has ended with its summary
    ASSERT_TRUE(Pump(window, [&] { return window.Closed(); }));
    const std::vector<std::string> lines = DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped by operator"), lines.end());
}

TEST_F(Window, CloseWhileIdleClosesAtOnce) {
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.Closed());
}

bool StartsWith(const std::wstring& text, const wchar_t* start) {
    return text.rfind(start, 0) == 0;
}

// A key as the keyboard sends it: down and up, to the window that has the focus (or the window itself, where
// the system sends keys when no control has the focus).
void Key(WPARAM key, UINT down = WM_KEYDOWN, HWND to = nullptr) {
    HWND target = to ? to : GetFocus();
    PostMessageW(target, down, key, 1);
    PostMessageW(target, down == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP, key, 0xC0000001);
}

// A click of the left button in the middle of a control, as the mouse sends it.
void MouseClick(HWND control) {
    RECT rect{};
    GetClientRect(control, &rect);
    const LPARAM at = MAKELPARAM(rect.right / 2, rect.bottom / 2);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
}

// The window on the (virtual) screen and active, as the operator has it: focus, keys and paint as there.
struct ShownWindow : Window {
    void SetUp() override {
        Window::SetUp();
        window.Show();
        SetForegroundWindow(window.Handle());
        ASSERT_TRUE(Settle());
    }
    // A long Test All, greyed, with Stop offered.
    void StartLongTestAll() {
        Type(WindowId::Main, ui::IdRepetitions, "1000");
        Click(WindowId::Main, ui::IdTestAll);
        ASSERT_TRUE(Pump(window, [&] { return window.Greyed() && IsWindowVisible(window.StopButton()); }));
    }
};

TEST(WindowKeys, EscDuringACommandStopsItLogsTheSummaryThenCloses) {
    // With the controls greyed no control has the focus, and Esc comes to the window as a system key.
    for (UINT down : {WM_KEYDOWN, WM_SYSKEYDOWN}) {
        SCOPED_TRACE(down == WM_KEYDOWN ? "WM_KEYDOWN" : "WM_SYSKEYDOWN");
        CPelkanTesterApp app;
        CPelkanTesterDlg dlg(app);
        MainWindow window(dlg);
        window.Initialise();
        window.Show();
        SetForegroundWindow(window.Handle());
        HWND repetitions = GetDlgItem(window.Handle(), ui::IdRepetitions);
        SetWindowTextW(repetitions, L"1000");
        SendMessageW(GetDlgItem(window.Handle(), ui::IdTestAll), BM_CLICK, 0, 0);
        ASSERT_TRUE(Pump(window, [&] { return window.Greyed(); }));
        Key(VK_ESCAPE, down, down == WM_KEYDOWN && GetFocus() ? GetFocus() : window.Handle());
        ASSERT_TRUE(Pump(window, [&] { return window.Closed(); }));
        // Not before the command had ended: it says it was stopped, not that it waits for the stop.
        EXPECT_TRUE(StartsWith(window.StatusText(), L"Test All: stopped after "))
            << Narrow(window.StatusText());
        const std::vector<std::string> lines = Lines(window.List(WindowId::Main, ui::IdDebugList));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped by operator"), lines.end());
        // Its summary is logged: the window went only after the command had ended.
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("Test All ran ", 0) == 0; }),
                  lines.end());
    }
}

TEST_F(ShownWindow, StopIsDrawnOverTheStatusLine) {
    StartLongTestAll();
    // Long enough for the status line to have repainted with its seconds several times.
    Pump(
        window, [] { return false; }, std::chrono::milliseconds(500));
    UpdateWindow(window.Handle());
    RECT stop{};
    GetWindowRect(window.StopButton(), &stop);
    MapWindowPoints(nullptr, window.Handle(), reinterpret_cast<POINT*>(&stop), 2);
    HDC dc = GetDC(window.Handle());
    // Beside the button the status line shows its plain background; on it, the button's frame and "Stop".
    const COLORREF line = GetPixel(dc, stop.left - 2, (stop.top + stop.bottom) / 2);
    int differing = 0;
    for (int y = stop.top; y < stop.bottom; ++y) {
        for (int x = stop.left; x < stop.right; ++x)
            differing += GetPixel(dc, x, y) != line;
    }
    ReleaseDC(window.Handle(), dc);
    const int area = (stop.right - stop.left) * (stop.bottom - stop.top);
    EXPECT_GT(differing, area / 10) << differing << " of " << area << " pixels differ from the status line";
    SendMessageW(window.StopButton(), BM_CLICK, 0, 0);
    ASSERT_TRUE(Settle());
}

TEST_F(ShownWindow, StopIsPressedByKeyboardAndByMouse) {
    const struct {
        const char* how;
        std::function<void()> press;
    } ways[] = {
        {"Enter", [] { Key(VK_RETURN); }},
        {"space bar", [] { Key(VK_SPACE); }},
        {"mouse", [this] { MouseClick(window.StopButton()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        StartLongTestAll();
        // The greyed controls take no keys: Stop has the focus.
        EXPECT_EQ(GetFocus(), window.StopButton());
        way.press();
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(StartsWith(window.StatusText(), L"Test All: stopped after "))
            << Narrow(window.StatusText());
        EXPECT_EQ(ControlText(WindowId::Main, ui::IdTestAllProgress), "Stopped");
        // The focus is back where the command was started from.
        EXPECT_EQ(GetFocus(), Control(WindowId::Main, ui::IdTestAll));
    }
}

TEST_F(ShownWindow, EnterPressesTheFocusedButtonHoweverTheFocusCame) {
    Choose(ui::CmdTraceFrames); // every press sends frames, so a second press of a button shows
    const ui::win32::LineList* trace = window.List(WindowId::Trace, 0);
    const struct {
        const char* how;
        std::function<void()> focus;
        const wchar_t* pressed; //!< the status line's start once Enter has pressed it
    } ways[] = {
        {"at start-up", [] {}, L"GM: done in "},
        {"after a click", [this] { MouseClick(Control(WindowId::Main, ui::IdFord)); }, L"Ford: done in "},
        {"by Tab", [] { Key(VK_TAB); }, L"ISO: done in "},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        way.focus();
        ASSERT_TRUE(Settle());
        const int frames = trace->Count();
        Key(VK_RETURN);
        ASSERT_TRUE(Settle());
        EXPECT_GT(trace->Count(), frames);
        EXPECT_TRUE(StartsWith(window.StatusText(), way.pressed)) << Narrow(window.StatusText());
    }
}

TEST_F(Window, ACutOffLineShowsItsWholeTextAsATipAndTheColumnNeverNarrows) {
    std::string longLine;
    for (int k = 0; k < 40; ++k)
        longLine += " 40 82 48 6B F1";
    window.RunCommand(L"log", [&] {
        app.LogLine(longLine);
        for (int k = 0; k < 20; ++k)
            app.LogLine("Pass");
    });
    ASSERT_TRUE(Settle());
    const ui::win32::LineList* list = window.List(WindowId::Main, ui::IdDebugList);
    HWND view = list->View();
    // As wide as the long line is in the view's font, though twenty short lines came after it.
    const std::wstring wide = ui::win32::Widen(longLine);
    HDC dc = GetDC(view);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(view, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(view, dc);
    EXPECT_GT(size.cx, 1000);
    EXPECT_GE(ListView_GetColumnWidth(view, 0), size.cx);

    // What the view asks for when the pointer rests on a row.
    auto tip = [&](int row) {
        wchar_t text[2048] = {};
        NMLVGETINFOTIPW info{};
        info.hdr = {view, static_cast<UINT_PTR>(ui::IdDebugList), LVN_GETINFOTIPW};
        info.pszText = text;
        info.cchTextMax = static_cast<int>(std::size(text));
        info.iItem = row;
        SendMessageW(GetParent(view), WM_NOTIFY, ui::IdDebugList, reinterpret_cast<LPARAM>(&info));
        return Narrow(text);
    };
    EXPECT_EQ(tip(0), longLine);
    EXPECT_EQ(tip(1), ""); // a line seen whole needs no tip
}

TEST_F(Window, ComItemsShowWhereTheyLead) {
    const struct {
        int port;
        const char* text;
    } items[] = {{1, "COM1\t\\\\.\\COM1"}, {12, "COM12\t\\\\.\\COM12"}};
    for (const auto& item : items) {
        wchar_t text[128] = {};
        GetMenuStringW(window.Menu(),
                       static_cast<UINT>(app::ComPortCommands[static_cast<std::size_t>(item.port - 1)]), text,
                       static_cast<int>(std::size(text)), MF_BYCOMMAND);
        EXPECT_EQ(Narrow(text), item.text);
    }
}

TEST_F(Window, TheTraceHasItsTitleAboveIt) {
    EXPECT_FALSE(GetWindowLongW(window.TraceTitle(), GWL_STYLE) & WS_VISIBLE);
    Choose(ui::CmdTraceFrames);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(GetWindowLongW(window.TraceTitle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(Text(window.TraceTitle()), "Frame Trace");
    RECT title{};
    RECT list{};
    GetWindowRect(window.TraceTitle(), &title);
    GetWindowRect(window.List(WindowId::Trace, 0)->View(), &list);
    EXPECT_LE(title.bottom, list.top);
    EXPECT_GT(title.bottom - title.top, 0);
}

TEST_F(Window, HasTheProgramIcon) {
    EXPECT_NE(SendMessageW(window.Handle(), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(window.Handle(), WM_GETICON, ICON_SMALL, 0), 0);
}

// A keyboard-wedge scanner types the serial into the Unit field and presses Enter; with "Start Test All on
// scan" ticked, Enter also starts Test All with the count of the main window's field.
TEST_F(Window, EnterInTheUnitFieldTakesTheSerialAndStartsTestAllWhenTicked) {
    Choose(ui::CmdRecordsPane);
    ASSERT_TRUE(Settle());
    HWND pane = window.RecordsPaneView().Handle();
    ASSERT_TRUE(Shown(pane));
    EXPECT_TRUE(GetMenuState(window.Menu(), ui::CmdRecordsPane, MF_BYCOMMAND) & MF_CHECKED);
    HWND unit = GetDlgItem(pane, ui::IdRecordsUnit);
    auto scan = [&](const char* serial) {
        SetWindowTextW(unit, ui::win32::Widen(serial).c_str());
        PostMessageW(unit, WM_KEYDOWN, VK_RETURN, 0);
        return Settle();
    };
    auto testAllSummaries = [&] {
        const std::vector<std::string> log = Lines(window.List(WindowId::Main, ui::IdDebugList));
        return std::count(log.begin(), log.end(), "Test All ran 2 tests.");
    };

    ASSERT_TRUE(scan("PK-0001"));
    EXPECT_EQ(window.Records().Unit(), "PK-0001");
    EXPECT_EQ(Text(GetDlgItem(pane, ui::IdRecordsVerdict)), "PK-0001: not tested yet");
    DWORD from = 1;
    DWORD to = 0;
    SendMessageW(unit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u) << "the next scan replaces the serial";
    EXPECT_EQ(to, 7u);

    Type(WindowId::Main, ui::IdRepetitions, "2");
    SendMessageW(GetDlgItem(pane, ui::IdRecordsStartOnScan), BM_CLICK, 0, 0);
    EXPECT_TRUE(window.Records().StartOnScan());
    ASSERT_TRUE(scan("PK-0002"));
    EXPECT_EQ(window.Records().Unit(), "PK-0002");
    EXPECT_EQ(testAllSummaries(), 1);

    Choose(ui::CmdRecordsPane);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shown(pane));
}

// A keyboard-wedge scanner as the shown window meets it: the label's characters and Enter as keys to whatever
// has the focus. The pane opens with the Unit field ready; a second read of the same label is no new unit and
// starts nothing; after the Test All a scan started, the focus is back in the Unit field for the next label.
TEST_F(ShownWindow, AScannerTypesIntoTheUnitFieldOneLabelAfterAnother) {
    Choose(ui::CmdRecordsPane);
    ASSERT_TRUE(Settle());
    HWND pane = window.RecordsPaneView().Handle();
    HWND unit = GetDlgItem(pane, ui::IdRecordsUnit);
    ASSERT_EQ(GetFocus(), unit);
    auto scan = [&](const std::wstring& label) {
        for (wchar_t c : label)
            PostMessageW(GetFocus(), WM_CHAR, c, 1);
        Key(VK_RETURN);
        return Settle();
    };
    auto testAllRuns = [&] {
        const std::vector<std::string> log = DebugLines();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.rfind("Test All ran ", 0) == 0; });
    };
    Type(WindowId::Main, ui::IdRepetitions, "1");

    ASSERT_TRUE(scan(L"PK-0101"));
    EXPECT_EQ(window.Records().Unit(), "PK-0101");
    EXPECT_EQ(Text(GetDlgItem(pane, ui::IdRecordsVerdict)), "PK-0101: not tested yet");
    SendMessageW(GetDlgItem(pane, ui::IdRecordsStartOnScan), BM_CLICK, 0, 0);
    ASSERT_TRUE(window.Records().StartOnScan());
    SetFocus(unit);                // the click took the focus: the operator puts it back for the scanner
    ASSERT_TRUE(scan(L"PK-0101")); // the same label read again at once
    EXPECT_EQ(Text(unit), "PK-0101") << "the second read replaced the first, not added to it";
    EXPECT_EQ(testAllRuns(), 0) << "a label read twice is one unit";

    ASSERT_TRUE(scan(L"PK-0102"));
    EXPECT_EQ(window.Records().Unit(), "PK-0102");
    EXPECT_EQ(testAllRuns(), 1);
    EXPECT_EQ(GetFocus(), unit) << "the next label must land in the Unit field, not in "
                                << ClassOf(GetFocus()) << " " << GetDlgCtrlID(GetFocus()) << " '"
                                << Text(GetFocus()) << "'";
    ASSERT_TRUE(scan(L"PK-0103"));
    EXPECT_EQ(window.Records().Unit(), "PK-0103");
    EXPECT_EQ(testAllRuns(), 2);
}

} // namespace
