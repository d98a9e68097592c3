// Stopping Test All and auto-detection on virtual time, the verdict each check run hands on, and the frame
// trace of one exchange.
#include "checks/CheckBench.h"
#include "link/FrameTrace.h"
#include "ui/Commands.h"

#include <gtest/gtest.h>

#include <regex>

using namespace checks_test;

namespace {

using Records = std::vector<ui::CheckRecord>;

// Builds the five log lines of a Test All summary in which no check failed, the run total first
// and then one line per check. The uneven padding after each name and the missing space after
// "Failed:" are part of the expected text, since the log is compared line for line.
const Lines Summary(int ran, int gm, int ford, int iso, int can) {
    return {"Test All ran " + std::to_string(ran) + " tests.",
            "GM      Passed: " + std::to_string(gm) + " Failed:0",
            "FORD Passed: " + std::to_string(ford) + " Failed:0",
            "ISO     Passed: " + std::to_string(iso) + " Failed:0",
            "CAN    Passed: " + std::to_string(can) + " Failed:0"};
}

// Each case types five repetitions and sets the stop flag from inside the serial reply callback,
// so the request is already out when the flag appears. The log, progress text, last requests and
// last record then show how far Test All went on after it.
TEST(StopTest, TestAllEndsAfterTheExchangeUnderWayWithPartialSums) {
    struct Case {
        const char* name;
        // Stops when the request with this command byte goes out for the given time.
        std::uint8_t command;
        // Counted over the whole of Test All, not per run. With three probes a run, runs 1 and 2
        // use up six 0x83 requests, so occurrence 7 is the first probe of run 3. Each check goes
        // out once a run, so there the occurrence equals the run number.
        int occurrence;
        Lines log;
        const char* progress;                   //!< what 1010 says at the end
        int stoppedRun;                         //!< the run whose record says stopped, 0 for none
        std::vector<std::uint8_t> lastCommands; //!< the last requests written
    };
    // Wraps a summary the way a stopped Test All logs it: the operator line before the sums and
    // the place of the stop after them. It takes the summary by value, so it edits its own copy.
    auto stopped = [](Lines summary, const std::string& where) {
        summary.insert(summary.begin(), "Stopped by operator");
        summary.push_back(where);
        return summary;
    };
    // The sums follow from what finished. Stopping in Ford of run 2 gives GM 2 and Ford 2, but ISO
    // and CAN keep the 1 from run 1, and the run total already includes the unfinished run.
    const Case cases[] = {
        // The Ford check of run 2 finishes and counts; ISO and CAN of run 2 never go out.
        {"during Ford of run 2",
         0x80,
         2,
         stopped(Summary(2, 2, 2, 1, 1), "Run 2 stopped before ISO"),
         "Stopped",
         2,
         {0x02, 0x80}},
        // The first probe of run 3: the three probes finish, then the first pause ends at once.
        {"during the probe of run 3",
         0x83,
         7,
         stopped(Summary(3, 2, 2, 2, 2), "Run 3 stopped before GM"),
         "Stopped",
         3,
         {0xA0, 0x83, 0x83, 0x83}},
        // CAN of run 2 finishes, the pause after it ends at once and run 3 never begins.
        {"during CAN of run 2",
         0xA0,
         2,
         stopped(Summary(2, 2, 2, 2, 2), "Run 3 stopped before GM"),
         "Stopped",
         0,
         {0x01, 0xA0}},
        // In the last run's last check nothing is left to stop.
        {"during CAN of the last run", 0xA0, 5, Summary(5, 5, 5, 5, 5), "Complete", 0, {0x01, 0xA0}},
    };
    for (const Case& c : cases) {
        CheckBench bench;
        bench.UseRs232();
        int seen = 0;
        bench.serial.OnRequest = [&](const Bytes& request) {
            // The command byte is compared first, so the counter moves only on matching requests.
            // Swapping the two conditions would count every request and stop at the wrong place.
            if (request.at(1) == c.command && ++seen == c.occurrence)
                bench.app.StopRequested = true;
            // The healthy reply is returned even after the flag is set, which is why the check
            // under way still passes and is counted.
            return HealthyRs232Reply(request);
        };
        Records records;
        bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
        bench.dlg.Texts.TypeText(ui::IdRepetitions, "5");
        bench.dlg.TestAll();

        EXPECT_EQ(bench.Log(), c.log) << c.name;
        EXPECT_EQ(bench.Text(ui::IdTestAllProgress), c.progress) << c.name;
        EXPECT_EQ(bench.app.CommandStopped, std::string(c.progress) == "Stopped") << c.name;
        // Only the tail of the writes is compared. A request sent after the stop would shift the
        // tail and show up as a mismatch.
        auto writes = bench.SerialWrites();
        // Guards the index below: with fewer writes than expected, the unsigned subtraction would
        // wrap round.
        ASSERT_GE(writes.size(), c.lastCommands.size());
        for (std::size_t k = 0; k < c.lastCommands.size(); ++k)
            EXPECT_EQ(writes[writes.size() - c.lastCommands.size() + k].at(1), c.lastCommands[k])
                << c.name << k;
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().Name, "Test All");
        // A result other than Stopped is mapped to 0, so a run number is compared only for a
        // stopped record. In the third case the log names run 3, yet 0 is expected because that
        // run never began.
        EXPECT_EQ(records.back().Result == ui::Outcome::Stopped ? records.back().Run : 0, c.stoppedRun)
            << c.name;
    }
}

