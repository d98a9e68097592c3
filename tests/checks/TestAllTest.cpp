/*
 * Runs the Test All command against scripted serial and USB interfaces and compares the log,
 * counters, progress text and requests with what each script should produce. A typed repetition
 * count starts the command, which clears the counters, checks the count, and then for each run
 * probes the interface three times before the GM, Ford, ISO and CAN checks. Silence on the first
 * probe of a run ends everything with the no-power text. The fixture's bench is a healthy serial
 * interface; tests that need USB or several independent cases build their own, so no log or
 * counter carries over.
 */
#include "checks/CheckBench.h"
#include "ui/Commands.h"

#include <gtest/gtest.h>

using namespace checks_test;

namespace {

const Lines OutOfRange = {"******ATTENTION*******", "Input for Test All must be", "between 1 and 100000"};
// The empty strings are log lines of their own, so a comparison with this needs all four entries.
const Lines NoPower = {"", "***No Power Applied", "to Interface***", ""};

class TestAllTest : public testing::Test {
  protected:
    // The healthy script is only the starting point. Tests that need faults replace OnRequest
    // before calling Run.
    void SetUp() override {
        bench.UseRs232();
        bench.serial.OnRequest = HealthyRs232Reply;
    }

    void Run(const std::string& count) {
        bench.dlg.Texts.TypeText(ui::IdRepetitions, count);
        bench.dlg.TestAll();
    }

    // Gives every counter a non-zero start, so that a later zero proves it was cleared.
    void SetAllCounters(std::int32_t value) {
        for (proto::CheckCounts& counts : bench.dlg.Counts)
            counts.Passed = counts.Failed = value;
    }

    // Passed and failed of each check, in the table's order: GM, Ford, ISO, CAN.
    std::vector<std::int32_t> Counters() {
        // Flattens the table into pairs, so index 2n is the passed count and 2n+1 the failed count
        // of check n. Ford's failures, for example, are at index 3.
        std::vector<std::int32_t> all;
        for (const proto::CheckCounts& counts : bench.dlg.Counts) {
            all.push_back(counts.Passed);
            all.push_back(counts.Failed);
        }
        return all;
    }

    // Requests written, by command byte.
    std::vector<std::uint8_t> Commands() {
        std::vector<std::uint8_t> commands;
        for (const Bytes& w : bench.SerialWrites())
            commands.push_back(w.at(1));
        return commands;
    }

