// The tester's window: template 102 with menu 130, both panes inside it, a status bar. Every operator command
// runs on the command runner's worker; the dialogs' models report their changes through the bridge, and this
// window applies them on the GUI thread as they happen. GUI thread only, except where noted.
#pragma once

#include "ui/Commands.h"
#include "ui/qt/CommandRunner.h"
#include "ui/qt/DialogUnits.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <map>

class CPelkanTesterDlg;
class QDockWidget;
namespace platform {
class ControlTexts;
}
namespace ui {
struct DialogTemplate;
struct PackedFaceEvent;
enum class FaceWindow;
} // namespace ui
class QLabel;
class QPushButton;

namespace ui::qt {

class DialogView;
class InputBlocker;
class LogView;
class ModelBridge;

class MainWindow final : public QMainWindow {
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
    static constexpr std::chrono::milliseconds GreyAfter{200};
    bool Busy() const { return runner_->Busy(); }
    CommandRunner& Runner() { return *runner_; }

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

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void HookModels();
    void UnhookModels();
    void Apply(std::vector<ui::PackedFaceEvent>& events);
    void SetMenuChecked(int command, bool checked);
    void SetInputEnabled(bool enabled);
    void BeginBusy();
    void Grey();
    void EndBusy();
    void UpdateStatus();
    // The operator's command: a stoppable one starts with no stop pending and offers Stop while it runs.
    void RunOperatorCommand(const QString& name, bool stoppable, std::function<void()> work);
    void SetStoppableRunning(bool running);
    void UpdateStop();
    void AddTraceItem();
    void SetTracing(bool on);
    void Wire(DialogView* view, platform::ControlTexts& texts, std::function<bool(int)> onCommand,
              std::function<bool(int)> isStoppable);
    DialogView* Pane(ui::FaceWindow window);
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
    CommandRunner* runner_ = nullptr;
    std::map<int, QAction*> menuActions_;
    std::map<int, bool> menuChecked_; //!< the menu model's marks as last reported
    QLabel* statusLabel_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QDockWidget* traceDock_ = nullptr;
    LogView* traceView_ = nullptr;
    QTimer statusTimer_;
    QElapsedTimer commandTimer_;
    QString runningCommand_;
    InputBlocker* blocker_ = nullptr;
    QTimer greyTimer_;
    bool greyed_ = false;
    QPointer<QWidget> focusOwner_;     //!< had the focus when the commands began
    QPointer<QWidget> focusAfterGrey_; //!< where greying moved the focus
    bool stoppableRunning_ = false;
    bool stopPressed_ = false;   //!< Stop was pressed for the stoppable command under way
    bool lastStopped_ = false;   //!< the command under way, or just finished, ended early by a stop
    bool closeWhenIdle_ = false; //!< closed once during a command: close when it has ended
    bool iconRequested_ = false;
    bool hooked_ = false;
};

} // namespace ui::qt