// The stop comes before any check has run, and the count of 100000 means that only the stop can
// end the command this early.
TEST(StopTest, StopInThePauseCutsThePauseShort) {
    CheckBench bench;
    bench.UseRs232();
    bench.serial.OnRequest = HealthyRs232Reply;
    // Set while run 1 announces itself: the probes go out, the first 100 ms pause does not last.
    bench.dlg.Texts.SetListener([&bench](int control, const std::string& text) {
        // The progress text is written before the probes, so setting the flag here makes it
        // already present when the first pause begins.
        if (control == ui::IdTestAllProgress && text == "Running Test# 1")
            bench.app.StopRequested = true;
    });
    bench.dlg.Texts.TypeText(ui::IdRepetitions, "100000");
    bench.dlg.TestAll();
    Lines expected{"Stopped by operator"};
    // The run that was announced counts as run although none of its checks went out, hence a total
    // of 1 over four zero sums.
    for (const auto& line : Summary(1, 0, 0, 0, 0))
        expected.push_back(line);
    expected.push_back("Run 1 stopped before GM");
    EXPECT_EQ(bench.Log(), expected);
    // Time here is the bench's virtual clock, so the bound is exact and does not depend on machine
    // speed. One full pause would already reach 100 ms and fail.
    EXPECT_LT(bench.clock.TotalSlept(), std::chrono::milliseconds(100));
}

