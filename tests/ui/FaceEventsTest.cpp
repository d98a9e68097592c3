/*
 * Checks how changes in the app's and dialog's models reach a face, first as single events and
 * then through a queue. HookFaceEvents attaches one listener to the texts, lists, menu marks and
 * pane visibility, and each real change arrives as an event naming its window and control.
 * FaceEventQueue takes such events from a producer, joins neighbouring lines for the same list and
 * hands everything over in one Take, waking the face once per batch. The tests hook a listener
 * that copies what it hears, change models and compare the whole record, so an extra event fails
 * as surely as a lost one.
 */
#include "ui/FaceEvents.h"

#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <thread>

using namespace testing_support;

namespace {

using ui::FaceEventKind;
using ui::FaceWindow;

// A delivered event with its text copied.
struct Seen {
    FaceEventKind kind;
    FaceWindow window;
    // The control or menu number; 0 for a pane being shown or hidden, which concerns the whole
    // window.
    int id;
    // Checked for a menu event, visible for a shown event, and false for texts and lines.
    bool flag;
    std::string text;
    friend bool operator==(const Seen&, const Seen&) = default;
    // Lets a failed comparison print its events readably. The kind appears as its number, the
    // window by name.
    friend std::ostream& operator<<(std::ostream& out, const Seen& e) {
        return out << "{kind " << static_cast<int>(e.kind) << ", " << ui::FaceWindowName(e.window) << ", id "
                   << e.id << ", flag " << e.flag << ", \"" << e.text << "\"}";
    }
};

// Fixture with an app and dialog on a scripted port and the real main menu loaded, so that menu
// numbers such as 32774 can be checked. Nothing is hooked at first: a test calls Hook when it
// wants to start listening, after which events collect in seen.
class FaceEventsTest : public testing::Test {
  protected:
    FaceEventsTest() { app.MainMenu.Load(ui::MainMenuTemplate()); }
    void Hook() {
        ui::HookFaceEvents(app, dlg, [this](const ui::FaceEvent& e) {
            // The text is copied because the event is only lent for the call, while the record is
            // compared later.
            seen.push_back({e.kind, e.window, e.id, e.flag, std::string(e.text)});
        });
    }

    // Built from the top down: the app needs the clock and the port, and the dialog needs the app.
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial)};
    CPelkanTesterDlg dlg{app};
    std::vector<Seen> seen;
};

