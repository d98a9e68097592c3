// The Records pane in the Qt window: the View menu's item, the pane's view from template 140, the scanner's
// Enter, and the list of a run's checks a double-click opens. The pane's input is the operator's but no
// command of the dialog: it runs here on the GUI thread, while no command runs (input is off meanwhile).
#include "app/PelkanTesterApp.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RecordsPane.h"
#include "ui/RecordsStoreSource.h"
#include "ui/RunRecorder.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/InputBlocker.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/LogView.h"
#include "ui/qt/MainWindow.h"

#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

namespace ui::qt {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Selects the whole serial whenever the Unit field takes the focus, however it came: the next label a scanner
// types replaces it rather than joining it.
class SelectOnFocus final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || event->type() != QEvent::FocusIn)
            return false;
        // A click places the cursor after the focus has come: select once it has.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        else
            edit->selectAll();
        return false;
    }
};

} // namespace

void MainWindow::MakeRecordsPane() {
    const platform::System& system = dlg_.App().System();
    // The pane names the unit, the operator and the station of the records this window's commands leave.
    ui::RunRecorder& recorder = controller_->Recorder();
    recordsSource_ =
        DefaultStoreRecordsSource(system.getEnv, recorder.Station(),
                                  {[&recorder](const std::string& serial) { recorder.SetUnitSerial(serial); },
                                   [&recorder](const std::string& name) { recorder.SetOperator(name); },
                                   [&recorder](const std::string& name) { recorder.SetStation(name); }});
    // As the Test All button would: the count is what the main window's field holds.
    records_ = std::make_unique<ui::RecordsPane>(*recordsSource_, controller_->RecordsPaneEnvironment([this] {
        RunOperatorCommand(mainView_->ControlName(ui::IdTestAll),
                           CPelkanTesterDlg::IsStoppable(ui::IdTestAll),
                           [this] { dlg_.OnCommand(ui::IdTestAll); });
    }));
    records_->Texts.SetListener([this](int id, const std::string& text) {
        if (recordsView_)
            recordsView_->SetControlText(id, FromUtf8(text));
    });
    records_->SetListener([this](const ui::RecordsPaneEvent& event) { ShowRecordsEvent(event); });
    controller_->FeedRecordsPane(*records_);
}

DialogView* MainWindow::RecordsView() {
    if (recordsView_)
        return recordsView_;
    const ui::DialogTemplate& dialog = ui::RecordsTemplate();
    recordsView_ = new DialogView(dialog, metrics_, mainView_);
    recordsView_->move(metrics_.X(dialog.x), metrics_.Y(dialog.y));
    recordsView_->hide();
    for (QWidget* input : recordsView_->Inputs())
        blocker_->Watch(input);
    for (int id : {ui::IdRecordsUnit, ui::IdRecordsOperator, ui::IdRecordsStation, ui::IdRecordsCounters,
                   ui::IdRecordsVerdict, ui::IdRecordsMismatch, ui::IdRecordsStoreStatus, ui::IdRecordsFilter,
                   ui::IdRecordsServer, ui::IdRecordsServerStatus})
        recordsView_->SetControlText(id, FromUtf8(records_->Texts.GetWindowText(id)));
    recordsView_->SetChecked(ui::IdRecordsStartOnScan, records_->StartOnScan());
    recordsView_->SetInputEnabled(!controller_->Greyed());
    QWidget* unit = recordsView_->Control(ui::IdRecordsUnit);
    unit->installEventFilter(new SelectOnFocus(unit));

    connect(recordsView_, &DialogView::Typed, this, [this](int id, const QString& text) {
        if (!Busy())
            records_->Texts.TypeText(id, text.toStdString());
    });
    connect(recordsView_, &DialogView::Entered, this, [this](int id) {
        if (Busy())
            return;
        switch (id) {
        case ui::IdRecordsUnit:
            records_->UnitEntered();
            // A scanner types into whatever the field holds: the next label replaces this one.
            if (auto* edit = qobject_cast<QLineEdit*>(recordsView_->Control(id)))
                edit->selectAll();
            break;
        case ui::IdRecordsOperator:
            records_->OperatorEntered();
            break;
        case ui::IdRecordsStation:
            records_->StationEntered();
            break;
        case ui::IdRecordsFilter:
            records_->ShowHistory();
            break;
        case ui::IdRecordsServer:
            records_->ServerEntered();
            break;
        }
    });
    connect(recordsView_, &DialogView::Clicked, this, [this](int id) {
        if (id == ui::IdRecordsShowHistory && !Busy())
            records_->ShowHistory();
        else if (id == ui::IdRecordsSetServer && !Busy())
            records_->ServerEntered();
    });
    connect(recordsView_, &DialogView::Toggled, this, [this](int id, bool ticked) {
        if (id == ui::IdRecordsStartOnScan)
            records_->SetStartOnScan(ticked);
    });
    connect(recordsView_, &DialogView::Activated, this, [this](int, int row) { records_->RunChosen(row); });
    return recordsView_;
}

void MainWindow::AddRecordsItem() {
    // After the two panes' items, in the menu that holds them.
    QAction* after = MenuAction(ui::CmdEidSidMessages);
    QMenu* view = after ? qobject_cast<QMenu*>(after->parent()) : nullptr;
    if (!view)
        return;
    QAction* item = view->addAction(tr("Records"));
    menuActions_[ui::CmdRecordsPane] = item;
    SetMenuChecked(ui::CmdRecordsPane, records_->Shown());
    connect(item, &QAction::triggered, this, [this] {
        SetMenuChecked(ui::CmdRecordsPane, records_->Shown());
        if (!blocker_->Blocking())
            records_->ToggleShown();
    });
}

void MainWindow::ShowRecordsEvent(const ui::RecordsPaneEvent& event) {
    using Kind = ui::RecordsPaneEvent::Kind;
    switch (event.kind) {
    case Kind::History: {
        LogView* list = RecordsView()->ListView(ui::IdRecordsHistory);
        list->Model()->Clear();
        list->Model()->AppendLines(event.lines);
        list->ScrollToRow(0); // newest first: the top is what matters
        break;
    }
    case Kind::Shown:
        RecordsView()->setVisible(event.flag);
        SetMenuChecked(ui::CmdRecordsPane, event.flag);
        if (event.flag)
            recordsView_->Control(ui::IdRecordsUnit)->setFocus(Qt::OtherFocusReason);
        break;
    case Kind::StartCheck:
        if (recordsView_)
            recordsView_->SetChecked(ui::IdRecordsStartOnScan, event.flag);
        break;
    case Kind::Details: {
        if (!runDetails_) {
            runDetails_ = new QDialog(this);
            runDetails_->setObjectName(QStringLiteral("runDetails"));
            auto* layout = new QVBoxLayout(runDetails_);
            runDetailsList_ = new LogView(runDetails_);
            layout->addWidget(runDetailsList_);
            runDetails_->resize(metrics_.X(360), metrics_.Y(180));
        }
        runDetails_->setWindowTitle(FromUtf8(event.text));
        runDetailsList_->Model()->Clear();
        runDetailsList_->Model()->AppendLines(event.lines);
        runDetailsList_->ScrollToRow(0);
        runDetails_->show();
        runDetails_->raise();
        break;
    }
    }
}

} // namespace ui::qt