// A stopped detection logs the steps it began and then the stop line, with no "not detected" text.
// The exact frame count and slept time show which waits were cut.
TEST(StopTest, AutoDetectionWritesOnlyTheStopLine) {
    struct Case {
        const char* name;
        // Installs the case's replies and its stop trigger on a fresh bench. The callbacks keep a
        // reference to that bench, which lives until the end of the loop pass that uses it.
        std::function<void(CheckBench&)> arm;
        Lines log;
        std::size_t frames;
        // The exact virtual time slept: 250 ms for each step that finished without a find, and
        // nothing for the wait that was cut. Three finished settles give 750 ms, four give 1000
        // ms.
        std::chrono::milliseconds slept;
    };
    const Case cases[] = {
        // Stopped in step 4's exchange: its 250 ms settle is cut, step 5 never starts.
        {"during step 4",
         [](CheckBench& b) {
             b.serial.OnRequest = [&b](const Bytes& r) {
                 // 0xA0 is the command byte of the step logged as "Checking for CAN with SID", the
                 // fourth request. Earlier steps get the same reply without the stop.
                 if (r.at(1) == 0xA0)
                     b.app.StopRequested = true;
                 // A second byte of 0x80 counts as no find in these steps, so detection moves on.
                 // The third case answers 0x81 instead and ends in the first step.
                 return Frame({0x40, 0x80});
             };
         },
         {"Checking for ISO", "Checking for VPW", "Checking for PWM", "Checking for CAN with SID",
          "Stopped by operator"},
         4,
         std::chrono::milliseconds(3 * 250)},
        // Stopped as step 5 begins its 5000 ms wait: the wait ends at once and its request stays unsent.
        {"during the 5000 ms wait",
         [](CheckBench& b) {
             b.serial.OnRequest = [](const Bytes&) { return Frame({0x40, 0x80}); };
             // The log line is the trigger because no request marks the start of the long wait.
             // The step is therefore already listed when the stop takes effect, but the frame
             // count stays at 4.
             b.app.DebugList.SetListener([&b](const platform::ListBoxEvent& e) {
                 if (e.text == "Checking for KWP Fast Init")
                     b.app.StopRequested = true;
             });
         },
         {"Checking for ISO", "Checking for VPW", "Checking for PWM", "Checking for CAN with SID",
          "Checking for KWP Fast Init", "Stopped by operator"},
         4,
         std::chrono::milliseconds(4 * 250)},
        // A find in the exchange under way still counts.
        {"during a step that finds",
         [](CheckBench& b) {
             b.serial.OnRequest = [&b](const Bytes&) {
                 // The flag is set here too, but the find decides the outcome: the expectations
                 // below want a Pass and CommandStopped false, because the stop cut nothing off.
                 b.app.StopRequested = true;
                 return Frame({0x40, 0x81});
             };
         },
         {"Checking for ISO", "ISO Protocol Detected"},
         1,
         std::chrono::milliseconds(0)},
    };
    for (const Case& c : cases) {
        CheckBench bench;
        bench.UseRs232();
        c.arm(bench);
        Records records;
        bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
        bench.dlg.AutoDetectProtocol();
        EXPECT_EQ(bench.Log(), c.log) << c.name;
        EXPECT_EQ(bench.SerialWrites().size(), c.frames) << c.name;
        EXPECT_EQ(bench.clock.TotalSlept(), c.slept) << c.name;
        // The last expected log line tells the stopped cases from the one that finds, so the flag
        // and the record's result are both derived from it.
        EXPECT_EQ(bench.app.CommandStopped, c.log.back() == "Stopped by operator") << c.name;
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].Result,
                  c.log.back() == "Stopped by operator" ? ui::Outcome::Stopped : ui::Outcome::Pass)
            << c.name;
    }
}

// One run gives five records in order: the four checks, then Test All itself. The single wrong ISO
// reply fails its own record and the final one, while CAN after it still runs and passes.
TEST(VerdictTest, EachCheckOfTestAllHandsOnItsExchange) {
    CheckBench bench;
    bench.UseRs232();
    bench.serial.OnRequest = [](const Bytes& request) {
        // ISO answers wrongly; the rest are healthy.
        return request.at(1) == 0x01 ? Frame({0x40, 0x81, 0x48}) : HealthyRs232Reply(request);
    };
    Records records;
    bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
    bench.dlg.Texts.TypeText(ui::IdRepetitions, "1");
    bench.dlg.TestAll();

    ASSERT_EQ(records.size(), 5u);
    const char* names[] = {"GM", "Ford", "ISO", "CAN", "Test All"};
    const ui::Outcome results[] = {ui::Outcome::Pass, ui::Outcome::Pass, ui::Outcome::Fail,
                                       ui::Outcome::Pass, ui::Outcome::Fail};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].Name, names[i]);
        EXPECT_EQ(records[i].Run, 1);
        EXPECT_EQ(records[i].Result, results[i]) << names[i];
    }
    // The checksum leaves out the leading FF: 02+05+68+6A+01+01 is DB in hexadecimal, the last
    // byte of the traced GM request.
    EXPECT_EQ(records[0].Request, WithChecksum({0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01}));
    EXPECT_EQ(records[0].Reply, GmPass);
    EXPECT_EQ(records[2].Reply, Frame({0x40, 0x81, 0x48}));
    // The CAN verdict is the first frame's, not the two read after it.
    EXPECT_EQ(records[3].Reply, CanPass);
    // The record for Test All carries the probe request rather than that of any check. Its only
    // non-zero byte after FF is 83, so the checksum is 83 as well.
    EXPECT_EQ(records[4].Request, WithChecksum({0xFF, 0x83}));
    EXPECT_EQ(records[4].Detail, "3 of 4 checks passed");
    // The five 100 ms pauses of a run alone make up this lower bound. The duration covers the
    // whole command, not one exchange.
    EXPECT_GE(records[4].DurationMs, 500.0);

    // A single check outside Test All belongs to no run.
    records.clear();
    bench.dlg.OnCommand(ui::IdFord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Run, 0);
}

