// The Qt window over the real dialog, on the offscreen platform, with a scripted serial device on virtual
// time.
#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

using namespace testing_support;
using qtview::MainWindow;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    std::atomic<int> paints{0};
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class MainWindowQtTest : public QObject {
    Q_OBJECT

  private:
    struct Fixture {
        platform::VirtualClock clock;
        ScriptedSerial serial{clock};
        CPelkanTesterApp app{ScriptedSystem(clock, serial)};
        CPelkanTesterDlg dlg{app};
        MainWindow window{dlg};
    };
    std::unique_ptr<Fixture> f;

    QString LabelText(int id) { return qobject_cast<QLabel*>(f->window.MainView()->Control(id))->text(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(f->window.MainView()->Control(id)); }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(f->window.MainView()->Control(id)); }
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 10000); }
    void Choose(int command) {
        QAction* action = f->window.MenuAction(command);
        QVERIFY(action);
        action->trigger();
        WaitIdle();
    }
    std::set<QString> CheckedItems() {
        std::set<QString> checked;
        for (QAction* action : f->window.findChildren<QAction*>()) {
            if (action->isChecked())
                checked.insert(action->text().section(QLatin1Char('\t'), 0, 0));
        }
        return checked;
    }

  private slots:
    void init() {
        f = std::make_unique<Fixture>();
        f->window.Initialise();
        f->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->window));
        QTRY_COMPARE(LabelText(ui::IdDestinationShown), QStringLiteral("FF"));
    }
    void cleanup() { f.reset(); }

    void startsAsTheDialogSays() {
        QCOMPARE(f->window.windowTitle(), QStringLiteral("Quellmark Tester Beta 6.8"));
        QCOMPARE(CheckedItems(),
                 (std::set<QString>{QStringLiteral("RS232"), QStringLiteral("Automatic Renumeration"),
                                    QStringLiteral("19200 baud"), QStringLiteral("COM1")}));
        QCOMPARE(Edit(ui::IdRepetitions)->text(), QStringLiteral("1"));
        QVERIFY(!f->window.CustomView()->isVisible());
        QVERIFY(!f->window.EidSidView()->isVisible());
        QCOMPARE(f->window.MainView()->ListModel(ui::IdDebugList)->Count(), 0);
        // COM items name the device they open.
        QVERIFY(f->window.MenuAction(32799)->text().contains(QStringLiteral("/dev/ttyS0")));
        QVERIFY(!f->window.windowIcon().pixmap(32, 32).isNull());
    }

    void viewItemsShowThePanesAtTheirPlaces() {
        const auto& m = f->window.Metrics();
        Choose(ui::CmdCustomMessages);
        QTRY_VERIFY(f->window.CustomView()->isVisible());
        QCOMPARE(f->window.CustomView()->pos(), QPoint(m.X(0), m.Y(224)));
        QVERIFY(!f->window.EidSidView()->isVisible());
        QVERIFY(f->window.MenuAction(ui::CmdCustomMessages)->isChecked());
        QVERIFY(!f->window.MenuAction(ui::CmdEidSidMessages)->isChecked());

        Choose(ui::CmdEidSidMessages);
        QTRY_VERIFY(f->window.EidSidView()->isVisible());
        QCOMPARE(f->window.EidSidView()->pos(), QPoint(m.X(240), m.Y(0)));
        QVERIFY(f->window.MenuAction(ui::CmdEidSidMessages)->isChecked());

        Choose(ui::CmdCustomMessages);
        QTRY_VERIFY(!f->window.CustomView()->isVisible());
        QVERIFY(f->window.EidSidView()->isVisible());
        QVERIFY(!f->window.MenuAction(ui::CmdCustomMessages)->isChecked());
        QVERIFY(f->window.MenuAction(ui::CmdEidSidMessages)->isChecked());
    }

    void menuMarksFollowTheModelNotQt() {
        // Choosing the checked baud item again keeps its mark; choosing another moves it.
        Choose(32796);
        QVERIFY(f->window.MenuAction(32796)->isChecked());
        Choose(32795);
        QTRY_VERIFY(f->window.MenuAction(32795)->isChecked());
        QVERIFY(!f->window.MenuAction(32796)->isChecked());
        Choose(ui::CmdSoftwareInformation); // never checked, whatever Qt would do with a click
        QVERIFY(!f->window.MenuAction(ui::CmdSoftwareInformation)->isChecked());
    }

    void typingThenSetDestinationAddress() {
        const struct {
            const char* typed;
            int address;
        } cases[] = {{"1ff", 0xFF}, {"7", 0x07}};
        for (const auto& c : cases) {
            Edit(ui::IdDestinationEdit)->clear();
            QTest::keyClicks(Edit(ui::IdDestinationEdit), QString::fromLatin1(c.typed));
            QTest::mouseClick(Button(ui::IdSetDestination), Qt::LeftButton);
            WaitIdle();
            QTRY_COMPARE(LabelText(ui::IdDestinationShown), QString::fromLatin1(c.typed));
            QCOMPARE(int(f->app.DestinationAddress), c.address);
        }
    }

    void programTextsAreNotTakenForTyping() {
        QSignalSpy typed(f->window.MainView(), &qtview::DialogView::Typed);
        f->window.RunCommand(QStringLiteral("set"),
                             [this] { f->dlg.Texts.SetWindowText(ui::IdRepetitions, "5"); });
        WaitIdle();
        QTRY_COMPARE(Edit(ui::IdRepetitions)->text(), QStringLiteral("5"));
        QCOMPARE(typed.count(), 0);
    }

    void debuggingListKeepsTheNewestLineInSight() {
        f->window.RunCommand(QStringLiteral("log"), [this] {
            for (int k = 0; k < 500; ++k)
                f->app.LogLine("line " + std::to_string(k));
        });
        WaitIdle();
        auto* model = f->window.MainView()->ListModel(ui::IdDebugList);
        QTRY_COMPARE(model->Count(), 500);
        QCOMPARE(model->Line(499), std::string("line 499"));
        QListView* view = f->window.MainView()->ListView(ui::IdDebugList);
        QTRY_VERIFY(view->viewport()->rect().intersects(view->visualRect(model->index(499))));
        QVERIFY(!view->selectionModel()->hasSelection());
    }

    void enterDoesNotCloseAndEscDoes() {
        for (int id : {ui::IdDestinationEdit, ui::IdRepetitions}) {
            Edit(id)->setFocus();
            QTest::keyClick(Edit(id), Qt::Key_Return);
            QTest::keyClick(Edit(id), Qt::Key_Enter);
        }
        f->window.MainView()->ListView(ui::IdDebugList)->setFocus();
        QTest::keyClick(f->window.MainView()->ListView(ui::IdDebugList), Qt::Key_Return);
        Button(ui::IdGm)->setFocus();
        QTest::keyClick(Button(ui::IdGm), Qt::Key_Return);
        WaitIdle();
        QVERIFY(f->window.isVisible());

        QTest::keyClick(Edit(ui::IdDestinationEdit), Qt::Key_Escape);
        QTRY_VERIFY(!f->window.isVisible());
    }

    void closingDoesNotWaitForARunningCommand() {
        std::atomic<bool> release{false};
        std::atomic<bool> secondRan{false};
        f->window.RunCommand(QStringLiteral("slow"), [&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        f->window.RunCommand(QStringLiteral("queued"), [&secondRan] { secondRan = true; });
        QTRY_VERIFY(f->window.ClosedDuringCommand() || f->window.Runner().Running());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(f->window.close());
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(!f->window.isVisible());
        QVERIFY(f->window.ClosedDuringCommand());
        release = true;
        QTRY_VERIFY(!f->window.Runner().Running());
        f.reset();
        QVERIFY2(!secondRan, "a command queued behind the close is dropped");
    }

    void slowCommandKeepsTheWindowAlive() {
        std::atomic<bool> release{false};
        f->window.RunCommand(QStringLiteral("slow"), [this, &release] {
            f->dlg.Texts.SetWindowText(ui::IdTestAllProgress, "Running Test# 1");
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QVERIFY(f->window.Busy());
        QVERIFY(!Button(ui::IdGm)->isEnabled());
        QVERIFY(!Edit(ui::IdDestinationEdit)->isEnabled());
        QVERIFY(!f->window.menuBar()->isEnabled());

        bool fired = false;
        QTimer::singleShot(20, [&fired] { fired = true; });
        QTRY_VERIFY(fired);
        PaintCounter counter;
        QWidget* label = f->window.MainView()->Control(ui::IdGmResult);
        label->installEventFilter(&counter);
        label->update();
        QTRY_VERIFY(counter.paints > 0);
        label->removeEventFilter(&counter);
        // What the command shows appears while it still runs.
        QTRY_COMPARE(LabelText(ui::IdTestAllProgress), QStringLiteral("Running Test# 1"));
        QVERIFY(f->window.Busy());

        release = true;
        WaitIdle();
        QVERIFY(Button(ui::IdGm)->isEnabled());
        QVERIFY(f->window.menuBar()->isEnabled());
    }

    void commandsRunOneAtATimeInOrder() {
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::vector<int> order;
        for (int k = 0; k < 4; ++k) {
            f->window.RunCommand(QStringLiteral("step"), [&, k] {
                if (++inside > 1)
                    ++overlaps;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                order.push_back(k);
                --inside;
            });
        }
        WaitIdle();
        QCOMPARE(overlaps.load(), 0);
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3}));
    }

    void resizingMovesNothing() {
        QPoint before = Button(ui::IdCan)->pos();
        QSize size = f->window.size();
        f->window.resize(size.width() / 2, size.height() / 2);
        QTRY_COMPARE(f->window.size(), QSize(size.width() / 2, size.height() / 2));
        QCOMPARE(Button(ui::IdCan)->pos(), before);
        f->window.resize(size.width() * 2, size.height() * 2);
        QCOMPARE(Button(ui::IdCan)->pos(), before);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainWindowQtTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowQtTest.moc"
