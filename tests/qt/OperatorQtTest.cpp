// The window as an operator works it, on the offscreen platform over the real dialog: where the focus goes
// after a command, when the window greys, what a cut-off line shows under the pointer, and what Esc or the
// close box does while a command runs.
#include "app/PelkanTesterApp.h"
#include "platform/Clock.h"
#include "qt/WindowFixture.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/CustomMsgDlg.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/LogView.h"
#include "ui/qt/MainWindow.h"

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace testing_support;
using ui::qt::MainWindow;

namespace {

// init() gives this to every request, and the GM check shows "Pass" for it.
const Bytes GmPass{0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x00};
const Bytes ProbeAnswer{0x40, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Counts how often a widget turns grey or back.
class EnabledChanges : public QObject {
  public:
    int count = 0;
    // Counts both directions, so a widget that greys and comes back adds two. It returns false so
    // that the widget still handles the change itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            ++count;
        return false;
    }
};

// Holds the device's replies until released; releases on the way out, so a failing test never leaves the
// worker waiting.
struct Gate {
    // Shut at first, so a handler waits unless the test opens it beforehand. It stays open until a
    // test shuts it again.
    std::atomic<bool> open{false};
    ~Gate() { open = true; }
    // Called from the thread that serves the device's requests, never from the test's own, since
    // the test has to go on to open it.
    void Wait() const {
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

} // namespace

// The tests ask where the focus is, which has an answer only in an active window, so Open() waits
// for activation and not just for the window to be shown. The device's replies decide how long a
// command lasts: a shut Gate holds one in the middle while the test looks at the window.
class OperatorQtTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<WindowFixture> f;