// USB buffers hold a report id before the frame, and the record must drop it so that the same
// bytes are reported on both links.
TEST(VerdictTest, OnUsbTheReportIdIsNotPartOfTheFrame) {
    CheckBench bench;
    bench.UseUsb();
    Records records;
    bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
    bench.QueueUsbReply(GmPass);
    bench.dlg.OnCommand(ui::IdGm);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Result, ui::Outcome::Pass);
    EXPECT_EQ(records[0].Request, WithChecksum({0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01}));
    // A USB read brings more bytes than the 14 of the expected frame, so only the first 14 are
    // compared. A report id left in place would shift them all by one.
    EXPECT_EQ(Bytes(records[0].Reply.begin(), records[0].Reply.begin() + 14), GmPass);
}

// An empty reply stands for a silent interface. Both commands run on one bench, so their records
// arrive in the order of the calls.
TEST(VerdictTest, AutoDetectionAndInformationFailWhenNothingAnswers) {
    CheckBench bench;
    bench.UseRs232();
    bench.serial.OnRequest = [](const Bytes&) { return Bytes{}; };
    Records records;
    bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
    bench.dlg.AutoDetectProtocol();
    bench.dlg.GetInterfaceInfo();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Name, "Auto Detect Protocol");
    EXPECT_EQ(records[0].Result, ui::Outcome::Fail);
    EXPECT_EQ(records[0].Detail, "**No Protocol Detected**");
    EXPECT_EQ(records[1].Name, "Get Interface Info");
    EXPECT_EQ(records[1].Result, ui::Outcome::Fail);
    EXPECT_TRUE(records[1].Reply.empty());
}

// The same exchange is traced on both links. The USB lines start with the report id 00, making the
// request 16 bytes instead of 15, and the USB reply also shows two bytes after the 14 of the
// frame.
TEST(TraceTest, OneGmExchangeOnEachLink) {
    for (int link : {0, 1}) {
        CheckBench bench;
        Lines trace;
        if (link == 0) {
            bench.UseRs232();
            bench.serial.OnRequest = HealthyRs232Reply;
        } else {
            bench.UseUsb();
            bench.QueueUsbReply(GmPass);
        }
        bench.app.FrameTracer = [&trace](const CPelkanTesterApp::FrameTraceEvent& e) {
            trace.push_back(links::FormatFrameTrace(e));
        };
        bench.dlg.OnCommand(ui::IdGm);
        ASSERT_EQ(trace.size(), 2u) << link;
        const std::string request = link == 0
                                        ? "RS232  request  FF 02 05 68 6A 01 01 00 00 00 00 00 00 00 DB"
                                        : "USB    request  00 FF 02 05 68 6A 01 01 00 00 00 00 00 00 00 DB";
        const std::string reply = link == 0
                                      ? "RS232  reply    40 82 48 6B F1 41 42 43 44 45 46 47 48 00"
                                      : "USB    reply    00 40 82 48 6B F1 41 42 43 44 45 46 47 48 00 00 00";
        // The time stamp varies, so only its form is matched: padding, digits and three decimals.
        // The frame text can be appended unescaped because it holds no regex operators, and since
        // the whole line must match, one extra byte fails the test.
        EXPECT_TRUE(std::regex_match(trace[0], std::regex(R"( *\d+\.\d{3} ms  )" + request))) << trace[0];
        EXPECT_TRUE(std::regex_match(trace[1], std::regex(R"( *\d+\.\d{3} ms  )" + reply))) << trace[1];
        EXPECT_TRUE(bench.Log().empty()) << "the debugging list is not touched";
    }
}

// A silent interface gives three trace lines, one request and two empty reads, where a GM exchange
// that is answered gives two.
TEST(TraceTest, AReadThatBringsNothingIsShownAsSuch) {
    CheckBench bench;
    bench.UseRs232();
    bench.serial.OnRequest = [](const Bytes&) { return Bytes{}; };
    Lines trace;
    bench.app.FrameTracer = [&trace](const CPelkanTesterApp::FrameTraceEvent& e) {
        trace.push_back(links::FormatFrameTrace(e));
    };
    bench.dlg.OnCommand(ui::IdFord);
    // The zero-reply rule reads twice.
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_NE(trace[1].find("RS232  reply    (nothing)"), std::string::npos) << trace[1];
    EXPECT_NE(trace[2].find("RS232  reply    (nothing)"), std::string::npos) << trace[2];
}

} // namespace
