// The Records pane in the Qt window, driven with key and mouse events as a keyboard-wedge scanner and an
// operator drive it: the View menu's item, Enter in the Unit field, a scanner's repeat, "Start Test All on
// scan" with the count typed in the main window, and a double-click on a run. The store and the settings live
// in a scratch folder; the clock the pane times scans with is the fixture's virtual one.
#include "app/PelkanTesterApp.h"
#include "records/Store.h"
#include "support/ScratchDir.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RecordsPane.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/LogView.h"
#include "ui/qt/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <thread>

using namespace testing_support;
using ui::qt::MainWindow;
using namespace std::chrono_literals;

namespace {

// Sends synthesised key and mouse events to a real main window, then reads back what the pane's
// labels, the history list and the debugging list show. Each test starts from the state init()
// leaves: a new window over an empty scratch folder, the pane shown and the Unit field holding the
// focus. Requests are answered by the serial script's OnRequest handler, and scan spacing changes
// when a test advances the virtual clock. Runs finish while the event loop turns, so their results
// are awaited with QTRY macros before the log is counted.
const Bytes ProbeAnswer{0x40, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Member order matters: each member uses the ones above it, and destruction goes in reverse. The
// window goes first, then the dialog and the application, while the serial script, the clock and
// the folder holding the store are still there.
struct RecordsWindow {
    testsupport::ScratchDir scratch;
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial,
                                        {{"XDG_DATA_HOME", (scratch / "data").string()},
                                         {"XDG_CONFIG_HOME", (scratch / "config").string()}})};
    CPelkanTesterDlg dlg{app};
    MainWindow window{dlg};
};

// Builds a finished run with one failing check, lasting three seconds from 09:00 UTC. The run id
// is fixed, so every record made here carries the same one; a test that needs two distinct runs in
// one store must change it.
records::RunRecord StoredRun(const std::string& serial) {
    records::RunRecord run;
    run.RunId = "00000000-0000-4000-8000-000000000001";
    run.UnitSerial = serial;
    run.Station = "bench-2";
    run.Operator = "alice";
    run.Command = "Test All";
    run.Start.Utc = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 9h;
    run.End.Utc = run.Start.Utc + 3s;
    run.Result = records::Outcome::Fail;
    run.FirstFailingCheck = "CAN";
    records::CheckRecord check;
    check.Name = "CAN";
    check.Verdict = records::Outcome::Fail;
    check.Reason = "wrong reply";
    check.Request = {0x01, 0x20};
    check.Reply = {0x40, 0x80};
    run.Checks.push_back(check);
    return run;
}

} // namespace

class RecordsPaneQtTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<RecordsWindow> f;

    ui::qt::DialogView* Pane() { return f->window.RecordsView(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(Pane()->Control(id)); }
    // The cast result is used unchecked, so the id must belong to a QLabel; another kind of
    // control would give a null pointer here.
    QString Label(int id) { return qobject_cast<QLabel*>(Pane()->Control(id))->text(); }
    // Sends the keys straight to the Unit field, wherever the focus is. It does not clear the
    // field first: a second scan replaces the first only because Enter leaves the text selected.
    void Scan(const QString& serial) {
        QLineEdit* unit = Edit(ui::IdRecordsUnit);
        QTest::keyClicks(unit, serial);
        QTest::keyClick(unit, Qt::Key_Return);
    }
    // Counts rows equal to the whole text, not rows containing it, so a line with anything before
    // or after the text is not counted.
    int LogLinesWith(const QString& text) {
        ui::qt::LogListModel* log = f->window.MainView()->ListModel(ui::IdDebugList);
        int found = 0;
        for (int row = 0; row < log->Count(); ++row)
            found += QString::fromStdString(log->Line(row)) == text ? 1 : 0;
        return found;
    }

  private slots:
    void init() {
        f = std::make_unique<RecordsWindow>();
        // Set before Initialise() so that whatever is asked from start-up on already has a reply.
        f->serial.OnRequest = [](const Bytes&) { return ProbeAnswer; };
        f->window.Initialise();
        f->window.show();
        f->window.activateWindow();
        // Qt gives a widget the keyboard focus only in an active window, so the focus check at the
        // end of init() depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
        QAction* item = f->window.MenuAction(ui::CmdRecordsPane);
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Records"));
        // The item toggles the pane: this first trigger shows it, and a second one in the same
        // test would hide it.
        item->trigger();
        QTRY_VERIFY(Pane()->isVisible());
        QVERIFY(item->isChecked());
        // Nothing here sets the focus; showing the pane must put it in the Unit field by itself.
        QTRY_VERIFY(Edit(ui::IdRecordsUnit)->hasFocus());
    }
    // Destroys the old window before the next init(). Assigning over it there would build the new
    // fixture while the old one was still alive.
    void cleanup() { f.reset(); }

    void enterTakesTheSerialAndTheNextScanReplacesIt() {
        Scan(QStringLiteral("PK-0001"));
        QCOMPARE(QString::fromStdString(f->window.Records().Unit()), QStringLiteral("PK-0001"));
        QCOMPARE(Label(ui::IdRecordsVerdict), QStringLiteral("PK-0001: not tested yet"));
        // The accepted serial stays selected, so the next label's first key overwrites it. Without
        // the selection the second scan would be added to the first, as in PK-0001PK-0002.
        QCOMPARE(Edit(ui::IdRecordsUnit)->selectedText(), QStringLiteral("PK-0001"));
        f->clock.Advance(3s);
        Scan(QStringLiteral("PK-0002"));
        QCOMPARE(Edit(ui::IdRecordsUnit)->text(), QStringLiteral("PK-0002"));
        QCOMPARE(QString::fromStdString(f->window.Records().Unit()), QStringLiteral("PK-0002"));
        QCOMPARE(LogLinesWith(QStringLiteral("Test All ran 1 tests.")),
                 0); // without the tick, nothing starts
    }

    // Covers both sides of the repeat limit for one serial. The second scan comes 1.5 s after the
    // first and keeps the verdict; the third comes 2 s after the second, 3.5 s after the first,
    // and clears it.
    void aRepeatedScanKeepsTheVerdictAndALaterOneIsANewUnit() {
        Scan(QStringLiteral("PK-0001"));
        records::RunRecord run = StoredRun("PK-0001");
        // StoredRun() describes a failure, so both the result and the first failing check have to
        // be changed to make a consistent pass.
        run.Result = records::Outcome::Pass;
        run.FirstFailingCheck.clear();
        // Hands the pane a written record directly, so this test needs neither a run over the
        // serial port nor a row in the store to get a verdict.
        f->window.Records().RecordWritten(run, records::WriteStatus::Stored, "Record saved");
        QCOMPARE(Label(ui::IdRecordsVerdict), QStringLiteral("PK-0001: PASS (Test All)"));
        f->clock.Advance(1500ms);
        Scan(QStringLiteral("PK-0001"));
        QCOMPARE(Label(ui::IdRecordsVerdict), QStringLiteral("PK-0001: PASS (Test All)"));
        f->clock.Advance(2s);
        Scan(QStringLiteral("PK-0001"));
        QCOMPARE(Label(ui::IdRecordsVerdict), QStringLiteral("PK-0001: not tested yet"));
    }

    void startOnScanRunsTestAllWithTheCountTyped() {
        QLineEdit* count = qobject_cast<QLineEdit*>(f->window.MainView()->Control(ui::IdRepetitions));
        // Selecting first makes the typed 2 replace the count already in the field instead of
        // being added to its digits.
        count->selectAll();
        QTest::keyClicks(count, QStringLiteral("2"));
        auto* tick = qobject_cast<QCheckBox*>(Pane()->Control(ui::IdRecordsStartOnScan));
        QVERIFY(tick);
        QCOMPARE(tick->text(), QStringLiteral("Start Test All on scan"));
        tick->setFocus();
        QTest::keyClick(tick, Qt::Key_Space);
        // Asks the pane's own state rather than the box, which shows that the key press got beyond
        // the widget.
        QVERIFY(f->window.Records().StartOnScan());

        Edit(ui::IdRecordsUnit)->setFocus();
        Scan(QStringLiteral("PK-0001"));
        // Turns the event loop until the run is over. It would also pass at once if no run had
        // started; the log count on the next line rules that out.
        QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 10000);
        QCOMPARE(LogLinesWith(QStringLiteral("Test All ran 2 tests.")), 1);
        QCOMPARE(QString::fromStdString(f->window.Records().Unit()), QStringLiteral("PK-0001"));
        // The interface answers every request with the probe's reply: the checks fail, and the record of
        // the run, written under the scanned serial, is the unit's verdict and the history's first line.
        QTRY_VERIFY(Label(ui::IdRecordsVerdict).startsWith(QStringLiteral("PK-0001: FAIL (Test All)")));
        // Two repetitions were asked for, yet the history gains a single line: one scan gives one
        // run, and one run gives one record.
        ui::qt::LogListModel* history = Pane()->ListView(ui::IdRecordsHistory)->Model();
        QCOMPARE(history->Count(), 1);
        // Searches for part of the line, since the text in front of the serial is not fixed by
        // this test. The line itself is printed if the search fails.
        QVERIFY2(history->Line(0).find("  PK-0001  Test All  FAIL") != std::string::npos,
                 history->Line(0).c_str());

        tick->setFocus();
        QTest::keyClick(tick, Qt::Key_Space);
        QVERIFY(!f->window.Records().StartOnScan());
        Edit(ui::IdRecordsUnit)->setFocus();
        Scan(QStringLiteral("PK-0002"));
        QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 10000);
        // The count is still 1 because the line from the first run remains in the log; a run
        // started by this scan would have made it 2.
        QCOMPARE(LogLinesWith(QStringLiteral("Test All ran 2 tests.")), 1);
        QCOMPARE(Label(ui::IdRecordsVerdict), QStringLiteral("PK-0002: not tested yet"));
    }

    void aDoubleClickOnARunShowsItsChecks() {
        {
            // The path has to be the one the window reads, below the folder given as
            // XDG_DATA_HOME. The enclosing block closes this store before the pane is asked for
            // its history.
            records::Store store(f->scratch / "data" / "pelkan-tester" / "records.sqlite3");
            // The serial contains a real escape byte followed by [2J, a terminal's clear-screen
            // sequence. The history and the details title must show that byte as the four visible
            // characters \x1B.
            QCOMPARE(store.Write(StoredRun("PK-0001\x1b[2J")).Status, records::WriteStatus::Stored);
        }
        // No unit has been scanned in this test, so the run is listed without its serial being in
        // the Unit field.
        QTest::mouseClick(Pane()->Control(ui::IdRecordsShowHistory), Qt::LeftButton);
        ui::qt::LogView* history = Pane()->ListView(ui::IdRecordsHistory);
        QCOMPARE(history->Model()->Count(), 1);
        QVERIFY(history->Model()->Line(0).find("PK-0001\\x1B[2J  Test All  FAIL  first fail: CAN") !=
                std::string::npos);
        // In a scrolling view the viewport receives the mouse events, so the double-click goes
        // there, at the middle of row 0.
        QTest::mouseDClick(history->viewport(), Qt::LeftButton, {}, history->RowRect(0).center());
        // The details window may not exist yet while this is retried, hence the null test before
        // isVisible().
        QTRY_VERIFY(f->window.RunDetails() && f->window.RunDetails()->isVisible());
        QVERIFY(
            f->window.RunDetails()->windowTitle().startsWith(QStringLiteral("Run of unit PK-0001\\x1B[2J")));
        ui::qt::LogListModel* lines = f->window.RunDetailsList()->Model();
        QStringList shown;
        for (int row = 0; row < lines->Count(); ++row)
            shown << QString::fromStdString(lines->Line(row));
        QVERIFY2(shown.contains(QStringLiteral("1. CAN: FAIL — wrong reply")), qPrintable(shown.join('\n')));
        // Bytes appear as two hex digits each, so the stored {0x01, 0x20} reads 01 20 with its
        // leading zeros kept.
        QVERIFY(shown.contains(QStringLiteral("    request 01 20")));
        QVERIFY(shown.contains(QStringLiteral("    reply   40 80")));
    }

    // A scanner types into whatever has the focus: after the Test All one label started (long enough for the
    // controls to grey and Stop to show), the next label must land in the Unit field again.
    void aScannerTypesIntoTheUnitFieldOneLabelAfterAnother() {
        // Replaces the immediate reply from init(). The sleep takes real time, which the virtual
        // clock does not shorten, so the run lasts long enough for the check on the Stop button to
        // see it.
        f->serial.OnRequest = [](const Bytes&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            return ProbeAnswer;
        };
        QLineEdit* count = qobject_cast<QLineEdit*>(f->window.MainView()->Control(ui::IdRepetitions));
        count->selectAll();
        QTest::keyClicks(count, QStringLiteral("1"));
        auto* tick = qobject_cast<QCheckBox*>(Pane()->Control(ui::IdRecordsStartOnScan));
        tick->setFocus();
        QTest::keyClick(tick, Qt::Key_Space);
        Edit(ui::IdRecordsUnit)->setFocus();
        // Unlike Scan(), this types into whichever widget has the focus, as a scanner does. A
        // focus left on another control would send the label there and fail the test.
        const auto scanIntoFocus = [this](const QString& label) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QTest::keyClicks(focused, label);
            QTest::keyClick(focused, Qt::Key_Return);
        };

        scanIntoFocus(QStringLiteral("PK-0101"));
        // Seeing Stop first proves that the run has begun; the wait for an idle window could
        // otherwise succeed before anything had started.
        QTRY_VERIFY(f->window.StopButton()->isVisible()); // greyed, with Stop offered
        QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 20000);
        QTRY_VERIFY(!f->window.StopButton()->isVisible());
        QCOMPARE(LogLinesWith(QStringLiteral("Test All ran 1 tests.")), 1);
        // The test has not touched the focus since the scan, so the window itself must have
        // returned it to the Unit field after the run.
        QVERIFY2(QApplication::focusWidget() == Edit(ui::IdRecordsUnit),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                             : "none");

        f->clock.Advance(3s);
        scanIntoFocus(QStringLiteral("PK-0102"));
        QCOMPARE(QString::fromStdString(f->window.Records().Unit()), QStringLiteral("PK-0102"));
        QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 20000);
        // Both runs log the same sentence, so 2 means one line from each label.
        QCOMPARE(LogLinesWith(QStringLiteral("Test All ran 1 tests.")), 2);
    }

    // Relies on init() having shown the pane: this trigger is the second one, so it hides the pane
    // and clears the tick.
    void theViewMenuHidesThePaneAgain() {
        QAction* item = f->window.MenuAction(ui::CmdRecordsPane);
        item->trigger();
        QTRY_VERIFY(!Pane()->isVisible());
        QVERIFY(!item->isChecked());
    }
};

QTEST_MAIN(RecordsPaneQtTest)
#include "RecordsPaneQtTest.moc"