    QLabel* Label(int id) { return qobject_cast<QLabel*>(f->window.MainView()->Control(id)); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(f->window.MainView()->Control(id)); }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(f->window.MainView()->Control(id)); }
    ui::qt::LogListModel* DebugList() { return f->window.MainView()->ListModel(ui::IdDebugList); }
    ui::qt::LogView* DebugView() { return f->window.MainView()->ListView(ui::IdDebugList); }
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 10000); }
    // Also called by the test that replaces the fixture, as a new window has to be started and
    // activated again.
    void Open() {
        f->window.Initialise();
        f->window.show();
        f->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
    }
    // Selecting everything makes the first key replace the old text. The keys pass through the
    // edit as an operator's would, which setting the text would not do.
    void TypeInto(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

  private slots:
    void init() {
        f = std::make_unique<WindowFixture>();
        // A test that needs other replies puts in its own handler before it starts a command.
        f->serial.OnRequest = [](const Bytes&) { return GmPass; };
        Open();
    }
    void cleanup() { f.reset(); }

    void focusReturnsToTheControlThatStartedTheCommand() {
        // A held command outlasts the grey delay, so greying takes the focus away and it must come back.
        Gate gate;
        std::atomic<bool> hold{false};
        std::atomic<int> requests{0};
        f->serial.OnRequest = [&](const Bytes&) {
            // Counted before the wait, so a request that is being held is already in the number.
            ++requests;
            if (hold)
                gate.Wait();
            return GmPass;
        };
        const struct {
            const char* name;
            int button;
            bool held;
            std::function<void(QPushButton*)> press;
        } cases[] = {
            {"mouse click", ui::IdGm, false, [](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
            {"space", ui::IdFord, false, [](QPushButton* b) { QTest::keyClick(b, Qt::Key_Space); }},
            {"enter", ui::IdIso, false, [](QPushButton* b) { QTest::keyClick(b, Qt::Key_Return); }},
            {"mouse click, greyed meanwhile", ui::IdCan, true,
             [](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
            {"space, greyed meanwhile", ui::IdGm, true,
             [](QPushButton* b) { QTest::keyClick(b, Qt::Key_Space); }},
        };
        for (const auto& c : cases) {
            QPushButton* button = Button(c.button);
            button->setFocus();
            QTRY_VERIFY2(button->hasFocus(), c.name);
            hold = c.held;
            // Shut again for each held case, because the one before left it open. Both this and
            // the hold flag are set before the press, as the request may come at any moment after
            // it.
            gate.open = !c.held;
            // Compared afterwards to prove that the press really started a command; a button that
            // ignored it would keep the focus and pass.
            const int before = requests;
            c.press(button);
            if (c.held) {
                QTRY_VERIFY2(!button->isEnabled(), c.name);
                // A disabled widget cannot hold the focus, so having it again further down means
                // that it was given back.
                QVERIFY2(!button->hasFocus(), c.name);
                gate.open = true;
            }
            WaitIdle();
            QVERIFY2(requests > before, c.name);
            QTRY_VERIFY2(button->hasFocus(), c.name);
        }

        // So Space presses the same button again, and Tab goes on to the next control in template order.
        QPushButton* gm = Button(ui::IdGm);
        hold = false;
        const int before = requests;
        QTest::keyClick(gm, Qt::Key_Space);
        WaitIdle();
        QVERIFY(requests > before);
        QTest::keyClick(gm, Qt::Key_Tab);
        QTRY_VERIFY(Button(ui::IdFord)->hasFocus());
    }

    void aMenuCommandGivesTheFocusBackToWhereItWas() {
        Edit(ui::IdDestinationEdit)->setFocus();
        QTRY_VERIFY(Edit(ui::IdDestinationEdit)->hasFocus());
        // Triggered without opening the menu, so nothing but the command itself could take the
        // focus from the edit.
        f->window.MenuAction(ui::CmdSoftwareInformation)->trigger();
        WaitIdle();
        QTRY_COMPARE(DebugList()->Count(), 13);
        QVERIFY(Edit(ui::IdDestinationEdit)->hasFocus());
    }

    void inputIsOffAtOnceButTheWindowGreysOnlyLater() {
        Gate gate;
        std::atomic<int> fordRequests{0};
        f->serial.OnRequest = [&](const Bytes& request) {
            if (request[1] == 0x80)
                ++fordRequests;
            // Only the GM check is held. A Ford request would be counted and answered, so a click
            // that slipped through would show in the count.
            if (request[1] == 0x02)
                gate.Wait();
            return GmPass;
        };
        QTest::mouseClick(Button(ui::IdGm), Qt::LeftButton);
        // This and the checks below must not be changed to QTRY macros: those turn the event loop,
        // and the grey delay could run out while they wait.
        QVERIFY(f->window.Busy());
        // Not greyed yet: the grey delay cannot have run out before the event loop has turned.
        QVERIFY(Button(ui::IdGm)->isEnabled());
        QVERIFY(Button(ui::IdFord)->isEnabled());
        QVERIFY(Edit(ui::IdDestinationEdit)->isEnabled());
        QVERIFY(f->window.menuBar()->isEnabled());
        // ...but what the operator does meanwhile reaches nothing.
        QTest::mouseClick(Button(ui::IdFord), Qt::LeftButton);
        QTest::keyClicks(Edit(ui::IdDestinationEdit), QStringLiteral("12"));
        QCOMPARE(Edit(ui::IdDestinationEdit)->text(), QString());

        QTRY_VERIFY_WITH_TIMEOUT(!Button(ui::IdFord)->isEnabled(), 10000);
        QVERIFY(!Edit(ui::IdDestinationEdit)->isEnabled());
        QVERIFY(!f->window.menuBar()->isEnabled());
        QVERIFY2(!f->window.StopButton()->isVisible(), "a check cannot be stopped");
        gate.open = true;
        WaitIdle();
        QVERIFY(Button(ui::IdFord)->isEnabled());
        QVERIFY(f->window.menuBar()->isEnabled());
        // Looked at after the window is idle again, so a click that had been kept for later,
        // rather than dropped, would be found too.
        QCOMPARE(fordRequests.load(), 0);
        // The dialog's own copy of the text is checked as well as the edit, since typing is passed
        // on to it.
        QCOMPARE(f->dlg.Texts.GetWindowText(ui::IdDestinationEdit), std::string());
    }

    void aQuickCommandNeverGreysTheWindow() {
        EnabledChanges changes;
        Button(ui::IdGm)->installEventFilter(&changes);
        f->window.menuBar()->installEventFilter(&changes);
        for (int k = 0; k < 5; ++k) {
            QTest::mouseClick(Button(ui::IdGm), Qt::LeftButton);
            WaitIdle();
        }
        // Shows that the presses led to real checks; without it, a count of zero changes could
        // mean that no command ran.
        QTRY_COMPARE(Label(ui::IdGmResult)->text(), QStringLiteral("Pass"));
        QCOMPARE(changes.count, 0);
    }

    void aCutOffLineShowsWholeUnderThePointer() {
        const std::string longLine = "  No such device: /dev/ttyNOSUCH0";
        DebugList()->AppendLines({"INVALID_HANDLE_VALUE", longLine, "ok"});
        QApplication::processEvents();
        ui::qt::LogView* view = DebugView();
        QVERIFY2(view->fontMetrics().horizontalAdvance(QString::fromStdString(longLine)) >
                     view->viewport()->width(),
                 "the list is narrower than the line");
        // Gives the text of the tip at a row, or an empty string if none comes up. The event is
        // sent by hand, so there is no hover time to wait for.
        auto tipAt = [view](int row) {
            // A tip fades out a moment after it is hidden.
            QToolTip::hideText();
            // Without this wait the tip of the row asked before could still be visible and be
            // taken for the new one.
            if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
                return QStringLiteral("(an earlier tip stayed)");
            const QPoint at = view->RowRect(row).center();
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // Counted back from the end, so the three lines are found even if others stand before
        // them: with 5 lines in the list, the first of the three is row 2.
        const int first = DebugList()->Count() - 3;
        QCOMPARE(tipAt(first + 1), QString::fromStdString(longLine));
        QCOMPARE(tipAt(first + 2), QString()); // whole in sight: no tip
        // Scrolled to the right end, the short lines' beginnings are cut off instead.
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
        QCOMPARE(tipAt(first), QStringLiteral("INVALID_HANDLE_VALUE"));
        QToolTip::hideText();
    }

    void escDuringTestAllStopsItLogsTheSummaryThenCloses() {
        std::atomic<int> requests{0};
        f->serial.OnRequest = [&requests](const Bytes&) {
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ProbeAnswer;
        };
        // Too many runs to end by themselves: at three probes a run and at least 1 ms each, they
        // would take 300 seconds, far beyond the ten allowed below.
        TypeInto(Edit(ui::IdRepetitions), QStringLiteral("100000"));
        QTest::mouseClick(Button(ui::IdTestAll), Qt::LeftButton);
        // Esc has to arrive in the middle of the run, not before its first request.
        QTRY_VERIFY(requests > 30);
        QTest::keyClick(&f->window, Qt::Key_Escape);
        // The window waits for the run to end, then goes.
        QVERIFY(f->window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f->window.isVisible(), 10000);
        QVERIFY(!f->window.Busy());
        // Tells this ending from the forced one: the window went after the command was over.
        QVERIFY(!f->window.ClosedDuringCommand());

        const int count = DebugList()->Count();
        QVERIFY(count >= 7);
        QCOMPARE(DebugList()->Line(count - 7), std::string("Stopped by operator"));
        QVERIFY(DebugList()->Line(count - 6).starts_with("Test All ran "));
        QVERIFY(DebugList()->Line(count - 1).starts_with("Run "));
        QCOMPARE(Label(ui::IdTestAllProgress)->text(), QStringLiteral("Stopped"));
    }

    void closingAgainDuringACommandClosesAtOnce() {
        Gate gate;
        std::atomic<bool> secondRan{false};
        f->window.RunCommand(QStringLiteral("slow"), [&gate] { gate.Wait(); });
        f->window.RunCommand(QStringLiteral("queued"), [&secondRan] { secondRan = true; });
        // The first command must really be running, or the first close would have nothing to wait
        // for.
        QTRY_VERIFY(f->window.CommandRunning());

        // close() returns false when the window refuses it. The first try only asks the command to
        // end; the second, made while it still runs, is accepted.
        QVERIFY(!f->window.close());
        QVERIFY(f->window.isVisible());
        QVERIFY(f->window.close());
        QVERIFY(!f->window.isVisible());
        QVERIFY(f->window.ClosedDuringCommand());
        // The command has to be let go before the fixture is destroyed below.
        gate.open = true;
        QTRY_VERIFY(!f->window.CommandRunning());
        // Destroyed here and not left to cleanup(), so that a queued command has had its last
        // chance to run before the flag is read.
        f.reset();
        QVERIFY2(!secondRan, "a command queued behind the close is dropped");
    }

    void aLongCustomMessageDelayOffersStop() {
        // Sleeps that last, so the delay is still running when Stop is pressed.
        f.reset();
        f = std::make_unique<WindowFixture>(&platform::DefaultClock());
        std::atomic<int> requests{0};
        // The handler from init() went with the old fixture, so the new one needs its own.
        f->serial.OnRequest = [&requests](const Bytes&) {
            ++requests;
            return GmPass;
        };
        Open();
        f->window.MenuAction(ui::CmdCustomMessages)->trigger();
        WaitIdle();
        ui::qt::DialogView* pane = f->window.CustomView();
        QTRY_VERIFY(pane->isVisible());
        // A minute's delay, six times the longest wait here, so the test can pass only if Stop
        // cuts it short.
        TypeInto(qobject_cast<QLineEdit*>(pane->Control(ui::IdCustomDelay)), QStringLiteral("60000"));
        TypeInto(qobject_cast<QLineEdit*>(pane->Control(1017)), QStringLiteral("02"));
        QTest::mouseClick(qobject_cast<QPushButton*>(pane->Control(ui::IdSendMessage1)), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(f->window.StopButton()->isVisible(), 10000);
        QTest::mouseClick(f->window.StopButton(), Qt::LeftButton);
        WaitIdle();
        // Stopped during the delay that precedes the sending, so the device must not have been
        // asked anything.
        QCOMPARE(requests.load(), 0);
        ui::qt::LogListModel* received = pane->ListModel(1031);
        QTRY_COMPARE(received->Line(received->Count() - 1), std::string("No Message Sent"));
        QCOMPARE(DebugList()->Line(DebugList()->Count() - 1), std::string("Stopped by operator"));
        QVERIFY2(f->window.StatusText().startsWith(QStringLiteral("Send Message: stopped after ")),
                 qPrintable(f->window.StatusText()));
        QVERIFY(!f->window.StopButton()->isVisible());
    }
};

// QTEST_MAIN picks no platform itself, so the one named in the environment is used.
QTEST_MAIN(OperatorQtTest)
#include "OperatorQtTest.moc"
