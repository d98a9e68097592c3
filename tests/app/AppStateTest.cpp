#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace testing_support;

namespace {

class AppStateTest : public ::testing::Test {
  protected:
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app{ScriptedSystem(clock, serial)};
};

TEST_F(AppStateTest, ConstructionDefaults) {
    EXPECT_EQ(app.ConnectionMode, 0);
    EXPECT_EQ(app.SerialHandle, nullptr);
    EXPECT_EQ(app.Baud19200, 1);
    EXPECT_EQ(app.Baud9600, 0);
    EXPECT_EQ(app.Baud38400, 0);
    EXPECT_EQ(app.ComPortFlags[0], 1);
    EXPECT_EQ(std::accumulate(app.ComPortFlags.begin(), app.ComPortFlags.end(), 0), 1);
    EXPECT_EQ(app.DestinationAddress, 0);
    EXPECT_EQ(app.AutomaticRenumeration, 0);
    EXPECT_EQ(app.BadChecksum, 0);
    EXPECT_EQ(app.DisableChecksum, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(app.UsbConnected, 0);
    EXPECT_EQ(app.RequestLength, 0u);
    EXPECT_EQ(app.ResponseLength, 0u);
    EXPECT_EQ(app.DebugList.GetCount(), 0);
    EXPECT_FALSE(app.MainMenu.Loaded());
    // Nothing is touched before start-up.
    EXPECT_TRUE(serial.Events.empty());
}

TEST_F(AppStateTest, LogLineAppendsInOrderAndLeavesNothingSelected) {
    std::vector<platform::ListBoxEvent> events;
    app.DebugList.SetListener([&](const platform::ListBoxEvent& e) { events.push_back(e); });
    for (const char* line : {"zeta", "alpha", "mid"})
        app.LogLine(line);
    ASSERT_EQ(app.DebugList.GetCount(), 3);
    EXPECT_EQ(app.DebugList.Lines(), (std::vector<std::string>{"zeta", "alpha", "mid"})); // not sorted
    EXPECT_EQ(app.DebugList.GetCurSel(), -1);
    // Each line: inserted at the end, selected (so the list scrolls to it), then unselected.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[6].kind, platform::ListBoxEvent::Kind::Inserted);
    EXPECT_EQ(events[6].index, 2);
    EXPECT_EQ(events[7].index, 2);
    EXPECT_EQ(events[8].index, -1);
}

TEST_F(AppStateTest, AListThatKeepsNoLinesStillCountsSelectsAndTells) {
    std::vector<std::string> heard;
    app.DebugList.SetListener([&](const platform::ListBoxEvent& e) {
        if (e.kind == platform::ListBoxEvent::Kind::Inserted)
            heard.push_back(e.text);
    });
    app.LogLine("kept");
    app.DebugList.KeepNoLines();
    app.LogLine("told only");
    app.DebugList.InsertString(0, "first");
    EXPECT_TRUE(app.DebugList.Lines().empty());
    EXPECT_EQ(app.DebugList.GetCount(), 3);
    EXPECT_EQ(app.DebugList.SetCurSel(2), 2);
    EXPECT_EQ(app.DebugList.SetCurSel(3), -1);
    EXPECT_EQ(heard, (std::vector<std::string>{"kept", "told only", "first"}));
}

TEST_F(AppStateTest, InitInstanceRunsTheWindowAndReturnsFalse) {
    int runs = 0;
    app.MainWindowRunner = [&](CPelkanTesterApp& a) {
        EXPECT_EQ(&a, &app);
        ++runs;
    };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(runs, 1);
}

} // namespace
