#include "ui/qt/MainWindow.h"

#include "app/PelkanTesterApp.h"
#include "app/SerialMenu.h"
#include "ui/Commands.h"
#include "ui/FaceEvents.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RecordsPane.h"
#include "ui/RecordsStoreSource.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/GuiQueue.h"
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
#include <QLineEdit>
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
    connect(stopButton_, &QPushButton::clicked, this, [this] { controller_->PressStop(); });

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
    gui_ = new GuiQueue(this);
    connect(&statusTimer_, &QTimer::timeout, this,
            [this] { controller_->TimerFired(ui::FaceTimer::Status); });
    greyTimer_.setSingleShot(true);
    connect(&greyTimer_, &QTimer::timeout, this, [this] { controller_->TimerFired(ui::FaceTimer::Grey); });
    controller_ = std::make_unique<ui::FaceController>(dlg_, static_cast<ui::Face&>(*this));
    MakeRecordsPane();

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
    pane.view->SetInputEnabled(!controller_->Greyed());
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
    // First, while everything it shows on still exists: it stops the worker and unhooks the models.
    controller_.reset();
    records_->SetListener({});
}

void MainWindow::Initialise() {
    HookModels();
    dlg_.OnInitDialog();
    records_->OnInitDialog();
    BuildMenus();
    resize(mainView_->width(),
           mainView_->height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void MainWindow::RunCommand(const QString& name, std::function<void()> work) {
    controller_->Run(name.toStdString(), std::move(work));
}

void MainWindow::RunOperatorCommand(const QString& name, bool stoppable, std::function<void()> work) {
    controller_->Run(name.toStdString(), std::move(work), stoppable);
}

void MainWindow::Post(std::function<void()> work) {
    gui_->Post(std::move(work));
}

QTimer& MainWindow::TimerOf(ui::FaceTimer timer) {
    return timer == ui::FaceTimer::Grey ? greyTimer_ : statusTimer_;
}

void MainWindow::StartTimer(ui::FaceTimer timer, std::chrono::milliseconds interval) {
    TimerOf(timer).start(interval);
}

void MainWindow::StopTimer(ui::FaceTimer timer) {
    TimerOf(timer).stop();
}

void MainWindow::BlockInput(bool blocked) {
    if (blocked)
        focusOwner_ = focusWidget();
    blocker_->SetBlocking(blocked);
}

void MainWindow::Grey(bool greyed) {
    SetInputEnabled(!greyed);
    if (greyed) {
        focusAfterGrey_ = focusWidget();
        return;
    }
    // Greying took the focus from the control that had it; give it back unless the operator has put it
    // somewhere meanwhile.
    if (focusOwner_ && focusOwner_->isEnabled() && focusWidget() == focusAfterGrey_)
        focusOwner_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::ShowStop(bool shown, bool enabled) {
    stopButton_->setVisible(shown);
    stopButton_->setEnabled(enabled);
}

void MainWindow::ShowStatus(const std::string& text) {
    statusLabel_->setText(FromUtf8(text));
}

void MainWindow::FlushEvents() {
    bridge_->FlushNow();
}

void MainWindow::CloseNow() {
    // Not from inside whatever reported the end: a close may be under way there.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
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
    // During a command the window waits for it to stop (see ui::FaceController::Close).
    if (controller_->Close())
        event->accept();
    else
        event->ignore();
}

QString MainWindow::StatusText() const {
    return statusLabel_->text();
}

bool MainWindow::ClosedDuringCommand() const {
    return controller_->ClosedDuringCommand();
}

void MainWindow::HookModels() {
    // The views keep the lists' lines; the dialogs' lists need not keep them twice.
    dlg_.App().DebugList.KeepNoLines();
    dlg_.CustomMsgPane.ReceivedList.KeepNoLines();
    ModelBridge* bridge = bridge_;
    controller_->Hook([bridge](const ui::FaceEvent& event) { bridge->Post(event); });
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
                if (int port = app::ComPortOfCommand(command); port != 0) {
                    // Where COMn leads on this machine, beside its name and in the status bar.
                    QString path = QString::fromStdString(dlg_.App().ComPortPath(port));
                    text += QLatin1Char('\t') + path;
                }
                QAction* action = menu->addAction(text);
                if (int port = app::ComPortOfCommand(command); port != 0)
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
    AddRecordsItem();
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
    trace->setChecked(controller_->Tracing());
    menuActions_[CmdTraceFrames] = trace;
    // Not a command of the dialog: it runs here, while no command runs (the menu is off meanwhile).
    connect(trace, &QAction::toggled, this, [this](bool on) { SetTracing(on); });
    menuActions_[CmdSerialDevices] = AddSerialDevicesItem(*extra, *this, dlg_.App());
}

void MainWindow::SetTracing(bool on) {
    controller_->SetTracing(on);
    if (!on)
        return;
    if (!TraceDock()->isVisible()) {
        traceDock_->show();
        // The dialog keeps its room: the window grows by the dock instead.
        if (dockWidgetArea(traceDock_) == Qt::BottomDockWidgetArea && !traceDock_->isFloating())
            resize(width(), height() + std::max(TraceDockHeight, traceDock_->sizeHint().height()) +
                                style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this));
    }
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
    if (recordsView_) {
        recordsView_->SetInputEnabled(enabled);
        // Greying drops the Unit field's selection: the next scan must replace the serial, not add to it.
        if (auto* unit = qobject_cast<QLineEdit*>(recordsView_->Control(ui::IdRecordsUnit)); unit && enabled)
            unit->selectAll();
    }
    menuBar()->setEnabled(enabled);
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
