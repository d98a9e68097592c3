// The tester's window: template 102 with menu 130, both panes inside it, a status bar. Every operator command
// runs on the command runner's worker; the dialogs' models report their changes through the bridge, and this
// window applies them on the GUI thread as they happen. GUI thread only, except where noted.
#pragma once

#include "ui/Commands.h"
#include "ui/FaceController.h"
#include "ui/qt/DialogUnits.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

class CPelkanTesterDlg;
class QDockWidget;
namespace platform {
class ControlTexts;
}
namespace ui {
class RecordsPane;
class StoreRecordsSource;
struct RecordsPaneEvent;
struct DialogTemplate;
struct PackedFaceEvent;
enum class FaceWindow;
} // namespace ui
class QLabel;
class QPushButton;

namespace ui::qt {

class DialogView;
class GuiQueue;
class InputBlocker;
class LogView;
class ModelBridge;

class MainWindow final : public QMainWindow, private ui::Face {
    Q_OBJECT

  public:
    // Items of this window's own in "Extra Features" (see ui/Commands.h).
    static constexpr int CmdTraceFrames = ui::CmdTraceFrames;
    static constexpr int CmdSerialDevices = ui::CmdSerialDevices;

    explicit MainWindow(CPelkanTesterDlg& dlg, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Hooks the models, runs the dialog's initialisation and builds the menu bar from the loaded menu.
    void Initialise();

    // Queues a command for the worker. The operator's input is off at once and until every queued command has
    // finished; the controls are greyed only once the commands have run for GreyAfter, so a quick one does
    // not make the window flash. Focus then returns to the control that had it when the command was posted.
    void RunCommand(const QString& name, std::function<void()> work);
    static constexpr std::chrono::milliseconds GreyAfter = ui::FaceController::GreyAfter;
    bool Busy() const { return controller_->Busy(); }
    // A command is inside its work right now. Any thread.
    bool CommandRunning() const { return controller_->ClosedDuringCommand(); }
    // Any thread: runs work on the GUI thread, in order with the commands' own reports (a command's own
    // changes to the window go this way).
    void PostToGui(std::function<void()> work) { Post(std::move(work)); }

    DialogView* MainView() const { return mainView_; }
    // The panes' views, built the first time anything needs them.
    DialogView* CustomView();
    DialogView* EidSidView();
    QAction* MenuAction(int command) const;
    // After the window closed: a command is still inside a link operation. The first Esc or close during a
    // command stops it as Stop does and closes once its summary is logged; a second one closes at once, and
    // the program then ends without waiting for the command.
    bool ClosedDuringCommand() const;
    const DialogMetrics& Metrics() const { return metrics_; }
    // Shown in the status bar while Test All or auto-detection runs; asks it to end after the exchange under
    // way.
    QPushButton* StopButton() const { return stopButton_; }
    // What the status bar says: the command under way and for how long, or how the last one ended.
    QString StatusText() const;
    // The frame trace beside the debugging list; its lines come while "Trace Frames" is checked.
    LogView* TraceView();
    QDockWidget* TraceDock();

    // The Records pane ("Records" in View; ui/qt/MainWindowRecords.cpp): its model, and its view, built the
    // first time it is shown.
    ui::RecordsPane& Records() { return *records_; }
    DialogView* RecordsView();
    // The list a double-click on a history line opened last; null before.
    QDialog* RunDetails() const { return runDetails_; }
    LogView* RunDetailsList() const { return runDetailsList_; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // What the controller has this window do (ui::Face).
    void Post(std::function<void()> work) override;
    void StartTimer(ui::FaceTimer timer, std::chrono::milliseconds interval) override;
    void StopTimer(ui::FaceTimer timer) override;
    void BlockInput(bool blocked) override;
    void Grey(bool greyed) override;
    void ShowStop(bool shown, bool enabled) override;
    void ShowStatus(const std::string& text) override;
    void FlushEvents() override;
    void CloseNow() override;
    QTimer& TimerOf(ui::FaceTimer timer);

    void BuildMenus();
    void HookModels();
    void Apply(std::vector<ui::PackedFaceEvent>& events);
    void SetMenuChecked(int command, bool checked);
    void SetInputEnabled(bool enabled);
    void RunOperatorCommand(const QString& name, bool stoppable, std::function<void()> work);
    void AddTraceItem();
    void SetTracing(bool on);
    void Wire(DialogView* view, platform::ControlTexts& texts, std::function<bool(int)> onCommand,
              std::function<bool(int)> isStoppable);
    DialogView* Pane(ui::FaceWindow window);
    void MakeRecordsPane();
    void AddRecordsItem();
    void ShowRecordsEvent(const ui::RecordsPaneEvent& event);
    struct PaneSlot;
    PaneSlot& SlotOf(ui::FaceWindow window);

    CPelkanTesterDlg& dlg_;
    DialogMetrics metrics_;
    DialogView* mainView_ = nullptr;
    struct PaneSlot {
        const ui::DialogTemplate* dialog = nullptr;
        platform::ControlTexts* texts = nullptr;
        std::function<bool(int)> onCommand;
        std::function<bool(int)> isStoppable;
        DialogView* view = nullptr;
        std::map<int, QString> textsSet; //!< texts the dialog set before the view was built
    };
    std::array<PaneSlot, 2> panes_; //!< the custom messages pane, then the EID/SID pane
    ModelBridge* bridge_ = nullptr;
    GuiQueue* gui_ = nullptr;
    std::map<int, QAction*> menuActions_;
    std::map<int, bool> menuChecked_; //!< the menu model's marks as last reported
    QLabel* statusLabel_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QDockWidget* traceDock_ = nullptr;
    LogView* traceView_ = nullptr;
    QTimer statusTimer_;
    InputBlocker* blocker_ = nullptr;
    QTimer greyTimer_;
    QPointer<QWidget> focusOwner_;     //!< had the focus when the commands began
    QPointer<QWidget> focusAfterGrey_; //!< where greying moved the focus
    bool iconRequested_ = false;
    std::unique_ptr<ui::StoreRecordsSource> recordsSource_;
    std::unique_ptr<ui::RecordsPane> records_;
    DialogView* recordsView_ = nullptr;
    QPointer<QDialog> runDetails_;
    LogView* runDetailsList_ = nullptr;
    std::unique_ptr<ui::FaceController> controller_; //!< made once everything it shows on exists
};

} // namespace ui::qt
