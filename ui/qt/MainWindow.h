// The tester's window: template 102 with menu 130, both panes inside it, a status bar. Every operator command
// runs on the command runner's worker; the dialogs' models report their changes through the bridge, and this
// window applies them on the GUI thread as they happen. GUI thread only, except where noted.
#pragma once

#include "ui/qt/CommandRunner.h"
#include "ui/qt/DialogUnits.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <map>

class CPelkanTesterDlg;
class QDockWidget;
class QLabel;
class QPushButton;

namespace qtview {

class DialogView;
class LogView;
class ModelBridge;
struct ModelEvent;

class MainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    // "Trace Frames" in "Extra Features": a view item of this window, numbered apart from every command of
    // menu 130.
    static constexpr int CmdTraceFrames = 32870;
    // "Serial Devices…", right after it: assigns a device found on this machine to a COM port.
    static constexpr int CmdSerialDevices = 32871;

    explicit MainWindow(CPelkanTesterDlg& dlg, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Hooks the models, runs the dialog's initialisation and builds the menu bar from the loaded menu.
    void Initialise();

    // Queues a command for the worker; input stays off until every queued command has finished.
    void RunCommand(const QString& name, std::function<void()> work);
    bool Busy() const { return runner_->Busy(); }
    CommandRunner& Runner() { return *runner_; }

    DialogView* MainView() const { return mainView_; }
    DialogView* CustomView() const { return customView_; }
    DialogView* EidSidView() const { return eidSidView_; }
    QAction* MenuAction(int command) const;
    // After the window closed: a command is still inside a link operation or a long Test All. The program
    // then ends without waiting for it, as closing means ending.
    bool ClosedDuringCommand() const;
    const DialogMetrics& Metrics() const { return metrics_; }
    // Shown in the status bar while Test All or auto-detection runs; asks it to end after the exchange under
    // way.
    QPushButton* StopButton() const { return stopButton_; }
    // The frame trace beside the debugging list; its lines come while "Trace Frames" is checked.
    LogView* TraceView() const { return traceView_; }
    QDockWidget* TraceDock() const { return traceDock_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void HookModels();
    void UnhookModels();
    void Apply(std::vector<ModelEvent>& events);
    void SetMenuChecked(int command, bool checked);
    void SetInputEnabled(bool enabled);
    void UpdateStatus();
    // The operator's command `id`: a stoppable one clears the stop request first and shows Stop meanwhile.
    void RunOperatorCommand(const QString& name, int id, std::function<void()> work);
    void ShowStop(bool shown);
    void AddTraceItem();
    void SetTracing(bool on);
    DialogView* ViewOf(int window) const;

    CPelkanTesterDlg& dlg_;
    DialogMetrics metrics_;
    DialogView* mainView_ = nullptr;
    DialogView* customView_ = nullptr;
    DialogView* eidSidView_ = nullptr;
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
    bool hooked_ = false;
};

} // namespace qtview
