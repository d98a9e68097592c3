// Renders the window as an operator sees it at work into a PNG, for docs/window.png: the real program's
// start-up (COM1 as PELKAN_COM1 says, normally the simulator), both panes shown, a Test All of three runs and
// one custom message. With --records, for docs/records-pane.png: the Records pane over a store of a few
// sample runs made here (in the store the environment names: scripts/screenshot points it at a scratch
// folder), after a unit scanned with "Start Test All on scan" ticked. Fails, with a reason on stderr, when a
// step does not finish or the picture is not the window's. scripts/screenshot runs it under a virtual X
// server. Usage: pelkan_window_shot [--records] OUT.png
#include "records/Store.h"
#include "records/StoreLocation.h"
#include "ui/Commands.h"
#include "ui/CustomMsgDlg.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RecordsPane.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/WindowProgram.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <string>

namespace {

// The GM check's request, sent by hand.
const char* const CustomRow[] = {"FF", "02", "05", "68", "6A", "01", "01"};

bool Fail(const char* why) {
    std::fprintf(stderr, "pelkan_window_shot: %s\n", why);
    return false;
}

bool WaitIdle(ui::qt::MainWindow& window) {
    QDeadlineTimer deadline(30000);
    while (window.Busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let the last changes reach the screen.
    QTest::qWait(100);
    return !window.Busy();
}

void Type(QWidget* edit, const char* text) {
    auto* line = qobject_cast<QLineEdit*>(edit);
    line->selectAll();
    QTest::keyClicks(line, QString::fromLatin1(text));
}

bool Save(ui::qt::MainWindow& window, const QString& path) {
    const QImage shot = window.grab().toImage();
    if (shot.size() != window.size())
        return Fail("the picture is not the window's size");
    if (window.width() < window.MainView()->width() || window.height() < window.MainView()->height())
        return Fail("the window is smaller than its dialog");
    if (!shot.save(path, "PNG"))
        return Fail("the picture cannot be written");
    std::printf("size %dx%d\n", shot.width(), shot.height());
    return true;
}

// A morning's runs on the line, made up for the picture: four units, one of them failed first and passed on
// its retest.
bool SeedStore() {
    using namespace std::chrono_literals;
    const records::StoreChoice choice = records::ChooseStorePath("", records::SystemStoreEnvironment());
    if (!choice.Path || !records::MakeStoreFolder(*choice.Path).empty())
        return Fail("there is no place for the store");
    records::Store store(*choice.Path);
    const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    struct Sample {
        const char* unit;
        records::Outcome result;
        const char* firstFail;
        std::chrono::minutes ago;
    } samples[] = {
        {"PK-0038", records::Outcome::Pass, "", 52min}, {"PK-0039", records::Outcome::Fail, "CAN", 41min},
        {"PK-0040", records::Outcome::Pass, "", 33min}, {"PK-0039", records::Outcome::Pass, "", 20min},
        {"PK-0041", records::Outcome::Pass, "", 9min},
    };
    for (const Sample& sample : samples) {
        records::RunRecord run;
        run.RunId = records::NewRunId();
        run.UnitSerial = sample.unit;
        run.Station = "bench-2";
        run.Operator = "alice";
        run.Command = "Test All";
        run.Start.Utc = now - sample.ago;
        run.End.Utc = run.Start.Utc + 14s;
        run.Result = sample.result;
        run.FirstFailingCheck = sample.firstFail;
        if (store.Write(run).Status != records::WriteStatus::Stored)
            return Fail("a sample run could not be stored");
    }
    return true;
}

bool ShootRecords(ui::qt::MainWindow& window, const QString& path) {
    if (!QTest::qWaitForWindowExposed(&window))
        return Fail("the window never showed");
    if (!SeedStore())
        return false;
    window.MenuAction(ui::CmdRecordsPane)->trigger();
    ui::qt::DialogView* pane = window.RecordsView();
    if (!pane->isVisible())
        return Fail("the Records pane is not shown");
    for (const auto& [id, text] :
         {std::pair{ui::IdRecordsOperator, "alice"}, std::pair{ui::IdRecordsStation, "bench-2"}}) {
        Type(pane->Control(id), text);
        QTest::keyClick(pane->Control(id), Qt::Key_Return);
    }
    Type(window.MainView()->Control(ui::IdRepetitions), "2");
    qobject_cast<QCheckBox*>(pane->Control(ui::IdRecordsStartOnScan))->click();
    // As a scanner does: the serial, then Enter.
    Type(pane->Control(ui::IdRecordsUnit), "PK-0042");
    QTest::keyClick(pane->Control(ui::IdRecordsUnit), Qt::Key_Return);
    if (!WaitIdle(window))
        return Fail("Test All did not finish");
    return Save(window, path);
}

bool Shoot(ui::qt::MainWindow& window, const QString& path) {
    if (!QTest::qWaitForWindowExposed(&window))
        return Fail("the window never showed");
    // One command at a time, as the operator gives them: the window takes no input while one runs.
    for (int item : {ui::CmdCustomMessages, ui::CmdEidSidMessages}) {
        window.MenuAction(item)->trigger();
        if (!WaitIdle(window))
            return Fail("showing a pane did not finish");
    }
    if (!window.CustomView()->isVisible() || !window.EidSidView()->isVisible())
        return Fail("a pane is not shown");

    ui::qt::DialogView* main = window.MainView();
    Type(main->Control(ui::IdRepetitions), "3");
    QTest::mouseClick(qobject_cast<QPushButton*>(main->Control(ui::IdTestAll)), Qt::LeftButton);
    if (!WaitIdle(window))
        return Fail("Test All did not finish");

    ui::qt::DialogView* custom = window.CustomView();
    for (std::size_t k = 0; k < std::size(CustomRow); ++k)
        Type(custom->Control(ui::CustomRowEdits[0][k]), CustomRow[k]);
    QTest::mouseClick(qobject_cast<QPushButton*>(custom->Control(ui::IdSendMessage1)), Qt::LeftButton);
    if (!WaitIdle(window))
        return Fail("the custom message did not finish");

    return Save(window, path);
}

} // namespace

int main(int argc, char** argv) {
    const bool records = argc > 1 && std::string(argv[1]) == "--records";
    if (argc < (records ? 3 : 2)) {
        std::fprintf(stderr, "usage: %s [--records] OUT.png\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[records ? 2 : 1]);
    bool shot = false;
    ui::qt::RunWindowProgram(argc, argv, [&](ui::qt::MainWindow& window, CPelkanTesterDlg&) {
        QTimer::singleShot(0, &window, [&] {
            shot = records ? ShootRecords(window, path) : Shoot(window, path);
            window.close();
        });
    });
    return shot ? 0 : 1;
}
