// The Qt window over the real dialog, on the offscreen platform, with a scripted serial device on virtual
// time.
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
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;
using ui::qt::MainWindow;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    // Starts at zero for each counter made, so a test that installs a new one counts only the
    // paints that come after.
    std::atomic<int> paints{0};
    // Runs ahead of the widget's own handler, and only while it is installed on the widget with
    // installEventFilter().
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the watched widget still paints itself; true would swallow
        // the paint and leave the widget stale.
        return false;
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each private slot, so every test has a window of its
// own and none depends on another's leftovers. A command runs beside the GUI thread: a test starts
// one with a click, a menu action or RunCommand(), lets WaitIdle() turn the event loop until it is
// over, and then compares what is shown, with a QTRY macro where the display may still be catching
// up.
class MainWindowQtTest : public QObject {
    Q_OBJECT

  private:
    using Fixture = WindowFixture;
    // Owns the window and the dialog. Controls, models and views fetched from it are gone after
    // cleanup(), so the tests fetch them anew and keep them in locals.
    std::unique_ptr<Fixture> f;

    // The id must name a QLabel of the main view, since the cast yields null for any other kind of
    // control.
    QString LabelText(int id) { return qobject_cast<QLabel*>(f->window.MainView()->Control(id))->text(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(f->window.MainView()->Control(id)); }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(f->window.MainView()->Control(id)); }
    // Turns the event loop while it waits, so timers, paints and texts coming from the command are
    // handled meanwhile. Sleeping here instead would hold up the very events that end the wait.
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!f->window.Busy(), 10000); }
    // Triggers the action directly, without opening the menu, and comes back when the command it
    // started is over. The action must exist: the check leaves the helper before a null one is
    // used.
    void Choose(int command) {
        QAction* action = f->window.MenuAction(command);
        QVERIFY(action);
        action->trigger();
        WaitIdle();
    }
    static std::vector<std::string> NumberedLines(const std::string& prefix, int count) {
        std::vector<std::string> lines;
        // One test asks for a million lines; reserving saves the repeated moves of a growing
        // vector.
        lines.reserve(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k)
            lines.push_back(prefix + std::to_string(k));
        return lines;
    }
    // Takes the pixels the window already shows instead of having the widget draw itself again,
    // which is what lets a stale or blank row be found by comparison with grab(). The crop uses
    // logical coordinates on an image in device pixels, so the two agree at a device pixel ratio
    // of 1.
    static QImage OnScreen(QWidget* widget) {
        QWidget* window = widget->window();
        QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        return window->screen()->grabWindow(window->winId()).toImage().copy(area);
    }
    // The next menu that pops up chooses the item of that text, as the operator would with the keyboard; it
    // is closed unchosen when the item is missing or off, so a failing test never waits on it.
    static void ChooseFromNextMenu(const QString& item) {
        // Set this up before sending the event that opens the menu: the zero timer fires on the
        // next turn of an event loop, and by then the popup has to be the active one.
        QTimer::singleShot(0, [item] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                // The whole text must match, including a mnemonic mark or a shortcut after a tab
                // if the item has one.
                if (action->text() == item && action->isEnabled())
                    chosen = action;
            }
            if (!chosen) {
                // Closed before the failure is reported, because QFAIL returns from the lambda at
                // once and nothing after it would run.
                menu->close();
                QFAIL(qPrintable(QStringLiteral("no enabled item ") + item));
            }
            // Return picks the highlighted item, so the highlight has to be set first. The choice
            // then goes through the menu's own key handling, which also closes it.
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
    }
    // Gathers the marked actions from the whole window, submenus included. As a set it ignores
    // order and counts equal texts once.
    std::set<QString> CheckedItems() {
        std::set<QString> checked;
        for (QAction* action : f->window.findChildren<QAction*>()) {
            // Only the part before the first tab is kept, so an item reading "COM1", a tab and a
            // device name is listed as "COM1".
            if (action->isChecked())
                checked.insert(action->text().section(QLatin1Char('\t'), 0, 0));
        }
        return checked;
    }

  private slots:
    // The window must be exposed before a test can grab its pixels or count its paints.
    void init() {
        f = std::make_unique<Fixture>();
        f->window.Initialise();
        f->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->window));
        // The destination text is the sign that the start-up texts have reached the labels. A test
        // that began earlier could find a label still empty.
        QTRY_COMPARE(LabelText(ui::IdDestinationShown), QStringLiteral("FF"));
    }
    // Qt Test calls this after a failed test too, so the old window is gone before init() builds
    // the next.
    void cleanup() { f.reset(); }

    void startsAsTheDialogSays() {
        QCOMPARE(f->window.windowTitle(), QStringLiteral("Quellmark Tester Beta 6.8"));
        // The whole set is compared, so one mark too many fails just as a missing one does.
        QCOMPARE(CheckedItems(),
                 (std::set<QString>{QStringLiteral("RS232"), QStringLiteral("Automatic Renumeration"),
                                    QStringLiteral("19200 baud"), QStringLiteral("COM1")}));
        QCOMPARE(Edit(ui::IdRepetitions)->text(), QStringLiteral("1"));
        QVERIFY(!f->window.CustomView()->isVisible());
        QVERIFY(!f->window.EidSidView()->isVisible());
        QCOMPARE(f->window.MainView()->ListModel(ui::IdDebugList)->Count(), 0);
        // COM items name the device they open.
        QVERIFY(f->window.MenuAction(32799)->text().contains(QStringLiteral("/dev/ttyS0")));
        // The icon follows the first frame.
        QTRY_VERIFY(!f->window.windowIcon().pixmap(32, 32).isNull());
    }

    void viewItemsShowThePanesAtTheirPlaces() {
        // The expected places go through the window's own conversion, so the test holds whatever
        // size a unit of the layout has in pixels.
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

        // A second choice of the same item hides its pane again and must leave the other pane, and
        // the other mark, as they were.
        Choose(ui::CmdCustomMessages);
        QTRY_VERIFY(!f->window.CustomView()->isVisible());
        QVERIFY(f->window.EidSidView()->isVisible());
        QVERIFY(!f->window.MenuAction(ui::CmdCustomMessages)->isChecked());
        QVERIFY(f->window.MenuAction(ui::CmdEidSidMessages)->isChecked());
    }

    void menuMarksFollowTheModelNotQt() {
        // Choosing the checked baud item again keeps its mark; choosing another moves it.
        Choose(32796);
        // A checkable action on its own flips its mark each time it is triggered, so a mark that
        // is still there after choosing the checked item was put back by the window.
        QVERIFY(f->window.MenuAction(32796)->isChecked());
        Choose(32795);
        QTRY_VERIFY(f->window.MenuAction(32795)->isChecked());
        QVERIFY(!f->window.MenuAction(32796)->isChecked());
        Choose(ui::CmdSoftwareInformation); // never checked, whatever Qt would do with a click
        QVERIFY(!f->window.MenuAction(ui::CmdSoftwareInformation)->isChecked());
    }

    // The label repeats what was typed while the address keeps one byte: "1ff" is shown as "1ff"
    // but gives 0xFF, its low eight bits. The second case, "7", gives 0x07 and shows that both
    // values really change.
    void typingThenSetDestinationAddress() {
        const struct {
            const char* typed;
            int address;
        } cases[] = {{"1ff", 0xFF}, {"7", 0x07}};
        for (const auto& c : cases) {
            // keyClicks() adds to the text already there, so without this the second case could
            // read "1ff7".
            Edit(ui::IdDestinationEdit)->clear();
            QTest::keyClicks(Edit(ui::IdDestinationEdit), QString::fromLatin1(c.typed));
            QTest::mouseClick(Button(ui::IdSetDestination), Qt::LeftButton);
            WaitIdle();
            QTRY_COMPARE(LabelText(ui::IdDestinationShown), QString::fromLatin1(c.typed));
            // QCOMPARE wants the same type on both sides, hence the conversion to int; a mismatch
            // is then also printed as a number.
            QCOMPARE(int(f->app.DestinationAddress), c.address);
        }
    }

    void programTextsAreNotTakenForTyping() {
        // The spy has to exist before the command runs, since it records only signals sent after
        // it was connected.
        QSignalSpy typed(f->window.MainView(), &ui::qt::DialogView::Typed);
        f->window.RunCommand(QStringLiteral("set"),
                             [this] { f->dlg.Texts.SetWindowText(ui::IdRepetitions, "5"); });
        WaitIdle();
        QTRY_COMPARE(Edit(ui::IdRepetitions)->text(), QStringLiteral("5"));
        // Checked only once the new text is seen in the edit. Before that, a count of zero would
        // prove nothing.
        QCOMPARE(typed.count(), 0);
    }

    void debuggingListKeepsTheNewestLineInSight() {
        f->window.RunCommand(QStringLiteral("log"), [this] {
            // Far more lines than the list has room for, so the last one can be in sight only if
            // the view has scrolled.
            for (int k = 0; k < 500; ++k)
                f->app.LogLine("line " + std::to_string(k));
        });
        WaitIdle();
        auto* model = f->window.MainView()->ListModel(ui::IdDebugList);
        QTRY_COMPARE(model->Count(), 500);
        QCOMPARE(model->Line(499), std::string("line 499"));
        ui::qt::LogView* view = f->window.MainView()->ListView(ui::IdDebugList);
        QTRY_VERIFY(view->viewport()->rect().contains(view->RowRect(499)));
        // Following the newest line must not be done by selecting it, or an operator's selection
        // would be lost with each new line.
        QVERIFY(!view->HasSelection());
    }

    void longListShowsEachNewLineWithNothingSelected() {
        auto* model = f->window.MainView()->ListModel(ui::IdDebugList);
        ui::qt::LogView* view = f->window.MainView()->ListView(ui::IdDebugList);
        // Put into the model in one call, without going through the application's log, so the list
        // is long before the lines that matter arrive.
        model->AppendLines(NumberedLines("Running Test# ", 1'000'000));
        // Lines logged by a command, one batch per GUI turn, and single lines straight into the list.
        f->window.RunCommand(QStringLiteral("log"), [this] {
            for (int k = 0; k < 50; ++k)
                f->app.LogLine("Pass " + std::to_string(k));
        });
        WaitIdle();
        QTRY_COMPARE(model->Count(), 1'000'050);
        for (int k = 0; k < 20; ++k) {
            model->AppendLine("Fail " + std::to_string(k));
            // One pass over the pending events has to be enough to bring the line into sight and
            // paint it; the checks below do not retry.
            QApplication::processEvents();
            const int last = model->Count() - 1;
            QCOMPARE(model->Line(last), "Fail " + std::to_string(k));
            QVERIFY2(view->viewport()->rect().contains(view->RowRect(last)), "the newest line is in sight");
            // RowAt() has to undo RowRect(): the middle of the last row's rectangle leads back to
            // the last row, even past a million rows.
            QCOMPARE(view->RowAt(view->RowRect(last).center()), last);
            QVERIFY(!view->HasSelection());
            // What the screen shows is what a full repaint draws: no row left blank or stale by scrolling.
            QCOMPARE(OnScreen(view->viewport()), view->viewport()->grab().toImage());
        }
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    }

    // Each case is a list of clicks and keys with the selection it must leave. After the table, a
    // drag made of separate press, move and release events is tried, and then a new line is added
    // under the selection it left.
    void operatorSelectsLinesWithMouseAndKeyboard() {
        auto* model = f->window.MainView()->ListModel(ui::IdDebugList);
        ui::qt::LogView* view = f->window.MainView()->ListView(ui::IdDebugList);
        model->AppendLines(NumberedLines("line ", 60));
        // The vertical bar counts in rows, so the top row equals the bar's value, and its maximum
        // means the list is scrolled to the end.
        QTRY_COMPARE(view->TopRow(), view->verticalScrollBar()->maximum());
        const int last = model->Count() - 1;
        // Page Down moves by the whole rows that fit, less one. With a height of 100 and rows of
        // 16, six fit and the page is 5, so from row 0 it lands on row 5.
        const int page = view->viewport()->height() / view->RowHeight() - 1;
        QVERIFY(page >= 4);

        using Range = ui::qt::LogView::RowRange;
        const Qt::KeyboardModifiers None = Qt::NoModifier, Shift = Qt::ShiftModifier,
                                    Ctrl = Qt::ControlModifier;
        // A step is a click on a row, or a key when row is -1.
        struct Step {
            int row;
            Qt::KeyboardModifiers modifiers;
            // The default lets a click be written with two values, as in {3, None}.
            Qt::Key key = Qt::Key_unknown;
        };
        // For "shift-arrows extend across the anchor", the click puts the anchor on row 5; Down
        // gives rows 5 to 6, Up shrinks that to row 5, and the second Up crosses the anchor and
        // gives 4 to 5. The anchor stays put while the other end moves.
        const struct {
            const char* name;
            std::vector<Step> steps;
            // Ranges hold their first and last row inclusive, run in ascending order and are
            // joined where they touch: rows 2, 3 and 4 are one range {2, 4}, and taking row 4 out
            // of 2 to 6 leaves {2, 3} and {5, 6}.
            std::vector<Range> selected;
        } cases[] = {
            {"click", {{3, None}}, {{3, 3}}},
            {"a click replaces", {{3, None}, {5, None}}, {{5, 5}}},
            {"shift-click extends from the anchor", {{5, None}, {8, Shift}, {2, Shift}}, {{2, 5}}},
            {"ctrl-click adds and removes", {{1, None}, {4, Ctrl}, {6, Ctrl}, {4, Ctrl}}, {{1, 1}, {6, 6}}},
            {"ctrl-click splits a range", {{2, None}, {6, Shift}, {4, Ctrl}}, {{2, 3}, {5, 6}}},
            {"ctrl-shift-click adds a range", {{1, None}, {5, Ctrl}, {7, Shift | Ctrl}}, {{1, 1}, {5, 7}}},
            {"ctrl-click joins neighbours", {{2, None}, {4, Ctrl}, {3, Ctrl}}, {{2, 4}}},
            {"arrows move the selection",
             {{2, None}, {-1, None, Qt::Key_Down}, {-1, None, Qt::Key_Down}},
             {{4, 4}}},
            {"shift-arrows extend across the anchor",
             {{5, None}, {-1, Shift, Qt::Key_Down}, {-1, Shift, Qt::Key_Up}, {-1, Shift, Qt::Key_Up}},
             {{4, 5}}},
            {"ctrl-arrows move the focus, ctrl-space picks",
             {{2, None}, {-1, Ctrl, Qt::Key_Down}, {-1, Ctrl, Qt::Key_Down}, {-1, Ctrl, Qt::Key_Space}},
             {{2, 2}, {4, 4}}},
            {"page down", {{0, None}, {-1, None, Qt::Key_PageDown}}, {{page, page}}},
            {"shift-end", {{3, None}, {-1, Shift, Qt::Key_End}}, {{3, last}}},
            {"home", {{3, None}, {-1, None, Qt::Key_End}, {-1, None, Qt::Key_Home}}, {{0, 0}}},
            {"ctrl-a", {{3, None}, {-1, Ctrl, Qt::Key_A}}, {{0, last}}},
        };
        // The cases share one view and nothing clears it between them. Each must therefore begin
        // with a plain click, which replaces whatever the case before had selected.
        for (const auto& c : cases) {
            // A case such as "shift-end" leaves the list scrolled down, and the low rows clicked
            // next would be out of sight.
            view->verticalScrollBar()->setValue(0);
            for (const Step& step : c.steps) {
                if (step.row >= 0) {
                    QVERIFY(view->viewport()->rect().contains(view->RowRect(step.row)));
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, step.modifiers,
                                      view->RowRect(step.row).center());
                } else {
                    // Keys go to the view, which holds the focus, while mouse events go to its
                    // viewport, whose coordinates RowRect() uses.
                    QTest::keyClick(view, step.key, step.modifiers);
                }
            }
            QVERIFY2(view->Selection() == c.selected, c.name);
            // Moving the current row must also scroll to it: after End it is the last row, which
            // was not in sight from the top.
            QVERIFY2(view->viewport()->rect().contains(view->RowRect(view->CurrentRow())), c.name);
        }

        // Dragging selects what the pointer passes over; new lines keep the operator's selection.
        view->verticalScrollBar()->setValue(0);
        QTest::mousePress(view->viewport(), Qt::LeftButton, None, view->RowRect(2).center());
        // A move has no button that caused it, hence NoButton, but it lists the left one as held,
        // and that is what makes it a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(view->RowRect(6).center()),
                         view->viewport()->mapToGlobal(QPointF(view->RowRect(6).center())), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, None, view->RowRect(6).center());
        QCOMPARE(view->Selection(), (std::vector<Range>{{2, 6}}));
        model->AppendLine("newest");
        QApplication::processEvents();
        QCOMPARE(view->Selection(), (std::vector<Range>{{2, 6}}));
        // The bar was put at the top before the drag, so the list follows new lines even when it
        // was not at its end.
        QVERIFY(view->viewport()->rect().contains(view->RowRect(model->Count() - 1)));
    }

    void copyTakesTheSelectedLinesOrTheOneUnderThePointer() {
        auto* model = f->window.MainView()->ListModel(ui::IdDebugList);
        ui::qt::LogView* view = f->window.MainView()->ListView(ui::IdDebugList);
        model->AppendLines(NumberedLines("line ", 8));
        QApplication::processEvents();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->RowRect(1).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->RowRect(3).center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->RowRect(6).center());

        // Emptied first, so that text left by an earlier copy cannot pass for the result of this
        // one.
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // Lines are joined in list order with one newline between them, with no mark for the gap
        // between 3 and 6 and no newline at the end.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line 1\nline 2\nline 3\nline 6"));

        // The context menu on a selected line copies the selection; a right click elsewhere picks that line.
        const struct {
            int row;
            QString copied;
        } cases[] = {{2, QStringLiteral("line 1\nline 2\nline 3\nline 6")}, {5, QStringLiteral("line 5")}};
        // The order of the cases matters: the right click on row 5 replaces the selection of four
        // lines that the first case still needs.
        for (const auto& c : cases) {
            QApplication::clipboard()->clear();
            QPoint at = view->RowRect(c.row).center();
            QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
            ChooseFromNextMenu(QStringLiteral("Copy"));
            // The simulated click sends only a press and a release, so the event that asks for the
            // menu has to be made by hand.
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
            // The choice prepared above must have been made by the time this returns, as the
            // clipboard is read straight after.
            QApplication::sendEvent(view->viewport(), &menuEvent);
            QCOMPARE(QApplication::clipboard()->text(), c.copied);
        }
    }

    void longLinesCanBeScrolledIntoSight() {
        auto* model = f->window.MainView()->ListModel(ui::IdDebugList);
        ui::qt::LogView* view = f->window.MainView()->ListView(ui::IdDebugList);
        model->AppendLines(NumberedLines("short ", 40));
        QApplication::processEvents();
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        // Ten characters and forty times six, 250 in all, to be wider than the list.
        const QString longLine = QStringLiteral("Received: ") + QStringLiteral("WW 00 ").repeated(40);
        model->AppendLine(longLine.toStdString());
        QApplication::processEvents();
        QScrollBar* bar = view->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // Scrolled to the right end, the whole line has been on screen.
        int width = view->fontMetrics().horizontalAdvance(longLine);
        QVERIFY(width - bar->maximum() <= view->viewport()->width());
        // The bar took room from the rows: the long line, the newest, is still whole in sight.
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(view->viewport()->rect().contains(view->RowRect(model->Count() - 1)));
    }

    void enterPressesTheFocusedButtonOnlyAndEscCloses() {
        f->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
        std::atomic<int> gmRequests{0};
        // Counts requests whose second byte is 0x02 and answers everything with nothing; the test
        // needs to know that a check was sent, not how it went. The count is atomic because the
        // command asks from its own thread.
        f->serial.OnRequest = [&gmRequests](const Bytes& request) {
            if (request[1] == 0x02)
                ++gmRequests;
            return Bytes{};
        };
        // The edit keeps "7" through all the cases while the label is put back to "FF". If Return
        // in an edit or in the list pressed Set Destination Address by mistake, the label would
        // show "7".
        QTest::keyClicks(Edit(ui::IdDestinationEdit), QStringLiteral("7"));
        const struct {
            const char* name;
            QWidget* focused;
            Qt::Key key;
            int gmRequests;      //!< the GM check went out (once per press)
            QString destination; //!< what 1016 shows afterwards
        } cases[] = {
            {"Return on GM", Button(ui::IdGm), Qt::Key_Return, 1, QStringLiteral("FF")},
            {"Enter on GM", Button(ui::IdGm), Qt::Key_Enter, 1, QStringLiteral("FF")},
            {"Return on Set Destination Address", Button(ui::IdSetDestination), Qt::Key_Return, 0,
             QStringLiteral("7")},
            {"Return in the address edit", Edit(ui::IdDestinationEdit), Qt::Key_Return, 0,
             QStringLiteral("FF")},
            {"Enter in the repetitions edit", Edit(ui::IdRepetitions), Qt::Key_Enter, 0,
             QStringLiteral("FF")},
            {"Return in the debugging list", f->window.MainView()->ListView(ui::IdDebugList), Qt::Key_Return,
             0, QStringLiteral("FF")},
        };
        for (const auto& c : cases) {
            // Address and label are put back by a command too, so that this takes its turn with
            // the others.
            f->window.RunCommand(QStringLiteral("reset"), [this] {
                f->app.DestinationAddress = 0xFF;
                f->dlg.Texts.SetWindowText(ui::IdDestinationShown, "FF");
            });
            WaitIdle();
            // Zeroed only when the window is idle, so no request from the case before can be
            // counted in this one.
            gmRequests = 0;
            c.focused->setFocus();
            QTRY_VERIFY2(c.focused->hasFocus(), c.name);
            QTest::keyClick(c.focused, c.key);
            WaitIdle();
            QTRY_COMPARE(LabelText(ui::IdDestinationShown), c.destination);
            QVERIFY2(gmRequests == c.gmRequests, c.name);
            QVERIFY2(f->window.isVisible(), c.name);
        }

        // Comes last because it closes the window, and no case could run after it.
        QTest::keyClick(Edit(ui::IdDestinationEdit), Qt::Key_Escape);
        QTRY_VERIFY(!f->window.isVisible());
    }

    void slowCommandKeepsTheWindowAlive() {
        std::atomic<bool> release{false};
        f->window.RunCommand(QStringLiteral("slow"), [this, &release] {
            // The text is set before the command starts to wait, so it can appear on screen only
            // if texts are passed on while a command is still running.
            f->dlg.Texts.SetWindowText(ui::IdTestAllProgress, "Running Test# 1");
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QVERIFY(f->window.Busy());
        // Greyed once it has run a while (input is off from the start; see OperatorQtTest).
        QTRY_VERIFY(!Button(ui::IdGm)->isEnabled());
        QVERIFY(!Edit(ui::IdDestinationEdit)->isEnabled());
        QVERIFY(!f->window.menuBar()->isEnabled());

        bool fired = false;
        // The timer can fire only if the event loop keeps turning, which it would not if the
        // command ran on the GUI thread.
        QTimer::singleShot(20, [&fired] { fired = true; });
        QTRY_VERIFY(fired);
        PaintCounter counter;
        QWidget* label = f->window.MainView()->Control(ui::IdGmResult);
        label->installEventFilter(&counter);
        // update() only asks for a paint; the event itself comes with a later turn of the loop.
        label->update();
        QTRY_VERIFY(counter.paints > 0);
        label->removeEventFilter(&counter);
        // What the command shows appears while it still runs.
        QTRY_COMPARE(LabelText(ui::IdTestAllProgress), QStringLiteral("Running Test# 1"));
        QVERIFY(f->window.Busy());

        // Has to come before WaitIdle(), which would otherwise wait its full ten seconds for a
        // command that cannot end.
        release = true;
        WaitIdle();
        QVERIFY(Button(ui::IdGm)->isEnabled());
        QVERIFY(f->window.menuBar()->isEnabled());
    }

    void testAllShowsItsProgressWhileItRuns() {
        // The device answers the power probe and the GM check; the second run's first probe (the fourth
        // probe: each run sends three) waits until released, so the window can be looked at in the middle of
        // a real Test All.
        std::atomic<bool> release{false};
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = true; } // a failed comparison must not leave the worker waiting
        } releaseOnExit{release};
        std::atomic<int> probes{0};
        f->serial.OnRequest = [&](const Bytes& request) -> Bytes {
            if (request[1] == 0x83) {
                // Only the fourth probe waits. Runs send three each, so probes 1 to 3 belong to
                // run 1 and number 4 opens run 2; from the fifth on, replies come at once.
                if (++probes == 4) {
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return {0x40, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            }
            if (request[1] == 0x02)
                return {0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x00};
            // Other checks get an empty reply, which is why the Ford label is expected to say
            // "Fail" next to a GM "Pass".
            return {};
        };
        // The edit starts with "1", so typing 3 without clearing would not ask for three runs.
        Edit(ui::IdRepetitions)->clear();
        QTest::keyClicks(Edit(ui::IdRepetitions), QStringLiteral("3"));
        Button(ui::IdTestAll)->click();

        // Run 1 is over and its GM verdict is on screen while run 2 is still under way.
        QTRY_COMPARE(LabelText(ui::IdTestAllProgress), QStringLiteral("Running Test# 2"));
        QTRY_COMPARE(LabelText(ui::IdGmResult), QStringLiteral("Pass"));
        QTRY_COMPARE(LabelText(ui::IdFordResult), QStringLiteral("Fail"));
        QVERIFY(f->window.Busy());

        release = true;
        WaitIdle();
        QCOMPARE(LabelText(ui::IdTestAllProgress), QStringLiteral("Complete"));
        // One GM pass for each of the three runs, so the run that was held up is counted like the
        // others.
        QCOMPARE(f->dlg.Counts[proto::CheckIndex("GM")].Passed, 3);
    }

    void commandsRunOneAtATimeInOrder() {
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        // Filled without a lock, which works only because commands take turns, and read only after
        // WaitIdle().
        std::vector<int> order;
        for (int k = 0; k < 4; ++k) {
            // The number is captured by value since the loop has moved on by the time a command
            // runs. The rest is captured by reference and stays alive until WaitIdle() has
            // returned.
            f->window.RunCommand(QStringLiteral("step"), [&, k] {
                if (++inside > 1)
                    ++overlaps;
                // Makes each command last long enough for a second one to be caught inside, if two
                // could ever run together.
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
        // Waits until the new size is really in force; comparing the button earlier could pass
        // just because nothing had been resized yet.
        QTRY_COMPARE(f->window.size(), QSize(size.width() / 2, size.height() / 2));
        QCOMPARE(Button(ui::IdCan)->pos(), before);
        f->window.resize(size.width() * 2, size.height() * 2);
        QCOMPARE(Button(ui::IdCan)->pos(), before);
    }
};

// Written out in place of QTEST_MAIN because the platform must be chosen before QApplication is
// constructed.
int main(int argc, char** argv) {
    // A platform already named in the environment is kept, so the tests can also be watched on a
    // real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainWindowQtTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowQtTest.moc"
