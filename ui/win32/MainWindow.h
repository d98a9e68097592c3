// The tester's window on Windows: template 102 with menu 130 and both panes inside it, made by the dialog
// manager from the same templates and menu table the other faces use, plus a status line with Stop and the
// frame trace below the dialog. Every operator command runs on the command runner's worker; the dialogs'
// models report their changes into a queue, and a posted message has the GUI thread apply them as they
// happen. GUI thread only, except where noted.
#pragma once

#include "ui/FaceEvents.h"
#include "ui/Resources.h"
#include "ui/win32/CommandRunner.h"
#include "ui/win32/LineList.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPelkanTesterDlg;
namespace platform {
class ControlTexts;
}

namespace ui::win32 {

using WindowId = FaceWindow;

class MainWindow {
  public:
    // Stop in the status line.
    static constexpr int IdStop = 32880;
    // The frame trace list below the dialog.
    static constexpr int IdTraceList = 32881;
    // The operator's input is off at once while commands run; the controls grey only after this, so a quick
    // command does not make the window flash.
    static constexpr std::chrono::milliseconds GreyAfter{200};

    // Makes the main window and both panes, hidden; nothing is shown until Show.
    explicit MainWindow(CPelkanTesterDlg& dlg);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Hooks the models, runs the dialog's initialisation and attaches the menu built from the loaded menu.
    void Initialise();
    void Show(int showCommand = SW_SHOWNORMAL);
    // Runs the message loop until the window is gone.
    void Run();
    // Handles one message the way Run does: false when the dialog manager or the input block took it.
    bool PreTranslate(MSG& message);

    HWND Handle() const { return main_; }
    HWND Pane(WindowId window) const;
    HWND StatusLine() const { return status_; }
    HWND StopButton() const { return stop_; }
    HMENU Menu() const { return menu_; }
    const LineList* List(WindowId window, int control) const;
    std::wstring StatusText() const;

    // Queues a command for the worker; input is off until every queued command has finished.
    void RunCommand(std::wstring name, std::function<void()> work);
    bool Busy() const { return runner_->Busy(); }
    bool Greyed() const { return greyed_; }
    // After the window closed: a command is still inside a link operation. The first Esc or close during a
    // command stops it as Stop does and closes once its summary is logged; a second one closes at once.
    bool ClosedDuringCommand() const { return runner_->Running(); }
    // The window has been destroyed (closed).
    bool Closed() const { return main_ == nullptr; }

  private:
    struct DialogSlot {
        MainWindow* owner = nullptr;
        WindowId window = WindowId::Main;
        platform::ControlTexts* texts = nullptr;
        std::function<bool(int)> onCommand;
        std::function<bool(int)> isStoppable;
        HWND hwnd = nullptr;
        std::vector<HWND> inputs; //!< buttons and edit boxes, in template order
    };

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(DialogSlot& slot, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateDialogs();
    void CollectControls(DialogSlot& slot);
    void OnCommand(DialogSlot& slot, int id, int code, HWND control);
    bool OnNotify(DialogSlot& slot, NMHDR& header);
    void OnContextMenu(HWND list, POINT screen);
    void SaveLog(const LineList& list);
    void BuildMenus();
    void Drain();
    void Apply(std::vector<PackedFaceEvent>& events);
    void SetControlText(WindowId window, int id, const std::string& text);
    void FitText(HWND control);
    void FitUnnumbered(HWND dialog, const ControlTemplate& control);
    HFONT FontOfHeight(int pixels);
    void RunOperatorCommand(std::wstring name, bool stoppable, std::function<void()> work);
    void SetStoppableRunning(bool running);
    void BeginBusy();
    void Grey();
    void EndBusy();
    void SetInputEnabled(bool enabled);
    bool IsInput(HWND hwnd) const;
    void UpdateStop();
    void UpdateStatus();
    void SetStatus(const std::wstring& text);
    void SetTracing(bool on);
    void Layout();
    void Close();
    DialogSlot& Slot(WindowId window);
    LineList* MutableList(WindowId window, int control);

    CPelkanTesterDlg& dlg_;
    std::array<DialogSlot, 3> dialogs_; //!< main, custom messages pane, EID/SID pane
    HWND main_ = nullptr;
    HWND status_ = nullptr;
    HWND stop_ = nullptr;
    HMENU menu_ = nullptr;
    HFONT font_ = nullptr;       //!< the dialog's font (the dialog manager owns it)
    std::map<int, HFONT> fonts_; //!< smaller sizes of it for captions that would not fit, by pixel height
    std::map<std::pair<WindowId, int>, LineList> lists_;
    LineList trace_;
    bool tracing_ = false;
    bool traceShown_ = false;
    SIZE dialogSize_{}; //!< the main template's client area in pixels
    std::unique_ptr<CommandRunner> runner_;
    std::mutex wakeMutex_; //!< guards main_ against the wake-ups of other threads while it goes
    std::unique_ptr<FaceEventQueue> events_; //!< the models' changes, from the worker to the GUI thread
    bool settingText_ = false;               //!< the program, not the operator, is changing an edit box
    bool blocking_ = false;
    bool greyed_ = false;
    HWND focusOwner_ = nullptr;
    HWND focusAfterGrey_ = nullptr;
    std::wstring runningCommand_;
    std::chrono::steady_clock::time_point commandStarted_;
    std::wstring statusText_;
    bool stoppableRunning_ = false;
    bool stopPressed_ = false;
    bool lastStopped_ = false;
    bool closeWhenIdle_ = false;
    bool hooked_ = false;
};

} // namespace ui::win32