    CheckBench bench;
};

TEST_F(TestAllTest, RejectsCountsOutsideOneTo100000) {
    // Covers the values just outside both limits, 0 and 100001, as well as an empty box and a
    // negative number.
    for (const char* count : {"0", "", "100001", "-1"}) {
        CheckBench fresh;
        fresh.UseRs232();
        fresh.serial.OnRequest = HealthyRs232Reply;
        auto& d = fresh.dlg;
        // Seeds one counter of each check with 5. The zero sum expected below shows that the
        // counters are cleared even when the count is rejected.
        d.Counts[proto::CheckIndex("GM")].Passed = d.Counts[proto::CheckIndex("Ford")].Failed =
            d.Counts[proto::CheckIndex("ISO")].Passed = d.Counts[proto::CheckIndex("CAN")].Failed = 5;
        d.Texts.TypeText(ui::IdRepetitions, count);
        d.TestAll();
        EXPECT_EQ(fresh.Log(), OutOfRange) << '"' << count << '"';
        EXPECT_TRUE(fresh.SerialWrites().empty()) << count;
        EXPECT_EQ(d.Counts[proto::CheckIndex("GM")].Passed + d.Counts[proto::CheckIndex("Ford")].Failed +
                      d.Counts[proto::CheckIndex("ISO")].Passed + d.Counts[proto::CheckIndex("CAN")].Failed,
                  0)
            << count;
        // Neither typing the count nor rejecting it appears in the recorded text changes, so a
        // progress line from a rejected command would fail here.
        EXPECT_TRUE(fresh.TextChanges.empty()) << count;
    }
}

TEST_F(TestAllTest, OneRunOfAHealthyInterface) {
    Run("1");
    EXPECT_EQ(bench.TextChanges.front(), "1010=Running Test# 1");
    EXPECT_EQ(bench.TextChanges.back(), "1010=Complete");
    EXPECT_EQ(bench.Log(),
              (Lines{"Test All ran 1 tests.", "GM      Passed: 1 Failed:0", "FORD Passed: 1 Failed:0",
                     "ISO     Passed: 1 Failed:0", "CAN    Passed: 1 Failed:0"}));
    // Three probes, then the checks in order.
    EXPECT_EQ(Commands(), (std::vector<std::uint8_t>{0x83, 0x83, 0x83, 0x02, 0x80, 0x01, 0xA0}));
    // A request is 15 bytes: destination, 13 bytes and the checksum over those 13. Only 0x83 is
    // non-zero among them, so it appears again at the end.
    EXPECT_EQ(bench.SerialWrites()[0], (Bytes{0xFF, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x83}));
    EXPECT_TRUE(bench.app.InterfaceConnected()) << "set after the probes, whatever the link";
    // Five pauses of 100 ms around the checks, and each check's 1 ms after its verdict.
    EXPECT_GE(bench.clock.TotalSlept(), std::chrono::milliseconds(504));
}

// Two single GM checks come first, so without the clearing GM would stand at 3 after this run.
TEST_F(TestAllTest, CountsFromEarlierSingleChecksAreCleared) {
    bench.dlg.OnCommand(ui::IdGm);
    bench.dlg.OnCommand(ui::IdGm);
    Run("1");
    EXPECT_EQ(bench.dlg.Counts[proto::CheckIndex("GM")].Passed, 1);
}

TEST_F(TestAllTest, The100000thRunIsAllowed) {
    // The interface answers the first run and then loses power: the run ends by the no-power rule.
    int requests = 0;
    bench.serial.OnRequest = [&requests](const Bytes& request) {
        // Seven requests make up one run, three probes and four checks. The eighth is the first
        // probe of run 2, and its silence ends the command without a summary.
        return ++requests <= 7 ? HealthyRs232Reply(request) : Bytes{};
    };
    Run("100000");
    EXPECT_EQ(bench.Log(), NoPower);
    EXPECT_EQ(bench.Text(ui::IdTestAllProgress), "Running Test# 2");
    EXPECT_EQ(Counters(), (std::vector<std::int32_t>{1, 0, 1, 0, 1, 0, 1, 0}))
        << "the counters keep what the earlier runs added";
}

TEST_F(TestAllTest, NoPowerStopsBeforeAnyCheck) {
    // With no reply function the serial interface stays silent from the first probe on.
    bench.serial.OnRequest = nullptr;
    // The counters start at 3 and must all end at 0, so clearing comes before the power is tested.
    SetAllCounters(3);
    Run("5");
    EXPECT_EQ(bench.Log(), NoPower);
    EXPECT_EQ(bench.TextChanges, Lines{"1010=Running Test# 1"});
    EXPECT_EQ(Commands(), std::vector<std::uint8_t>{0x83}) << "one probe, nothing after it";
    EXPECT_EQ(Counters(), std::vector<std::int32_t>(8, 0));
    EXPECT_EQ(bench.Drains(), 0) << "no final drain";
}

TEST_F(TestAllTest, ThreeRunsAddUpPerProtocol) {
    // GM fails in the second run, Ford always, CAN in the third.
    int gm = 0;
    int can = 0;
    bench.serial.OnRequest = [&](const Bytes& request) {
        Bytes reply = HealthyRs232Reply(request);
        // Each counter moves only on its own command byte, so it equals the run number. GM passes
        // runs 1 and 3 for 2 passed and 1 failed, while CAN passes runs 1 and 2.
        if ((request[1] == 0x02 && ++gm == 2) || request[1] == 0x80 || (request[1] == 0xA0 && ++can == 3))
            reply[4] = 0x00;
        return reply;
    };
    Run("3");
    const auto& progress = bench.TextChanges;
    EXPECT_NE(std::find(progress.begin(), progress.end(), "1010=Running Test# 3"), progress.end());
    EXPECT_EQ(bench.Text(ui::IdTestAllProgress), "Complete");
    EXPECT_EQ(bench.Log(),
              (Lines{"Test All ran 3 tests.", "GM      Passed: 2 Failed:1", "FORD Passed: 0 Failed:3",
                     "ISO     Passed: 3 Failed:0", "CAN    Passed: 2 Failed:1"}));
}

TEST_F(TestAllTest, ProbeReplyIsDrainedOnlyWhenBothBytesAreWrong) {
    struct Case {
        std::uint8_t First;
        std::uint8_t Second;
        bool Drained;
    };
    // A healthy probe reply starts with 40 83. One matching byte is enough to skip the drain, as
    // in 7E 83 or 40 00, whereas 41 84 matches in neither place and is drained.
    for (const Case c : {Case{0x40, 0x83, false}, Case{0x40, 0x00, false}, Case{0x7E, 0x83, false},
                         Case{0x41, 0x84, true}, Case{0x00, 0x01, true}}) {
        CheckBench fresh;
        fresh.UseRs232();
        int probes = 0;
        fresh.serial.OnRequest = [&](const Bytes& request) {
            // Only the first probe is altered, so any drain it causes must fall between the first
            // and second writes.
            if (request[1] == 0x83 && ++probes == 1)
                return Frame({c.First, c.Second});
            return HealthyRs232Reply(request);
        };
        fresh.dlg.Texts.TypeText(ui::IdRepetitions, "1");
        fresh.dlg.TestAll();
        // Drains between the first and the second probe.
        int drains = 0;
        int writes = 0;
        // Walks the port events in order. A drain is recognised by its read interval time-out of
        // MaxDword, and it counts only while exactly one request has been written.
        for (const SerialEvent& e : fresh.serial.Events) {
            if (e.kind == SerialEvent::Kind::Write)
                ++writes;
            else if (writes == 1 && e.kind == SerialEvent::Kind::SetTimeouts &&
                     e.timeouts.ReadIntervalTimeout == platform::MaxDword)
                ++drains;
        }
        EXPECT_EQ(drains, c.Drained ? 1 : 0) << std::hex << int(c.First) << " " << int(c.Second);
        EXPECT_EQ(fresh.Log().front(), "Test All ran 1 tests.")
            << "a wrong probe reply does not stop the run";
    }
}

TEST_F(TestAllTest, ALeftoverReplyIsDrainedTwiceBeforeTheCountIsRead) {
    for (std::uint8_t leftover : {0x00, 0x40}) {
        CheckBench fresh;
        fresh.UseRs232();
        // A non-zero first byte in the response buffer marks a reply left from earlier, and zero
        // means there is none. The count of 0 is then rejected, which keeps the run's own drains
        // out of the total.
        fresh.app.Exchange().ResponseBytes()[0] = leftover;
        fresh.dlg.Texts.TypeText(ui::IdRepetitions, "0");
        fresh.dlg.TestAll();
        EXPECT_EQ(fresh.Drains(), leftover ? 2 : 0) << int(leftover);
    }
}

TEST_F(TestAllTest, OnUsbTheInterfaceIsSearchedForFirst) {
    CheckBench usb;
    usb.UseUsb();
    // Selecting USB may already have opened the device, so the test measures the increase from
    // here.
    const std::size_t opened = usb.hid.Opened.size();
    usb.dlg.Texts.TypeText(ui::IdRepetitions, "0");
    usb.dlg.TestAll();
    EXPECT_EQ(usb.hid.Opened.size(), opened + 1) << "searched even though the count is then rejected";
    EXPECT_EQ(usb.Log(), OutOfRange);

    // The second command is otherwise the same as the first, so the unchanged total shows that
    // this setting alone governs the search.
    usb.app.AutomaticRenumeration = 0;
    usb.dlg.TestAll();
    EXPECT_EQ(usb.hid.Opened.size(), opened + 1) << "no search without automatic renumeration";
}

TEST_F(TestAllTest, OneRunOverUsb) {
    CheckBench usb;
    usb.UseUsb();
    // Replies are queued before the command starts and are taken in order, so this sequence must
    // follow the run: three probes, then the checks, with CAN's two further frames last.
    for (int probe = 0; probe < 3; ++probe)
        usb.QueueUsbReply(ProbeReply);
    for (const Bytes& reply : {GmPass, FordPass, IsoPass, CanPass, CanRest1, CanRest2})
        usb.QueueUsbReply(reply);
    usb.dlg.Texts.TypeText(ui::IdRepetitions, "1");
    usb.dlg.TestAll();
    EXPECT_EQ(usb.Log(),
              (Lines{"Test All ran 1 tests.", "GM      Passed: 1 Failed:0", "FORD Passed: 1 Failed:0",
                     "ISO     Passed: 1 Failed:0", "CAN    Passed: 1 Failed:0"}));
    // Over USB the rest of the CAN answer is fetched with two more requests, giving 3 + 4 + 2 = 9
    // writes where the serial link needs 7.
    EXPECT_EQ(usb.UsbWrites().size(), 9u) << "three probes, four checks, F1 and F2";
    EXPECT_TRUE(usb.serial.Events.empty());
}

} // namespace
