// The controller keeps a unit record of each command, written once the command has ended: a record the store
// took changes nothing on screen, one it could not take is said in the log and on the status line beside the
// verdict, and the listener (the Records pane) hears both.
#include "ui/FaceController.h"

#include "app/PelkanTesterApp.h"
#include "support/ScriptedRecordSink.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/FakeFace.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>

namespace {

using namespace std::chrono_literals;
using ui::CheckRecord;
using ui::Outcome;

using ScriptedSink = testing_support::ScriptedRecordSink;

// The members build on one another, so their order is a rule: the serial port needs the clock, the
// app both, the dialog the app, and the controller the dialog and the face. The sink belongs to
// the controller; the raw pointer kept here is only for looking at it, and must not be used once
// UseRecords has been called again.
class FaceRecordingTest : public testing::Test {
  protected:
    FaceRecordingTest() {
        // A port that opens and a unit that never answers.
        serial.OnRequest = [](const testing_support::Bytes&) { return testing_support::Bytes{}; };
        // The dialog's OnInitDialog is not run here, so the port is opened by hand, after the
        // silent answer has been scripted.
        app.OpenSerialPort();
        controller.Hook([](const ui::FaceEvent&) {});
        auto owned = std::make_unique<ScriptedSink>();
        sink = owned.get();
        controller.UseRecords(std::move(owned));
        controller.SetRecordListener([this](const ui::RecordWriteReport& report) { heard.push_back(report); });
        controller.Recorder().SetUnitSerial("PK-0001");
    }
    // Runs the work posted to the face on the test's own thread until the controller is no longer
    // busy. It gives false after 30 seconds instead of hanging, so callers assert on it before
    // they read the sink.
    bool Idle() {
        return face.PumpUntil([this] { return !controller.Busy(); });
    }
    // A check's verdict as the checks report it, with the request it sent.
    std::function<void()> Check(std::string name, Outcome result, std::string detail) {
        // The strings are held by value because the command runs after Check has returned. The 0
        // is the Test All run number, here none, and the two request bytes count as something
        // sent, without which no record would be kept.
        return [this, name = std::move(name), result, detail = std::move(detail)] {
            dlg.ReportCheck({name, 0, result, detail, {0x02, 0x05}, {}, 3.0});
        };
    }
    bool LogHas(const std::string& line) {
        const auto& lines = app.DebugList.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    CPelkanTesterApp app{testing_support::ScriptedSystem(clock, serial)};
    CPelkanTesterDlg dlg{app};
    uitest::FakeFace face;
    ui::FaceController controller{dlg, face};
    ScriptedSink* sink = nullptr;
    std::vector<ui::RecordWriteReport> heard;
};

TEST_F(FaceRecordingTest, AStoredRecordLeavesTheScreenAsItWas) {
    // Lines logged before the command are left out, so the loop below judges only what this
    // command added.
    const std::size_t logged = app.DebugList.Lines().size();
    controller.Run("GM", [this] { dlg.OnCommand(ui::IdGm); });
    ASSERT_TRUE(Idle());
    const std::string status = face.status;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(status.rfind("GM: Fail \u2014 ", 0), 0u) << status;
    for (std::size_t i = logged; i < app.DebugList.Lines().size(); ++i)
        EXPECT_EQ(app.DebugList.Lines()[i].find("Record"), std::string::npos) << app.DebugList.Lines()[i];
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].Stored());
    ASSERT_EQ(sink->written.size(), 1u);
    // Nothing selected a link or a port in this test, so the record must show the starting choice:
    // RS232, COM1, 19200 baud.
    const records::RunRecord& record = sink->written[0];
    EXPECT_EQ(heard[0].Record, record);
    EXPECT_EQ(record.Command, "GM");
    EXPECT_EQ(record.UnitSerial, "PK-0001");
    EXPECT_EQ(record.Result, records::Outcome::Fail);
    EXPECT_EQ(record.FirstFailingCheck, "GM");
    EXPECT_EQ(record.Link.Kind, records::LinkKind::Rs232);
    EXPECT_EQ(record.Link.ComNumber, 1);
    EXPECT_EQ(record.Link.DevicePath, app.ComPortPath(1));
    EXPECT_EQ(record.Link.Baud, 19200);
    ASSERT_FALSE(record.Checks.empty());
    // The text after the prefix on the status line must be the reason stored with the last check,
    // so screen and record cannot tell different stories.
    EXPECT_EQ(record.Checks.back().Reason, status.substr(std::string("GM: Fail \u2014 ").size()));
    EXPECT_FALSE(record.Checks.back().Request.empty());
}