// Every model a face shows, changed once, and what a face hears of it. The ids are written out: a face that
// addressed the wrong window or control would show the change in the wrong place.
TEST_F(FaceEventsTest, EachModelChangeBecomesOneEventForItsWindowAndControl) {
    struct Case {
        const char* change;
        // Receives the app and dialog as arguments because every case runs on its own pair, not on
        // the fixture's.
        std::function<void(CPelkanTesterApp&, CPelkanTesterDlg&)> make;
        std::vector<Seen> expected;
    };
    // An empty expected list means the change must stay silent. SetWindowText is the program
    // changing a control and is reported; TypeText is the operator's own input, and no event
    // answers it. Number 1006 is used in more than one window, so the window is part of what is
    // compared.
    const Case cases[] = {
        {"a debugging line",
         [](auto& app, auto&) { app.LogLine("Pass"); },
         {{FaceEventKind::Log, FaceWindow::Main, 1008, false, "Pass"}}},
        {"a debugging list selection", [](auto& app, auto&) { app.DebugList.SetCurSel(0); }, {}},
        {"a main window text",
         [](auto&, auto& dlg) { dlg.Texts.SetWindowText(1016, "FF"); },
         {{FaceEventKind::Text, FaceWindow::Main, 1016, false, "FF"}}},
        {"a custom pane text",
         [](auto&, auto& dlg) { dlg.CustomMsgPane.Texts.SetWindowText(1006, "250"); },
         {{FaceEventKind::Text, FaceWindow::Custom, 1006, false, "250"}}},
        {"an EID/SID pane text",
         [](auto&, auto& dlg) { dlg.EidSidPane.Texts.SetWindowText(1032, "Enable Functional SID 7DF"); },
         {{FaceEventKind::Text, FaceWindow::Eid, 1032, false, "Enable Functional SID 7DF"}}},
        {"the operator typing", [](auto&, auto& dlg) { dlg.Texts.TypeText(1009, "7"); }, {}},
        {"a received line",
         [](auto&, auto& dlg) { dlg.CustomMsgPane.ReceivedList.InsertString(-1, " 07 80"); },
         {{FaceEventKind::List, FaceWindow::Custom, 1031, false, " 07 80"}}},
        {"a check mark",
         [](auto& app, auto&) { app.MainMenu.CheckMenuItem(32774, platform::MenuChecked); },
         {{FaceEventKind::Menu, FaceWindow::Main, 32774, true, ""}}},
        {"a custom pane shown",
         [](auto&, auto& dlg) { dlg.CustomMsgPane.ShowWindow(true); },
         {{FaceEventKind::Shown, FaceWindow::Custom, 0, true, ""}}},
        {"an EID/SID pane shown then hidden",
         [](auto&, auto& dlg) {
             // Both changes are real, so two events come, in the order they were made.
             dlg.EidSidPane.ShowWindow(true);
             dlg.EidSidPane.ShowWindow(false);
         },
         {{FaceEventKind::Shown, FaceWindow::Eid, 0, true, ""},
          {FaceEventKind::Shown, FaceWindow::Eid, 0, false, ""}}},
        {"a hidden pane hidden again, a shown one shown again",
         [](auto&, auto& dlg) {
             // Panes start hidden, so of these three calls only the first show changes anything,
             // and one event is expected.
             dlg.EidSidPane.ShowWindow(false);
             dlg.CustomMsgPane.ShowWindow(true);
             dlg.CustomMsgPane.ShowWindow(true);
         },
         {{FaceEventKind::Shown, FaceWindow::Custom, 0, true, ""}}},
    };
    for (const auto& c : cases) {
        // Names the case in the failure message, as all cases share the same assertion.
        SCOPED_TRACE(c.change);
        // Everything is built anew for each case. With a shared dialog, the custom pane shown in
        // an earlier case would still be visible in the last one, and its expected event would not
        // come.
        platform::VirtualClock caseClock;
        ScriptedSerial caseSerial{caseClock};
        CPelkanTesterApp caseApp{ScriptedSystem(caseClock, caseSerial)};
        CPelkanTesterDlg caseDlg{caseApp};
        caseApp.MainMenu.Load(ui::MainMenuTemplate());
        caseApp.DebugList.InsertString(-1, "before"); // unheard: nothing is hooked yet
        std::vector<Seen> heard;
        ui::HookFaceEvents(caseApp, caseDlg, [&heard](const ui::FaceEvent& e) {
            heard.push_back({e.kind, e.window, e.id, e.flag, std::string(e.text)});
        });
        c.make(caseApp, caseDlg);
        // Compares the full list, which also shows that the line inserted before hooking is not
        // replayed.
        EXPECT_EQ(heard, c.expected);
    }
}

// The shown state a face starts from is the pane's own at hook time, not "hidden".
TEST_F(FaceEventsTest, APaneShownBeforeTheHookIsNotReportedShownAgain) {
    // Shown before hooking, so the second show is no change and only the hide is heard. A start
    // state taken as hidden would give two events, true and then false.
    dlg.CustomMsgPane.ShowWindow(true);
    Hook();
    dlg.CustomMsgPane.ShowWindow(true);
    dlg.CustomMsgPane.ShowWindow(false);
    EXPECT_EQ(seen, (std::vector<Seen>{{FaceEventKind::Shown, FaceWindow::Custom, 0, false, ""}}));
}

