#include "ui/qt/MainWindow.h"

#include "app/PelkanTesterApp.h"
#include "link/FrameTrace.h"
#include "link/SerialMenu.h"
#include "ui/Commands.h"
#include "ui/FaceEvents.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/InputBlocker.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/LogView.h"
#include "ui/qt/ModelBridge.h"
#include "ui/qt/SerialDevicesDialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDockWidget>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>

namespace ui::qt {
namespace {

constexpr int TraceDockHeight = 160; //!< at least this much room for the trace when it first shows

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

MainWindow::MainWindow(CPelkanTesterDlg& dlg, QWidget* parent)
    : QMainWindow(parent), dlg_(dlg),
      metrics_(DialogMetrics::ForFont(
          DialogFont(ui::MainDialogTemplate().fontName, ui::MainDialogTemplate().pointSize))) {
    const ui::DialogTemplate& main = ui::MainDialogTemplate();
    setWindowTitle(QString::fromStdString(main.caption));

    // The dialog sits at the top left of a plain area: resizing the window shows more or less of it and
    // moves nothing. The panes come when first needed (see Pane).
    auto* area = new QWidget(this);
    mainView_ = new DialogView(main, metrics_, area);
    mainView_->move(0, 0);
    panes_[0] = {&ui::CustomMsgTemplate(),
                 &dlg_.CustomMsgPane.Texts,
                 [this](int id) { return dlg_.CustomMsgPane.OnCommand(id); },
                 &CustomMsgDlg::IsStoppable,
                 nullptr,
                 {}};
    panes_[1] = {&ui::EidSidTemplate(),
                 &dlg_.EidSidPane.Texts,
                 [this](int id) { return dlg_.EidSidPane.OnCommand(id); },
                 [](int) { return false; },
                 nullptr,
                 {}};
    area->setMinimumSize(0, 0);
    setCentralWidget(area);

    statusLabel_ = new QLabel(this);
    statusBar()->addWidget(statusLabel_, 1);
    statusBar()->setSizeGripEnabled(true);
    statusLabel_->setText(tr("Ready"));
    stopButton_ = new QPushButton(tr("Stop"), this);
    stopButton_->setToolTip(
        tr("End Test All, Auto Detect Protocol or a custom message's delay after the exchange under way"));
    stopButton_->setAutoDefault(true);
    stopButton_->hide();
    statusBar()->addPermanentWidget(stopButton_);
    connect(stopButton_, &QPushButton::clicked, this, [this] {
        dlg_.App().StopRequested = true;
        stopPressed_ = true;
        UpdateStop();
        UpdateStatus();
    });

    // "Save Log…" of the debugging list keeps the trace with it.
    mainView_->AppendToSavedLog = [this](QIODevice& file) {
        LogListModel* trace = traceView_ ? traceView_->Model() : nullptr;
        if (!trace || trace->Count() == 0)
            return;
        file.write("\nFrame trace\n");
        for (int row = 0; row < trace->Count(); ++row) {
            std::string_view line = trace->LineView(row);
            file.write(line.data(), static_cast<qint64>(line.size()));
            file.write("\n", 1);
        }
    };

    bridge_ = new ModelBridge([this](std::vector<ui::PackedFaceEvent>& events) { Apply(events); }, this);
    runner_ = new CommandRunner(this);
    connect(runner_, &CommandRunner::Started, this, [this](const QString& name) {
        runningCommand_ = name;
        lastStopped_ = false;
        commandTimer_.start();
        statusTimer_.start();
        UpdateStatus();
    });
    connect(runner_, &CommandRunner::Finished, this, [this](const QString& name, qint64 elapsedMs) {
        statusTimer_.stop();
        runningCommand_.clear();
        const QString seconds = QString::number(elapsedMs / 1000.0, 'f', 1);
        statusLabel_->setText(lastStopped_ ? tr("%1: stopped after %2 s").arg(name, seconds)
                                           : tr("%1: done in %2 s").arg(name, seconds));
    });
    connect(runner_, &CommandRunner::Idle, this, [this] {
        // The last changes of the command are on screen before the operator can act again.
        bridge_->FlushNow();
        EndBusy();
        // Not from inside whatever emitted Idle: a close may be under way there.
        if (closeWhenIdle_)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    statusTimer_.setInterval(100);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::UpdateStatus);
    greyTimer_.setSingleShot(true);
    greyTimer_.setInterval(GreyAfter);
    connect(&greyTimer_, &QTimer::timeout, this, &MainWindow::Grey);

    // Operator input: buttons and typing. Typing reaches the dialog only while no command runs (the edit
    // boxes are off meanwhile), so the worker never reads a text while it is written.
    blocker_ = new InputBlocker(this);
    blocker_->Watch(menuBar());
    Wire(
        mainView_, dlg_.Texts, [this](int id) { return dlg_.OnCommand(id); }, &CPelkanTesterDlg::IsStoppable);

    // Esc closes the window (see closeEvent). Enter presses the push button that has the focus and does
    // nothing elsewhere: the dialog's OK does nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    resize(mainView_->width(),
           mainView_->height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void MainWindow::Wire(DialogView* view, platform::ControlTexts& texts, std::function<bool(int)> onCommand,
                      std::function<bool(int)> isStoppable) {
    for (QWidget* input : view->Inputs())
        blocker_->Watch(input);
    connect(view, &DialogView::Clicked, this, [this, view, onCommand, isStoppable](int id) {
        RunOperatorCommand(view->ControlName(id), isStoppable(id), [onCommand, id] { onCommand(id); });
    });
    connect(view, &DialogView::Typed, this, [this, &texts](int id, const QString& text) {
        if (!Busy())
            texts.TypeText(id, text.toStdString());
    });
}

DialogView* MainWindow::CustomView() {
    return Pane(ui::FaceWindow::Custom);
}

DialogView* MainWindow::EidSidView() {
    return Pane(ui::FaceWindow::Eid);
}

MainWindow::PaneSlot& MainWindow::SlotOf(ui::FaceWindow window) {
    return panes_[window == ui::FaceWindow::Eid ? 1 : 0];
}

DialogView* MainWindow::Pane(ui::FaceWindow window) {
    PaneSlot& pane = SlotOf(window);
    if (pane.view)
        return pane.view;
    // Both start hidden, so nobody misses them at start-up, and the first frame need not wait for their
    // hundred-odd controls. What the dialog set meanwhile waited here.
    pane.view = new DialogView(*pane.dialog, metrics_, mainView_);
    pane.view->move(metrics_.X(pane.dialog->x), metrics_.Y(pane.dialog->y));
    pane.view->hide();
    Wire(pane.view, *pane.texts, pane.onCommand, pane.isStoppable);
    for (const auto& [id, text] : pane.textsSet)
        pane.view->SetControlText(id, text);
    pane.textsSet.clear();
    pane.view->SetInputEnabled(!greyed_);
    return pane.view;
}

LogView* MainWindow::TraceView() {
    if (!traceView_) {
        // The trace sits in a dock below the dialog, never over it.
        traceDock_ = new QDockWidget(tr("Frame Trace"), this);
        traceDock_->setObjectName(QStringLiteral("frameTrace"));
        traceDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        traceDock_->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
        traceView_ = new LogView(traceDock_);
        traceDock_->setWidget(traceView_);
        addDockWidget(Qt::BottomDockWidgetArea, traceDock_);
        traceDock_->hide();
    }
    return traceView_;
}

QDockWidget* MainWindow::TraceDock() {
    TraceView();
    return traceDock_;
}

MainWindow::~MainWindow() {
    // The worker may still be inside a command that reports to the models: let it end before unhooking, a
    // long one at its next exchange.
    dlg_.App().StopRequested = true;
    runner_->Stop();
    dlg_.App().FrameTracer = {};
    UnhookModels();
}

void MainWindow::Initialise() {
    HookModels();
    dlg_.OnInitDialog();
    BuildMenus();
    resize(mainView_->width(),
           mainView_->height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void MainWindow::RunCommand(const QString& name, std::function<void()> work) {
    const bool wasBusy = Busy();
    if (runner_->Post(name, std::move(work)) && !wasBusy)
        BeginBusy();
}

void MainWindow::BeginBusy() {
    blocker_->SetBlocking(true);
    focusOwner_ = focusWidget();
    greyTimer_.start();
}

void MainWindow::Grey() {
    greyed_ = true;
    SetInputEnabled(false);
    focusAfterGrey_ = focusWidget();
    UpdateStop();
}

void MainWindow::EndBusy() {
    greyTimer_.stop();
    if (greyed_) {
        greyed_ = false;
        SetInputEnabled(true);
        // Greying took the focus from the control that had it; give it back unless the operator has put it
        // somewhere meanwhile.
        if (focusOwner_ && focusOwner_->isEnabled() && focusWidget() == focusAfterGrey_)
            focusOwner_->setFocus(Qt::OtherFocusReason);
    }
    blocker_->SetBlocking(false);
    UpdateStop();
}

QAction* MainWindow::MenuAction(int command) const {
    auto it = menuActions_.find(command);
    return it == menuActions_.end() ? nullptr : it->second;
}

bool MainWindow::event(QEvent* event) {
    // The icon takes an image plugin and an SVG parse: it comes once the first frame is on screen (the frame
    // is flushed before the event loop turns again), so the window does not wait for it.
    if (event->type() == QEvent::Paint && !iconRequested_) {
        iconRequested_ = true;
        QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(QStringLiteral(":/pelkan-tester.svg"))); });
    }
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!Busy() || closeWhenIdle_) {
        // Idle, or closed again while waiting: what is queued is dropped, and the program decides what to do
        // about a command still running (see ClosedDuringCommand).
        runner_->Cancel();
        event->accept();
        return;
    }
    // A long Test All ends as Stop ends it, with its summary, before the window goes.
    closeWhenIdle_ = true;
    dlg_.App().StopRequested = true;
    event->ignore();
    UpdateStop();
    UpdateStatus();
    runner_->Cancel();
}

QString MainWindow::StatusText() const {
    return statusLabel_->text();
}

bool MainWindow::ClosedDuringCommand() const {
    return runner_->Running();
}

void MainWindow::HookModels() {
    // The views keep the lists' lines; the dialogs' lists need not keep them twice.
    dlg_.App().DebugList.KeepNoLines();
    dlg_.CustomMsgPane.ReceivedList.KeepNoLines();
    ModelBridge* bridge = bridge_;
    ui::HookFaceEvents(dlg_.App(), dlg_, [bridge](const ui::FaceEvent& event) { bridge->Post(event); });
    hooked_ = true;
}

void MainWindow::UnhookModels() {
    if (!hooked_)
        return;
    ui::UnhookFaceEvents(dlg_.App(), dlg_);
    hooked_ = false;
}

void MainWindow::BuildMenus() {
    menuBar()->clear();
    menuActions_.clear();
    std::function<void(QMenu*, const std::vector<platform::MenuItem>&)> fill =
        [&](QMenu* menu, const std::vector<platform::MenuItem>& items) {
            for (const auto& item : items) {
                QString text = QString::fromStdString(item.text);
                if (!item.children.empty()) {
                    fill(menu->addMenu(text), item.children);
                    continue;
                }
                if (item.command == 0) {
                    menu->addSeparator();
                    continue;
                }
                int command = item.command;
                if (int port = seriallink::ComPortOfCommand(command); port != 0) {
                    // Where COMn leads on this machine, beside its name and in the status bar.
                    QString path = QString::fromStdString(dlg_.App().ComPortPath(port));
                    text += QLatin1Char('\t') + path;
                }
                QAction* action = menu->addAction(text);
                if (int port = seriallink::ComPortOfCommand(command); port != 0)
                    action->setStatusTip(QString::fromStdString(dlg_.App().ComPortPath(port)));
                menuActions_[command] = action;
                connect(action, &QAction::triggered, this, [this, command, action] {
                    // The mark is the menu model's to change: undo Qt's own toggle, the model's event
                    // follows.
                    SetMenuChecked(command, menuChecked_[command]);
                    // A menu still open by keyboard when a command began is input like any other.
                    if (blocker_->Blocking())
                        return;
                    RunOperatorCommand(
                        action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')),
                        CPelkanTesterDlg::IsStoppable(command), [this, command] { dlg_.OnCommand(command); });
                });
                SetMenuChecked(command, dlg_.App().MainMenu.IsChecked(command));
            }
        };
    for (const auto& top : dlg_.App().MainMenu.Items()) {
        QMenu* menu = menuBar()->addMenu(QString::fromStdString(top.text));
        fill(menu, top.children);
    }
    AddTraceItem();
}

void MainWindow::AddTraceItem() {
    // After the item that ends "Extra Features", in the menu that holds it.
    QAction* after = MenuAction(ui::AddFaceItemsAfter);
    QMenu* extra = after ? qobject_cast<QMenu*>(after->parent()) : nullptr;
    if (!extra)
        return;
    extra->addSeparator();
    QAction* trace = extra->addAction(tr("Trace Frames"));
    trace->setCheckable(true);
    trace->setChecked(dlg_.App().FrameTracer != nullptr);
    menuActions_[CmdTraceFrames] = trace;
    // Not a command of the dialog: it runs here, while no command runs (the menu is off meanwhile).
    connect(trace, &QAction::toggled, this, [this](bool on) { SetTracing(on); });
    menuActions_[CmdSerialDevices] = AddSerialDevicesItem(*extra, *this, dlg_.App());
}

void MainWindow::SetTracing(bool on) {
    if (!on) {
        dlg_.App().FrameTracer = {};
        return;
    }
    ModelBridge* bridge = bridge_;
    // Called on the worker inside a command; the line travels to the list like any model change.
    dlg_.App().FrameTracer = [bridge](const CPelkanTesterApp::FrameTraceEvent& event) {
        bridge->Post({ui::FaceEventKind::List, ui::FaceWindow::Trace, 0, false, FormatFrameTrace(event)});
    };
    if (!TraceDock()->isVisible()) {
        traceDock_->show();
        // The dialog keeps its room: the window grows by the dock instead.
        if (dockWidgetArea(traceDock_) == Qt::BottomDockWidgetArea && !traceDock_->isFloating())
            resize(width(), height() + std::max(TraceDockHeight, traceDock_->sizeHint().height()) +
                                style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this));
    }
}

void MainWindow::RunOperatorCommand(const QString& name, bool stoppable, std::function<void()> work) {
    if (!stoppable) {
        RunCommand(name, std::move(work));
        return;
    }
    // Cleared here and only while nothing runs, so neither a Stop nor a close can be lost to a clearing on
    // the worker. The operator's input is off while commands run, so this is the usual case.
    if (!Busy())
        dlg_.App().StopRequested = false;
    RunCommand(name, [this, work = std::move(work)] {
        CPelkanTesterApp& app = dlg_.App();
        app.CommandStopped = false;
        runner_->PostToGui([this] { SetStoppableRunning(true); });
        work();
        runner_->PostToGui([this, stopped = app.CommandStopped] {
            lastStopped_ = stopped;
            SetStoppableRunning(false);
        });
    });
}

void MainWindow::SetStoppableRunning(bool running) {
    stoppableRunning_ = running;
    if (running)
        stopPressed_ = false;
    UpdateStop();
}

void MainWindow::UpdateStop() {
    // Shown with the greyed controls, so a quick command does not flash it either.
    const bool shown = stoppableRunning_ && greyed_;
    stopButton_->setVisible(shown);
    stopButton_->setEnabled(shown && !stopPressed_ && !closeWhenIdle_);
}

void MainWindow::SetMenuChecked(int command, bool checked) {
    menuChecked_[command] = checked;
    QAction* action = MenuAction(command);
    if (!action)
        return;
    // Only a checked item is checkable, so an unchecked one shows no empty box beside its text.
    action->setCheckable(checked);
    action->setChecked(checked);
}

void MainWindow::SetInputEnabled(bool enabled) {
    mainView_->SetInputEnabled(enabled);
    for (PaneSlot& pane : panes_) {
        if (pane.view)
            pane.view->SetInputEnabled(enabled);
    }
    menuBar()->setEnabled(enabled);
}

void MainWindow::UpdateStatus() {
    if (runningCommand_.isEmpty())
        return;
    const QString seconds = QString::number(commandTimer_.elapsed() / 1000.0, 'f', 1);
    if (closeWhenIdle_)
        statusLabel_->setText(tr("Closing once %1 has stopped: %2 s (close again to end at once)")
                                  .arg(runningCommand_, seconds));
    else if (stopPressed_)
        statusLabel_->setText(
            tr("Stopping %1 after the exchange under way: %2 s").arg(runningCommand_, seconds));
    else
        statusLabel_->setText(tr("Running %1: %2 s").arg(runningCommand_, seconds));
}

void MainWindow::Apply(std::vector<ui::PackedFaceEvent>& events) {
    using Kind = ui::FaceEventKind;
    for (auto& e : events) {
        const bool onPane = e.window == ui::FaceWindow::Custom || e.window == ui::FaceWindow::Eid;
        switch (e.kind) {
        case Kind::Log:
        case Kind::List: {
            LogListModel* list = e.window == ui::FaceWindow::Trace ? TraceView()->Model()
                                 : onPane                          ? Pane(e.window)->ListModel(e.id)
                                                                   : mainView_->ListModel(e.id);
            if (list)
                list->AppendPacked(e.text, e.lineEnds);
            break;
        }
        case Kind::Text:
            if (!onPane)
                mainView_->SetControlText(e.id, FromUtf8(e.text));
            else if (DialogView* pane = SlotOf(e.window).view)
                pane->SetControlText(e.id, FromUtf8(e.text));
            else
                SlotOf(e.window).textsSet[e.id] = FromUtf8(e.text);
            break;
        case Kind::Menu:
            SetMenuChecked(e.id, e.flag);
            break;
        case Kind::Shown:
            if (onPane && (e.flag || SlotOf(e.window).view))
                Pane(e.window)->setVisible(e.flag);
            break;
        }
    }
}

} // namespace ui::qt
