// Faults of the USB link end to end: the tester's own commands against the simulator's virtual HID devices
// when a device goes away mid-read, never answers, is not the interface, comes twice, or sends long reports.
// Test All's no-power stop is here too, for every way a probe can come back empty on either link.
#include "faults/FaultBench.h"
#include "link/UsbLink.h"

#include <gtest/gtest.h>

namespace faults {
namespace {

TEST(UsbFaults, UnplugMidReadLosesTheLinkUntilTheOperatorRenumerates) {
    Bench bench(Link::Usb, {"--scenario", "unplug", "--unplug-after", "1", "--replug-after-ms", "700"});
    ASSERT_TRUE(bench.Ready());
    CPelkanTesterApp& app = *bench->App;
    bench->Command(ui::CmdAutomaticRenumeration); // off: only the operator searches again
    ASSERT_EQ(app.AutomaticRenumeration, 0);
    bench->Command(ui::IdGm);
    ASSERT_EQ(bench->Text(ui::IdGmResult), "Pass");

    // Taken but never answered: the device goes away while the read waits, which ends it well before 6 s.
    const auto took = bench->TimedCommand(ui::IdFord);
    EXPECT_LT(took, 3000ms);
    EXPECT_EQ(bench->Text(ui::IdFordResult), "Fail");
    EXPECT_FALSE(app.InterfaceConnected());

    // Lost: every send says so and nothing waits.
    EXPECT_LT(bench->TimedCommand(ui::IdIso), 1000ms);
    EXPECT_EQ(bench->Text(ui::IdIsoResult), "Fail");

    const std::string socket = bench.Sim->HidDir() + "/dev0";
    ASSERT_TRUE(WaitUntil([&] { return PathExists(socket); }, 5000ms));
    bench->Command(ui::IdManualRenumerate);
    EXPECT_TRUE(app.InterfaceConnected());
    bench->Command(ui::IdCan);
    EXPECT_EQ(bench->Text(ui::IdCanResult), "Pass");
    EXPECT_EQ(bench->Log(), (Lines{"Switched to USB", "Could Not Connect Thru", "   USB Interface",
                                   "Manually Renumerating"}));
}

TEST(UsbFaults, SilentInterfaceTimesOutAndIsSearchedAgainAutomaticallyOrByHand) {
    // A short read time-out: the wait is the link's own, whatever its length (the 6 s of a real tester are
    // timed end to end in UsbEndToEnd).
    constexpr auto ReadTimeout = 300ms;
    Bench bench(Link::Usb, {"--scenario", "silent"}, links::LinkTimeouts{ReadTimeout, ReadTimeout});
    ASSERT_TRUE(bench.Ready());
    CPelkanTesterApp& app = *bench->App;
    ASSERT_TRUE(app.InterfaceConnected());

    // The probe's read waits its time, closes the interface, and the empty reply means no power.
    Lines expected{"Switched to USB", "Timeout occured"};
    expected.insert(expected.end(), NoPowerLines.begin(), NoPowerLines.end());
    auto took = bench->TimedCommand(ui::IdTestAll);
    EXPECT_GE(took, ReadTimeout - 10ms);
    EXPECT_LT(took, ReadTimeout + 4000ms);
    EXPECT_EQ(bench->Log(), expected);
    EXPECT_FALSE(app.InterfaceConnected());

    // Automatic renumeration: the next Test All searches first, so its probe is written and times out again
    // instead of finding no interface.
    took = bench->TimedCommand(ui::IdTestAll);
    EXPECT_GE(took, ReadTimeout - 10ms);
    EXPECT_LT(took, ReadTimeout + 4000ms);
    expected.push_back("Timeout occured");
    expected.insert(expected.end(), NoPowerLines.begin(), NoPowerLines.end());
    EXPECT_EQ(bench->Log(), expected);

    // Without it, sends only say they cannot reach the interface, at once, until the operator searches.
    bench->Command(ui::CmdAutomaticRenumeration);
    EXPECT_LT(bench->TimedCommand(ui::IdGm), 1000ms);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Fail");
    bench->Command(ui::IdManualRenumerate);
    EXPECT_TRUE(app.InterfaceConnected());
    expected.insert(expected.end(), {"Could Not Connect Thru", "   USB Interface", "Manually Renumerating"});
    EXPECT_EQ(bench->Log(), expected);
}

TEST(UsbFaults, TwoMatchingDevicesTheFirstIsUsedAndTheSecondTakesOver) {
    // Each device goes away after its first request; only the one the tester talks to ever gets one.
    Bench bench(Link::Usb, {"--devices", "2", "--scenario", "unplug", "--unplug-after", "1"});
    ASSERT_TRUE(bench.Ready());
    const std::string first = bench.Sim->HidDir() + "/dev0";
    const std::string second = bench.Sim->HidDir() + "/dev1";
    bench->Command(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");
    EXPECT_TRUE(WaitUntil([&] { return !PathExists(first); }, 3000ms)) << "dev0 took the request";
    EXPECT_TRUE(PathExists(second)) << "dev1 was never written to";

    // The write to the vanished device fails quietly; the next send's automatic search finds the other one.
    EXPECT_LT(bench->TimedCommand(ui::IdGm), 1000ms);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Fail");
    EXPECT_FALSE(bench->App->InterfaceConnected());
    EXPECT_LT(bench->TimedCommand(ui::IdGm), 3000ms);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");
    EXPECT_EQ(bench->Log(), Lines{"Switched to USB"});
}

TEST(UsbFaults, SecondTesterOnTheSameInterfaceIsToldItIsInUse) {
    Bench bench(Link::Usb, {});
    ASSERT_TRUE(bench.Ready());
    ASSERT_TRUE(bench->App->InterfaceConnected());
    const std::string inUse = "  " + bench.Sim->HidDir() + "/dev0 is in use by another program";

    Tester second(bench.Sim->ComPath(), bench.Sim->HidDir());
    second.Command(ui::CmdUsb);
    EXPECT_FALSE(second.App->InterfaceConnected());
    // Its check finds the interface held at the automatic search and sends nothing, so the holder's replies
    // stay the holder's.
    second.Command(ui::IdGm);
    EXPECT_EQ(second.Text(ui::IdGmResult), "Fail");
    EXPECT_EQ(second.Log(), (Lines{inUse, "No USB Interface Detected", inUse, "Could Not Connect Thru",
                                   "   USB Interface"}));
    bench->Command(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");
    EXPECT_EQ(bench->Log(), Lines{"Switched to USB"});

    // Once the holder lets go, the interface is the second tester's.
    bench.Own.reset();
    const std::size_t mark = second.Log().size();
    second.Command(ui::IdGm);
    EXPECT_EQ(second.Text(ui::IdGmResult), "Pass");
    EXPECT_TRUE(second.LogSince(mark).empty());
}

TEST(UsbFaults, LongInputReportsCarryTheWholeTestAll) {
    Bench bench(Link::Usb, {"--input-report-bytes", "64"});
    ASSERT_TRUE(bench.Ready());
    ASSERT_EQ(bench->App->Exchange().Usb().Lengths().InputReportByteLength, 65u);
    bench->Dlg->Texts.TypeText(ui::IdRepetitions, "2");
    EXPECT_LT(bench->TimedCommand(ui::IdTestAll), 10000ms);
    EXPECT_EQ(bench->Log(),
              (Lines{"Switched to USB", "Test All ran 2 tests.", "GM      Passed: 2 Failed:0",
                     "FORD Passed: 2 Failed:0", "ISO     Passed: 2 Failed:0", "CAN    Passed: 2 Failed:0"}));
    // The report's tail beyond the frame buffer stays out of it: the frame holds the last reply, F2's.
    EXPECT_EQ(bench->App->Response(0), 0x40);
    EXPECT_EQ(bench->App->Response(2), 0x22);
}

TEST(TestAllFaults, EveryEmptyProbeStopsWithTheNoPowerLines) {
    struct Case {
        Link Via;
        const char* Scenario;
        Lines Before; //!< what the link logs first: the switch to USB, then the probe's own lines
        std::chrono::milliseconds AtLeast;
        std::chrono::milliseconds Below;
    };
    const Case cases[] = {
        // Nothing comes: both reads of the zero-reply rule run their full 1560 ms.
        {Link::Rs232, "silent", {}, 3000ms, 10000ms},
        // Zeros come at once; the second read of the rule waits its full time for more.
        {Link::Rs232, "zeros", {}, 1500ms, 8000ms},
        {Link::Usb, "zeros", {"Switched to USB"}, 0ms, 3000ms},
        // No interface found: the probe is never sent and nothing is read.
        {Link::Usb,
         "wrong-product",
         {"No USB Interface Detected", "Could Not Connect Thru", "   USB Interface"},
         0ms,
         3000ms},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.Via == Link::Usb ? "USB " : "RS232 ") + c.Scenario;
        Bench bench(c.Via, {"--scenario", c.Scenario});
        ASSERT_TRUE(bench.Ready()) << name;
        bench->Dlg->Texts.TypeText(ui::IdRepetitions, "3");
        const auto took = bench->TimedCommand(ui::IdTestAll);
        EXPECT_GE(took, c.AtLeast) << name;
        EXPECT_LT(took, c.Below) << name;
        Lines expected = c.Before;
        expected.insert(expected.end(), NoPowerLines.begin(), NoPowerLines.end());
        EXPECT_EQ(bench->Log(), expected) << name;
        EXPECT_EQ(bench->Text(ui::IdTestAllProgress), "Running Test# 1") << name;
        EXPECT_EQ(bench->Text(ui::IdGmResult), "") << name << ": no check ran";
    }
}

} // namespace
} // namespace faults