TEST_F(FaceEventsTest, StartUpIsHeardAndUnhookingSilencesEveryModel) {
    Hook();
    dlg.OnInitDialog();
    // Start-up sets the destination and the repetitions, and hides both panes (no change: they start hidden).
    const std::vector<Seen> last = {{FaceEventKind::Text, FaceWindow::Main, 1016, false, "FF"},
                                    {FaceEventKind::Text, FaceWindow::Main, 1006, false, "1"}};
    // Guards the step back of two from the end below, which would be invalid on a shorter record.
    ASSERT_GE(seen.size(), last.size());
    // Only the last two events are fixed; start-up may report other changes before them.
    EXPECT_EQ(std::vector<Seen>(seen.end() - 2, seen.end()), last);
    for (const Seen& e : seen)
        EXPECT_NE(e.kind, FaceEventKind::Shown) << e;

    seen.clear();
    // From here each kind of model is changed once. These are real changes, such as 1016 going
    // from FF to 7 and both panes from hidden to shown, so a hook left in place would be heard.
    ui::UnhookFaceEvents(app, dlg);
    app.LogLine("Pass");
    app.MainMenu.CheckMenuItem(32774, platform::MenuChecked);
    dlg.Texts.SetWindowText(1016, "7");
    dlg.CustomMsgPane.Texts.SetWindowText(1006, "1");
    dlg.CustomMsgPane.ReceivedList.InsertString(-1, " 07");
    dlg.CustomMsgPane.ShowWindow(true);
    dlg.EidSidPane.Texts.SetWindowText(1032, "x");
    dlg.EidSidPane.ShowWindow(true);
    EXPECT_TRUE(seen.empty());
}

TEST(FaceWindowNameTest, NamesAndBack) {
    const std::pair<FaceWindow, const char*> names[] = {{FaceWindow::Main, "main"},
                                                        {FaceWindow::Custom, "custom"},
                                                        {FaceWindow::Eid, "eid"},
                                                        {FaceWindow::Trace, "trace"}};
    // Checks both directions from one table, so a name that is printed can also be read back to
    // the same window.
    for (const auto& [window, name] : names) {
        EXPECT_STREQ(ui::FaceWindowName(window), name);
        EXPECT_EQ(ui::FaceWindowNamed(name), window);
    }
    // The match is exact, case included. An unknown or empty name gives no value instead of
    // falling back to some window.
    EXPECT_EQ(ui::FaceWindowNamed("Main"), std::nullopt);
    EXPECT_EQ(ui::FaceWindowNamed(""), std::nullopt);
}

// The queue a face drains on its own thread.
class FaceEventQueueTest : public testing::Test {
  protected:
    // Builds an event with the flag off. The text is only a view, so the caller's string must last
    // until Push returns.
    static ui::FaceEvent Line(FaceEventKind kind, FaceWindow window, int id, std::string_view text) {
        return {kind, window, id, false, text};
    }
    // Unpacks a joined event into separate strings, so the result no longer depends on the event.
    static std::vector<std::string> Lines(const ui::PackedFaceEvent& e) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < e.LineCount(); ++i)
            lines.emplace_back(e.Line(i));
        return lines;
    }

    // A plain int will do: the wake runs inside Push on the pushing thread, and the test with a
    // second thread does not read the count.
    int wakes = 0;
    ui::FaceEventQueue queue{[this] { ++wakes; }};
};

