// The controller both windows share, driven through a fake face that records what it is told to show: its
// thread is the test's, its timers fire when a test says so, its clock moves when a test moves it.
#include "ui/FaceController.h"

#include "app/PelkanTesterApp.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/FakeFace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ui::CheckRecord;
using ui::FaceTimer;
using ui::Outcome;
using uitest::FakeFace;

class FaceControllerTest : public testing::Test {
  protected:
    FaceControllerTest() {
        controller.Hook([this](const ui::FaceEvent& e) {
            std::lock_guard lock(eventsMutex);
            events.emplace_back(e.text);
        });
    }
    bool Idle() {
        return face.PumpUntil([this] { return !controller.Busy(); });
    }
    // A long command: runs until a stop is asked for, then ends as the checks do.
    std::function<void()> UntilStopped() {
        return [this] {
            while (!app.StopRequested.load())
                std::this_thread::sleep_for(1ms);
            app.LogStopped();
        };
    }
    // Starts a long stoppable command and lets the grey timer fire.
    void StartLong(const std::string& name) {
        controller.Run(name, UntilStopped(), true);
        ASSERT_TRUE(face.timers.contains(FaceTimer::Grey));
        controller.TimerFired(FaceTimer::Grey);
        ASSERT_TRUE(
            face.PumpUntil([this] { return face.stopShown && face.timers.contains(FaceTimer::Status); }));
    }
    bool LogHas(const std::string& line) {
        const auto& lines = app.DebugList.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    CPelkanTesterApp app;
    CPelkanTesterDlg dlg{app};
    FakeFace face;
    ui::FaceController controller{dlg, face};
    std::mutex eventsMutex;
    std::vector<std::string> events;
};

TEST_F(FaceControllerTest, AQuickCommandTakesTheInputButNeverGreysTheWindow) {
    bool ran = false;
    controller.Run("GM", [&ran] { ran = true; });
    EXPECT_TRUE(controller.Busy()); // at once: no second command can start meanwhile
    EXPECT_EQ(face.calls, (std::vector<std::string>{"block"}));
    EXPECT_EQ(face.timers.at(FaceTimer::Grey), 200ms);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(ran);
    EXPECT_EQ(face.calls, (std::vector<std::string>{"block", "flush", "unblock"}));
    EXPECT_FALSE(face.timers.contains(FaceTimer::Grey));
    EXPECT_FALSE(face.timers.contains(FaceTimer::Status));
    EXPECT_FALSE(face.stopShown);
    EXPECT_TRUE(std::regex_match(face.status, std::regex(R"(GM: done in \d+\.\d s)"))) << face.status;
    EXPECT_EQ(controller.StatusText(), face.status);
}

TEST_F(FaceControllerTest, ALongCommandGreysShowsStopAndCountsItsSeconds) {
    StartLong("Test All");
    EXPECT_EQ(face.calls, (std::vector<std::string>{"block", "grey"}));
    EXPECT_TRUE(face.stopEnabled);
    EXPECT_EQ(face.status, "Running Test All: 0.0 s");
    face.now += 1500ms;
    controller.TimerFired(FaceTimer::Status);
    EXPECT_EQ(face.status, "Running Test All: 1.5 s");
    // A second command waits its turn without taking the input twice.
    controller.Run("GM", [] {});
    EXPECT_EQ(face.calls, (std::vector<std::string>{"block", "grey"}));

    controller.PressStop();
    EXPECT_TRUE(face.stopShown);
    EXPECT_FALSE(face.stopEnabled); // pressed once
    EXPECT_EQ(face.status, "Stopping Test All after the exchange under way: 1.5 s");
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(LogHas("Stopped by operator"));
    EXPECT_EQ(face.calls, (std::vector<std::string>{"block", "grey", "flush", "ungrey", "unblock"}));
    EXPECT_FALSE(face.stopShown);
    // The queued GM ran after the stopped Test All, and the status says how the last one ended.
    EXPECT_TRUE(std::regex_match(face.status, std::regex(R"(GM: done in \d+\.\d s)"))) << face.status;
}

TEST_F(FaceControllerTest, StopEndsOnlyTheCommandUnderWayAndIsClearedForTheNext) {
    StartLong("Auto Detect Protocol");
    controller.PressStop();
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(std::regex_match(face.status, std::regex(R"(Auto Detect Protocol: stopped after \d+\.\d s)")))
        << face.status;
    // The next stoppable command starts with no stop pending.
    bool stopPending = true;
    controller.Run(
        "Test All", [&] { stopPending = app.StopRequested.load(); }, true);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(stopPending);
    EXPECT_EQ(face.status.rfind("Test All: done in ", 0), 0u) << face.status;
}

TEST_F(FaceControllerTest, StopIsNotOfferedForACommandThatCannotStop) {
    std::atomic<bool> release{false};
    controller.Run("Get Interface Info", [&release] {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    });
    controller.TimerFired(FaceTimer::Grey);
    EXPECT_TRUE(controller.Greyed());
    EXPECT_FALSE(face.stopShown);
    controller.PressStop(); // a keyboard's press on the hidden button does nothing
    EXPECT_FALSE(app.StopRequested.load());
    release = true;
    ASSERT_TRUE(Idle());
}

TEST_F(FaceControllerTest, EscOrCloseDuringACommandStopsItLogsTheSummaryThenCloses) {
    StartLong("Test All");
    face.now += 2000ms;
    EXPECT_FALSE(controller.Close());
    EXPECT_TRUE(app.StopRequested.load());
    EXPECT_FALSE(face.stopEnabled);
    EXPECT_EQ(face.status, "Closing once Test All has stopped: 2.0 s (close again to end at once)");
    ASSERT_TRUE(face.PumpUntil([this] { return !face.calls.empty() && face.calls.back() == "close"; }));
    EXPECT_TRUE(LogHas("Stopped by operator"));
    // The command's last lines were flushed to the screen before the window goes.
    EXPECT_EQ(face.calls, (std::vector<std::string>{"block", "grey", "flush", "ungrey", "unblock", "close"}));
}

TEST_F(FaceControllerTest, ASecondCloseWhileWaitingClosesAtOnce) {
    StartLong("Test All");
    EXPECT_FALSE(controller.Close());
    EXPECT_TRUE(controller.Close());
    ASSERT_TRUE(Idle());
}

TEST_F(FaceControllerTest, AnIdleCloseClosesAtOnceAndTakesNoMoreCommands) {
    EXPECT_TRUE(controller.Close());
    bool ran = false;
    controller.Run("GM", [&ran] { ran = true; });
    EXPECT_FALSE(controller.Busy());
    EXPECT_TRUE(face.calls.empty());
    EXPECT_FALSE(ran);
}

TEST_F(FaceControllerTest, TheStatusLineSaysWhyTheLastVerdictFailed) {
    auto record = [](std::string name, std::int32_t run, Outcome result, std::string detail) {
        return CheckRecord{std::move(name), run, result, std::move(detail), {}, {}, 0};
    };
    const struct {
        const char* command;
        std::vector<CheckRecord> verdicts;
        const char* expected; //!< a regular expression
    } cases[] = {
        {"GM",
         {record("GM", 0, Outcome::Fail, "no reply within 3.1 s")},
         "GM: Fail \u2014 no reply within 3\\.1 s"},
        {"ISO",
         {record("ISO", 0, Outcome::Fail, "reply differs at byte 12 (expected 4A, got 00)")},
         "ISO: Fail \u2014 reply differs at byte 12 \\(expected 4A, got 00\\)"},
        {"GM", {record("GM", 0, Outcome::Pass, "reply as expected")}, R"(GM: done in \d+\.\d s)"},
        // Test All stopped on no power: the reason names the command and stands alone.
        {"Test All",
         {record("GM", 1, Outcome::Pass, "reply as expected"), record("Test All", 1, Outcome::Pass, ""),
          record("Test All", 2, Outcome::Fail, "Test All stopped in run 2: no power on the interface")},
         "Test All stopped in run 2: no power on the interface"},
        // Test All that ran to its end is done, however its checks went: the summary says how.
        {"Test All",
         {record("CAN", 1, Outcome::Fail, "no reply within 3.1 s"),
          record("Test All", 1, Outcome::Fail, "3 of 4 checks passed")},
         R"(Test All: done in \d+\.\d s)"},
        // Only the last verdict counts: a failure mended by a later pass is no reason.
        {"Auto Detect Protocol",
         {record("GM", 0, Outcome::Fail, "no reply within 3.1 s"),
          record("Auto Detect Protocol", 0, Outcome::Pass, "CAN")},
         R"(Auto Detect Protocol: done in \d+\.\d s)"},
        // A check of its own name under another command's name.
        {"Send Message",
         {record("Custom Message 1", 0, Outcome::Fail, "no reply within 3.1 s")},
         "Send Message: Custom Message 1 Fail \u2014 no reply within 3\\.1 s"},
        {"GM", {record("GM", 0, Outcome::Fail, "")}, R"(GM: done in \d+\.\d s)"},
        // A command without a verdict after a failed one: nothing carries over.
        {"Baud Rate", {}, R"(Baud Rate: done in \d+\.\d s)"},
    };
    for (const auto& c : cases) {
        controller.Run(c.command, [this, &c] {
            for (const CheckRecord& verdict : c.verdicts)
                dlg.ReportCheck(verdict);
        });
        ASSERT_TRUE(Idle());
        EXPECT_TRUE(std::regex_match(face.status, std::regex(c.expected)))
            << c.command << ": " << face.status;
    }
}

TEST_F(FaceControllerTest, AStopOutranksAFailedVerdict) {
    controller.Run(
        "Test All",
        [this] {
            dlg.ReportCheck({"GM", 1, Outcome::Fail, "no reply within 3.1 s", {}, {}, 0});
            app.LogStopped();
        },
        true);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(std::regex_match(face.status, std::regex(R"(Test All: stopped after \d+\.\d s)")))
        << face.status;
}

TEST_F(FaceControllerTest, TheTraceGoesThroughTheHookedSinkOnlyWhileOn) {
    const std::uint8_t bytes[] = {0xFF, 0x02};
    const CPelkanTesterApp::FrameTraceEvent frame{true, "RS232", platform::TimePoint{1500ms}, bytes};
    controller.SetTracing(true);
    ASSERT_TRUE(app.FrameTracer);
    app.FrameTracer(frame);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "    1500.000 ms  RS232  request  FF 02");
    controller.SetTracing(false);
    EXPECT_FALSE(app.FrameTracer);
}

} // namespace
