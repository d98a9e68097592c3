// The window's Stop button and frame trace over the real dialog, on the offscreen platform, with a scripted
// serial device on virtual time.
#include "app/PelkanTesterApp.h"
#include "qt/WindowFixture.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/LogView.h"
#include "ui/qt/MainWindow.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace testing_support;
using ui::qt::MainWindow;

// QtTest runs init before and cleanup after each private slot, so every test drives a window and a
// scripted device of its own.
class StopAndTraceQtTest : public QObject {
    Q_OBJECT

  private:
    using Fixture = WindowFixture;
    // Null outside a test. The helpers below read through it unchecked, so they may be called only
    // between init and cleanup.
    std::unique_ptr<Fixture> f;

    // On a timeout the macro records the failure and returns from this helper only; the calling
    // test carries on with its next line.
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 10000); }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(f->window.MainView()->Control(id)); }
    ui::qt::LogListModel* DebugList() { return f->window.MainView()->ListModel(ui::IdDebugList); }
    ui::qt::LogListModel* Trace() { return f->window.TraceView()->Model(); }
    QString StatusText() { return f->window.StatusText(); }

  private slots:
    void init() {
        f = std::make_unique<Fixture>();
        // Every request gets the GM check's healthy reply: enough for a pass and for a probe that answers.
        f->serial.OnRequest = [](const Bytes&) {
            // The trace test looks for the first five of these bytes in the reply line, so change
            // both together.
            return Bytes{0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x00};
        };
        f->window.Initialise();
        f->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->window));
    }
    void cleanup() { f.reset(); }

    // Follows one GM exchange from the trace pane into the saved log, then shows that switching
    // the trace off stops it growing.
    void traceFramesListsEachExchangeAndIsSavedWithTheLog() {
        QAction* trace = f->window.MenuAction(MainWindow::CmdTraceFrames);
        QVERIFY(trace);
        QVERIFY(!trace->isChecked());
        QVERIFY(!f->window.TraceDock()->isVisible());
        // Not a command of menu 130.
        for (const auto& top : f->app.MainMenu.Items())
            for (const auto& item : top.children)
                QVERIFY(item.command != MainWindow::CmdTraceFrames);

        // Taken before the dock opens, so that the comparison below shows that the dialog has not
        // moved inside the window.
        const QPoint dialogAt = f->window.MainView()->mapTo(&f->window, QPoint(0, 0));
        trace->trigger();
        QVERIFY(trace->isChecked());
        QTRY_VERIFY(f->window.TraceDock()->isVisible());
        QCOMPARE(f->window.MainView()->mapTo(&f->window, QPoint(0, 0)), dialogAt);
        // The layout settles through the event loop, hence the polling. The dialog must keep its
        // full height with the dock open.
        QTRY_VERIFY(f->window.centralWidget()->height() >= f->window.MainView()->height());

        f->window.MenuAction(ui::CmdSoftwareInformation)->trigger();
        WaitIdle();
        QTest::mouseClick(Button(ui::IdGm), Qt::LeftButton);
        WaitIdle();
        // The software information command ran first with the trace on, so a count of two also
        // shows that it added no frames.
        QTRY_COMPARE(Trace()->Count(), 2);
        QVERIFY(Trace()->Line(0).find("RS232  request  FF 02 05 68 6A 01 01 00 00 00 00 00 00 00 DB") !=
                std::string::npos);
        QVERIFY(Trace()->Line(1).find("RS232  reply    40 82 48 6B F1") != std::string::npos);
        QTRY_COMPARE(DebugList()->Count(), 13); // the software information lines only

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.log"));
        QString error;
        // Only the debug list is asked for, yet the frames follow it in the file, as the lines
        // checked below show.
        QVERIFY2(f->window.MainView()->WriteLog(ui::IdDebugList, path, error), qPrintable(error));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(saved.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Software Version: 6.8"));
        // Thirteen debug lines fill indexes 0 to 12, then come a blank line, the heading and two
        // frames. value() also gives an empty string past the end, so the heading at 14 is what
        // proves the blank line is there.
        QCOMPARE(lines.value(13), QString());
        QCOMPARE(lines.value(14), QStringLiteral("Frame trace"));
        QCOMPARE(lines.value(15), QString::fromStdString(Trace()->Line(0)));
        QCOMPARE(lines.value(16), QString::fromStdString(Trace()->Line(1)));

        // Off again: nothing more is traced.
        trace->trigger();
        QVERIFY(!trace->isChecked());
        QTest::mouseClick(Button(ui::IdGm), Qt::LeftButton);
        WaitIdle();
        // A second GM press with the trace off adds nothing, and the two earlier frames stay
        // listed.
        QCOMPARE(Trace()->Count(), 2);
    }

    void stopEndsALongTestAllAfterTheExchangeUnderWay() {
        // Real pacing, so the run is still going when Stop is pressed.
        std::atomic<int> requests{0};
        // The count is atomic, so it can be read from the test while a handler on another thread
        // adds to it.
        f->serial.OnRequest = [&requests](const Bytes&) {
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return Bytes{0x40, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        };
        QVERIFY(!f->window.StopButton()->isVisible());
        auto* repetitions = qobject_cast<QLineEdit*>(f->window.MainView()->Control(ui::IdRepetitions));
        // keyClicks types into the text already there, so the field is emptied first.
        repetitions->clear();
        // Even at one request a run, 100000 runs of at least 1 ms take 100 s. WaitIdle gives up
        // after 10 s, so a Stop that did nothing would fail the test.
        QTest::keyClicks(repetitions, QStringLiteral("100000"));
        QTest::mouseClick(Button(ui::IdTestAll), Qt::LeftButton);
        QTRY_VERIFY(f->window.StopButton()->isVisible());
        // Waiting for more than ten requests puts the click in the middle of the work, not before
        // the first exchange.
        QTRY_VERIFY(requests > 10);
        QTest::mouseClick(f->window.StopButton(), Qt::LeftButton);
        WaitIdle();
        QTRY_VERIFY(!f->window.StopButton()->isVisible());

        // The stop report is read from the end of the list, because the number of lines before it
        // depends on how far the run got. Seven lines are needed for count - 7 to be a valid row.
        QTRY_VERIFY(DebugList()->Count() >= 7);
        const int count = DebugList()->Count();
        QCOMPARE(DebugList()->Line(count - 7), std::string("Stopped by operator"));
        const QString ran = QString::fromStdString(DebugList()->Line(count - 6));
        QVERIFY2(ran.startsWith(QStringLiteral("Test All ran ")), qPrintable(ran));
        // Split at spaces, "Test All ran N" has N as field 3, counting from 0. toInt gives 0 for
        // anything that is not a number, which the next check rejects.
        const int started = ran.section(QLatin1Char(' '), 3, 3).toInt();
        QVERIFY(started >= 1 && started < 100000);
        const QString where = QString::fromStdString(DebugList()->Line(count - 1));
        QVERIFY2(where.startsWith(QStringLiteral("Run ")) &&
                     where.contains(QStringLiteral(" stopped before ")),
                 qPrintable(where));
        auto* progress = qobject_cast<QLabel*>(f->window.MainView()->Control(ui::IdTestAllProgress));
        QTRY_COMPARE(progress->text(), QStringLiteral("Stopped"));
        QVERIFY2(StatusText().startsWith(QStringLiteral("Test All: stopped after ")),
                 qPrintable(StatusText()));

        // A later command starts afresh: the stop does not carry over.
        f->serial.OnRequest = [](const Bytes&) {
            // The first handler holds a reference to the local counter; replacing it keeps the
            // requests of the next run away from it.
            return Bytes{0x40, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        };
        repetitions->clear();
        QTest::keyClicks(repetitions, QStringLiteral("2"));
        QTest::mouseClick(Button(ui::IdTestAll), Qt::LeftButton);
        WaitIdle();
        QTRY_COMPARE(progress->text(), QStringLiteral("Complete"));
        QVERIFY2(StatusText().startsWith(QStringLiteral("Test All: done in ")), qPrintable(StatusText()));
    }
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source and not in a header.
QTEST_MAIN(StopAndTraceQtTest)
#include "StopAndTraceQtTest.moc"