TEST_F(FaceEventQueueTest, LinesForOneListJoinAndAnythingElseKeepsItsPlace) {
    queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, "one"));
    // An empty line must survive the joining as a line of its own.
    queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, ""));
    queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, "three"));
    queue.Push(Line(FaceEventKind::List, FaceWindow::Custom, 1031, " 07"));
    queue.Push(Line(FaceEventKind::List, FaceWindow::Trace, 0, "RS232"));
    queue.Push({FaceEventKind::Text, FaceWindow::Main, 1016, false, "FF"});
    queue.Push({FaceEventKind::Text, FaceWindow::Main, 1016, false, "7"});
    // Same list as the first three lines, but other events lie between. Joining it to them would
    // move it ahead of those events, so it has to start a new one.
    queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, "four"));
    queue.Push({FaceEventKind::Menu, FaceWindow::Main, 32774, true, {}});
    queue.Push({FaceEventKind::Shown, FaceWindow::Eid, 0, true, {}});

    const std::vector<ui::PackedFaceEvent> events = queue.Take();
    // Ten pushes give eight events, because only the first three lines join.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(Lines(events[0]), (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(events[0].id, 1008);
    EXPECT_EQ(Lines(events[1]), std::vector<std::string>{" 07"});
    EXPECT_EQ(events[1].window, FaceWindow::Custom);
    EXPECT_EQ(Lines(events[2]), std::vector<std::string>{"RS232"});
    EXPECT_EQ(events[2].window, FaceWindow::Trace);
    // Two texts for one control are two events: each is a whole text, not a line to join.
    EXPECT_EQ(events[3].text, "FF");
    EXPECT_EQ(events[4].text, "7");
    // Only joined lines record where each one ends; a text event leaves this empty.
    EXPECT_TRUE(events[4].lineEnds.empty());
    EXPECT_EQ(Lines(events[5]), std::vector<std::string>{"four"});
    EXPECT_EQ(events[6].kind, FaceEventKind::Menu);
    EXPECT_TRUE(events[6].flag);
    EXPECT_EQ(events[7].kind, FaceEventKind::Shown);
    EXPECT_EQ(events[7].window, FaceWindow::Eid);
    EXPECT_TRUE(events[7].flag);
    // Take hands over everything and leaves the queue empty.
    EXPECT_TRUE(queue.Take().empty());
}

TEST_F(FaceEventQueueTest, WakesOncePerBatch) {
    // The first push into an empty queue wakes the face. The next one adds to a batch already
    // announced, so the count stays at 1.
    queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, "a"));
    queue.Push({FaceEventKind::Text, FaceWindow::Main, 1016, false, "FF"});
    EXPECT_EQ(wakes, 1);
    // Taking the batch arms the wake again, so the push further down brings the count to 2.
    queue.Take();
    queue.Take(); // nothing queued: no wake owed
    EXPECT_EQ(wakes, 1);
    queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, "b"));
    EXPECT_EQ(wakes, 2);
}

TEST_F(FaceEventQueueTest, ABurstPastTheBatchSizeStartsAnotherEvent) {
    // Two halves fill a batch exactly and a third goes over, which tests the limit from both
    // sides. They fit only because line ends are not counted as text bytes.
    const std::string half(ui::FaceEventQueue::BatchBytes / 2, 'x');
    for (int i = 0; i < 3; ++i)
        queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, half));
    const std::vector<ui::PackedFaceEvent> events = queue.Take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].LineCount(), 2u); // exactly BatchBytes still fits
    EXPECT_EQ(events[1].LineCount(), 1u);
    // The line that no longer fits moves whole into the next event and is not split.
    EXPECT_EQ(events[1].Line(0), half);
}

// A producer pushes while the face takes: every line arrives once, in order.
TEST_F(FaceEventQueueTest, LinesPushedWhileTakenArriveOnceInOrder) {
    constexpr int Count = 20000;
    std::thread producer([this] {
        for (int i = 0; i < Count; ++i) {
            // This string is gone after each turn, possibly before the face takes the line, so
            // Push has to keep its own copy of the characters.
            const std::string text = std::to_string(i);
            queue.Push(Line(FaceEventKind::Log, FaceWindow::Main, 1008, text));
        }
    });
    std::vector<std::string> received;
    // Take returns at once even when nothing is queued, so the loop asks again until as many lines
    // have come in as were pushed.
    while (received.size() < static_cast<std::size_t>(Count)) {
        for (const auto& e : queue.Take()) {
            const auto lines = Lines(e);
            received.insert(received.end(), lines.begin(), lines.end());
        }
        std::this_thread::yield();
    }
    // Joined before the checks: the thread uses the fixture's queue, and destroying a thread that
    // is still joinable would end the program.
    producer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(Count));
    // Each line carries its own number, so one that is repeated, lost or out of order shows up at
    // the first index that differs.
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], std::to_string(i));
}

} // namespace
