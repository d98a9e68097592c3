// The tester's window on Windows: template 102 with menu 130 and both panes inside it, made by the dialog
// manager from the same templates and menu table the other faces use, plus a status line with Stop and the
// frame trace below the dialog. Every operator command runs on the command runner's worker; the dialogs'
// models report their changes into a queue, and a posted message has the GUI thread apply them as they
// happen. GUI thread only, except where noted.
#pragma once

#include "ui/FaceController.h"
#include "ui/FaceEvents.h"
#include "ui/RecordsPane.h"
#include "ui/RecordsStoreSource.h"
#include "ui/Resources.h"
#include "ui/WorkQueue.h"
#include "ui/win32/GdiOwners.h"
#include "ui/win32/LineList.h"
#include "ui/win32/RecordsView.h"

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

class MainWindow final : private Face {
  public:
    // Stop in the status line.
    static constexpr int IdStop = 32880;
    // The frame trace list below the dialog, and its title above it.
    static constexpr int IdTraceList = 32881;
    static constexpr int IdTraceTitle = 32882;
    // The operator's input is off at once while commands run; the controls grey only after this, so a quick
    // command does not make the window flash.
    static constexpr std::chrono::milliseconds GreyAfter = FaceController::GreyAfter;

    // Makes the main window and both panes, hidden; nothing is shown until Show.
    explicit MainWindow(CPelkanTesterDlg& dlg);
    ~MainWindow() override;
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
    HMENU Menu() const { return menu_.Get(); }
    HWND TraceTitle() const { return traceTitle_; }
    const LineList* List(WindowId window, int control) const;
    std::wstring StatusText() const;

    // Queues a command for the worker; input is off until every queued command has finished.
    void RunCommand(std::wstring name, std::function<void()> work);
    bool Busy() const { return controller_->Busy(); }
    bool Greyed() const { return controller_->Greyed(); }
    // After the window closed: a command is still inside a link operation. The first Esc or close during a
    // command stops it as Stop does and closes once its summary is logged; a second one closes at once.
    bool ClosedDuringCommand() const { return controller_->ClosedDuringCommand(); }
    // The window has been destroyed (closed).
    bool Closed() const { return main_ == nullptr; }

    // The Records pane ("Records" in View): its model and its view.
    RecordsPane& Records() { return *records_; }
    const RecordsView& RecordsPaneView() const { return *recordsView_; }

  private:
    // What the controller has this window do (ui::Face): its thread and timers, ...
    void Post(std::function<void()> work) override;
    void Wake(); //!< any thread: has the GUI thread drain what is queued for it
    void StartTimer(FaceTimer timer, std::chrono::milliseconds interval) override;
    void StopTimer(FaceTimer timer) override;
    // ... and what it shows.
    void BlockInput(bool blocked) override;
    void Grey(bool greyed) override;
    void ShowStop(bool shown, bool enabled) override;
    void ShowStatus(const std::string& text) override;
    void FlushEvents() override; //!< the models' changes queued so far
    void CloseNow() override;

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
    void CreateRecordsPane(); //!< ui/win32/MainWindowRecords.cpp; once the controller is there
    void CollectControls(DialogSlot& slot);
    void OnCommand(DialogSlot& slot, int id, int code, HWND control);
    bool PressFocusedButton(); //!< false when no push button that takes input has the focus
    DialogSlot* SlotOfControl(HWND control);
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
    void SetInputEnabled(bool enabled);
    bool IsInput(HWND hwnd) const;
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
    HWND traceTitle_ = nullptr;
    MenuOwner menu_; //!< detached from the window before it goes, so only this destroys it
    IconOwner icon_; //!< the program's icon, as the caption and the task bar show it
    IconOwner smallIcon_;
    HFONT font_ = nullptr;           //!< the dialog's font: the dialog manager owns it
    std::map<int, FontOwner> fonts_; //!< smaller sizes of it for captions that would not fit, by pixel height
    std::map<std::pair<WindowId, int>, LineList> lists_;
    LineList trace_;
    bool traceShown_ = false;
    SIZE dialogSize_{};    //!< the main template's client area in pixels
    std::mutex wakeMutex_; //!< guards main_ against the wake-ups of other threads while it goes
    std::unique_ptr<FaceEventQueue> events_; //!< the models' changes, from the worker to the GUI thread
    WorkQueue toGui_{[this] { Wake(); }};    //!< what the worker has posted for the GUI thread
    bool settingText_ = false;               //!< the program, not the operator, is changing an edit box
    bool blocking_ = false;
    HWND focusOwner_ = nullptr;
    HWND focusAfterGrey_ = nullptr;
    std::wstring statusText_;
    std::unique_ptr<StoreRecordsSource> recordsSource_;
    std::unique_ptr<RecordsPane> records_;
    std::unique_ptr<RecordsView> recordsView_;   //!< made with the panes; gone before the model
    std::unique_ptr<FaceController> controller_; //!< made once the window exists; gone before it
};

} // namespace ui::win32