TEST_F(FaceRecordingTest, ARecordTheStoreRefusedIsLoggedAndToldBesideTheVerdict) {
    // The scripted reason comes back in the parentheses of the message below.
    sink->answer = {records::WriteStatus::Pending, "database is locked"};
    controller.Run("CAN", Check("CAN", Outcome::Pass, ""));
    ASSERT_TRUE(Idle());
    const std::string message = "Record not saved to the store (database is locked): CAN, unit PK-0001 (pass) "
                                "kept in the pending file for the next start";
    EXPECT_TRUE(LogHas(message));
    // The elapsed time varies, so the line is matched as a pattern. The message goes into it with
    // a backslash before each parenthesis and dot, so that "(database is locked)" becomes
    // "\(database is locked\)" and is taken literally rather than as a group.
    EXPECT_TRUE(std::regex_match(face.status, std::regex(R"(CAN: done in \d+\.\d s — )" +
                                                         std::regex_replace(message, std::regex(R"([().])"),
                                                                            R"(\$&)"))))
        << face.status;
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Status, records::WriteStatus::Pending);
}

TEST_F(FaceRecordingTest, AStoppedCommandIsRecordedAsStoppedWithWhatItDid) {
    // The last argument makes the command stoppable. Its body reports one passed check and then
    // waits for the stop flag, so the stop falls after some work has been done.
    controller.Run(
        "Test All",
        [this] {
            dlg.ReportCheck({"GM", 1, Outcome::Pass, "", {0x02}, {0x40}, 1.0});
            while (!app.StopRequested.load())
                std::this_thread::sleep_for(1ms);
            app.LogStopped();
        },
        true);
    // The fake face never fires a timer by itself, so the test fires the grey timer, then pumps
    // until the Stop button is shown before pressing it.
    controller.TimerFired(ui::FaceTimer::Grey);
    ASSERT_TRUE(face.PumpUntil([this] { return face.stopShown; }));
    controller.PressStop();
    ASSERT_TRUE(Idle());
    ASSERT_EQ(sink->written.size(), 1u);
    // The one check passed, yet the run counts as stopped, because it was cut short. The check is
    // kept with its run number, the 1 given to ReportCheck.
    EXPECT_EQ(sink->written[0].Result, records::Outcome::Stopped);
    ASSERT_EQ(sink->written[0].Checks.size(), 1u);
    EXPECT_EQ(sink->written[0].Checks[0].TestAllRun, 1);

    // A stop left over from it does not make the next, unstoppable, command a stopped one.
    controller.Run("GM", Check("GM", Outcome::Pass, ""));
    ASSERT_TRUE(Idle());
    ASSERT_EQ(sink->written.size(), 2u);
    EXPECT_EQ(sink->written[1].Result, records::Outcome::Pass);
}

TEST_F(FaceRecordingTest, ALinkThatCannotReachTheInterfaceMakesAnError) {
    // USB with no interface found: whatever the verdicts said, the unit was not judged.
    controller.Run("Switch to USB", [this] { app.SelectLink(links::LinkKind::Usb); });
    // No Idle stands between the two commands. The single record found afterwards is this one's,
    // as switching the link reported no check.
    controller.Run("GM", Check("GM", Outcome::Fail, "no USB interface"));
    ASSERT_TRUE(Idle());
    ASSERT_EQ(sink->written.size(), 1u);
    // The check said Fail, but the record says Error since the link had no interface; the check is
    // still named as the first failing one.
    EXPECT_EQ(sink->written[0].Result, records::Outcome::Error);
    EXPECT_EQ(sink->written[0].Link.Kind, records::LinkKind::Usb);
    EXPECT_EQ(sink->written[0].FirstFailingCheck, "GM");
}

TEST_F(FaceRecordingTest, ACommandThatSentNothingAndRecordsOffKeepNoRecord) {
    // A command that reports no check leaves nothing to record, so neither the store nor the
    // listener hears of it.
    controller.Run("Switch to USB", [] {});
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(sink->written.empty());
    EXPECT_TRUE(heard.empty());

    // Recording is now off and the old sink has been given up, so only the listener's list is
    // looked at from here on.
    controller.UseRecords(nullptr);
    controller.Run("GM", Check("GM", Outcome::Pass, ""));
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(heard.empty());
}

} // namespace
