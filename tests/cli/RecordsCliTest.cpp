// The built host and the bench's unit records: what a run leaves in the store (against the simulator), a store
// that cannot take it, and history, yield and export read back from a small store whose figures are worked
// out here by hand.
#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "cli/RecordCommands.h"
#include "records/RecordJson.h"
#include "records/Store.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using cli_test::CliResult;
using cli_test::Lines;
using cli_test::ReadFile;
using cli_test::ScratchDir;
using cli_test::SimEnv;
using testing_support::SimProcess;

// Runs the command-line host and checks its exit code, its output and what its record store holds
// afterwards. One group of tests lets the host work against a simulator and reads the records back
// through JsonHistory, which is the history command itself, so writing and reading are tested
// together. The other group fills a store with six fixed runs through FixtureStore and compares
// yield, history and export with known figures. Each test keeps its files in a scratch folder of
// its own.
CliResult Cli(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // The fixture's times are UTC, and --since names a day on the station's clock.
    env.emplace("TZ", "UTC");
    return cli_test::RunCli({std::move(args), std::move(env), {}});
}

// Reads the store through the host and keeps the order of its output, newest run first, which the
// callers index by. The extra arguments narrow the query, by a unit or by --since.
std::vector<records::RunRecord> JsonHistory(const std::string& store, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"history", "--json", "--records=" + store};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliResult result = Cli(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<records::RunRecord> runs;
    for (const std::string& line : Lines(result.out)) {
        // A line that cannot be read is reported and left out, so the caller's count falls short
        // as well.
        auto run = records::RecordFromJson(line);
        EXPECT_TRUE(run) << line;
        if (run)
            runs.push_back(std::move(*run));
    }
    return runs;
}

TEST(RecordsCliTest, EachCommandThatReachedTheInterfaceLeavesOneRecord) {
    ScratchDir scratch;
    const std::string store = scratch / "records.sqlite3";
    // The two versions given here must come back in the record's interface identity.
    SimProcess sim({"--bus", "iso", "--legacy-version", "21", "--can-version", "35"});
    // Four commands but three records: dest=7 only sets an address. test-all=2 makes one record
    // that covers both of its runs.
    const CliResult run = Cli({"--records=" + store, "--unit=PK-0001", "--operator=ana", "--station=bench-3", "gm",
                               "info", "test-all=2", "dest=7"},
                              SimEnv(sim));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Newest first; setting the address exchanged no frame and left no record.
    const auto runs = JsonHistory(store);
    // Fatal on purpose, since the lines below index three records.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].Command, "Test All");
    EXPECT_EQ(runs[1].Command, "Get Interface Info");
    EXPECT_EQ(runs[2].Command, "GM");
    for (const auto& record : runs) {
        EXPECT_EQ(record.UnitSerial, "PK-0001");
        EXPECT_EQ(record.Operator, "ana");
        EXPECT_EQ(record.Station, "bench-3");
        EXPECT_EQ(record.Result, records::Outcome::Pass);
        EXPECT_EQ(record.Link.Kind, records::LinkKind::Rs232);
        EXPECT_EQ(record.Link.DevicePath, sim.ComPath());
        EXPECT_FALSE(record.ProgramVersion.empty());
    }
    // Test All: every check of both runs, numbered; the identity read before it in the session.
    const auto& testAll = runs[0];
    // Guards front() and back(), which must not be called on an empty vector.
    ASSERT_FALSE(testAll.Checks.empty());
    EXPECT_EQ(testAll.Checks.front().Name, "GM");
    EXPECT_EQ(testAll.Checks.front().TestAllRun, 1);
    EXPECT_EQ(testAll.Checks.back().TestAllRun, 2);
    EXPECT_FALSE(testAll.Checks.front().Request.empty());
    ASSERT_TRUE(testAll.Interface);
    EXPECT_EQ(testAll.Interface->LegacyVersion, "21");
    EXPECT_EQ(testAll.Interface->CanVersion, "35");
    // runs[2] is the oldest record. The identity first became known with "info", and it is not
    // added to earlier records afterwards.
    EXPECT_FALSE(runs[2].Interface) << "GM ran before the information was read";

    const CliResult history = Cli({"history", "PK-0001", "--records=" + store});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    EXPECT_NE(history.out.find("  PK-0001  Get Interface Info  pass  station bench-3  operator ana\n"),
              std::string::npos)
        << history.out;
    EXPECT_NE(history.out.find("    interface: serial -, legacy 21, CAN 35, destination "), std::string::npos);
}

TEST(RecordsCliTest, ARunStoppedByASignalIsRecordedAsStoppedWithWhatItDid) {
    // The exit status follows the shell's convention of 128 plus the signal number: SIGINT is 2
    // and gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
    struct Case {
        int signal;
        int status;
    };
    for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        // A new folder and simulator for each signal, so that the store holds just the one record
        // of this round.
        ScratchDir scratch;
        const std::string store = scratch / "records.sqlite3";
        SimProcess sim({"--bus", "iso"});
        bool sent = false;
        // A thousand runs leave ample time for the signal to arrive midway. The call is built by
        // hand because Cli has no way to pass an output hook, so the time zone has to be added
        // here as well.
        cli_test::CliCall call{{"--json", "--records=" + store, "--unit=PK-0003", "test-all=1000", "gm"}, SimEnv(sim), {}};
        call.env.emplace("TZ", "UTC");
        // Waiting for the second run to be announced means the first has finished, so the record
        // has completed checks to show.
        call.onOutput = cli_test::SignalOnce("Running Test# 2", c.signal, sent);
        const CliResult run = cli_test::RunCli(call);
        // If the text never appeared, no signal was sent, and the checks below would say nothing
        // about stopping.
        ASSERT_TRUE(sent) << run.out;
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        // The stopped Test All is recorded; the gm after it never ran.
        const auto runs = JsonHistory(store);
        ASSERT_EQ(runs.size(), 1u) << "signal " << c.signal;
        EXPECT_EQ(runs[0].Command, "Test All");
        EXPECT_EQ(runs[0].Result, records::Outcome::Stopped);
        ASSERT_FALSE(runs[0].Checks.empty());
        EXPECT_EQ(runs[0].Checks.front().TestAllRun, 1);
        EXPECT_EQ(runs[0].Checks.front().Verdict, records::Outcome::Pass);
    }
}

TEST(RecordsCliTest, JunitSuitesCarryTheUnitTheBenchAndTheInterface) {
    ScratchDir scratch;
    const std::string junit = scratch / "verdicts.xml";
    SimProcess sim({"--bus", "iso", "--legacy-version", "21", "--can-version", "35"});
    // The unit holds the characters that XML must escape in an attribute. With records off, the
    // report has to get the unit, station and operator without any store.
    const CliResult run = Cli({"--records=off", "--report=junit:" + junit, "--unit=PK<&\"1>", "--operator=ana",
                               "--station=bench-3", "gm", "info"},
                              SimEnv(sim));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string xml = ReadFile(junit);
    // Before the information was read the interface is unknown; after, its identity is a property too.
    EXPECT_NE(xml.find("<testsuite name=\"gm\" id=\"1\""), std::string::npos) << xml;
    // The text runs from the opening of the properties to the test case without a gap, so it also
    // proves that no interface property stands in the GM suite.
    EXPECT_NE(xml.find("    <properties>\n"
                       "      <property name=\"unit_serial\" value=\"PK&lt;&amp;&quot;1&gt;\"/>\n"
                       "      <property name=\"station\" value=\"bench-3\"/>\n"
                       "      <property name=\"operator\" value=\"ana\"/>\n"
                       "    </properties>\n"
                       "    <testcase name=\"GM\""),
              std::string::npos)
        << xml;
    // Starts at the operator and ends at the test case, so the two versions must be the only
    // properties between them.
    EXPECT_NE(xml.find("      <property name=\"operator\" value=\"ana\"/>\n"
                       "      <property name=\"interface_legacy_version\" value=\"21\"/>\n"
                       "      <property name=\"interface_can_version\" value=\"35\"/>\n"
                       "    </properties>\n"
                       "    <testcase name=\"Get Interface Info\""),
              std::string::npos)
        << xml;
}

TEST(RecordsCliTest, AStoreThatCannotBeWrittenIsSaidAndFailsTheRunWithFailExit) {
    ScratchDir scratch;
    // A folder where the store's file should be: the record goes to the pending file beside it.
    const std::string store = scratch / "records.sqlite3";
    std::filesystem::create_directory(store);
    SimProcess sim({"--bus", "iso"});
    // Both rounds use the same blocked store, so each adds one line to the pending file.
    for (const bool failExit : {false, true}) {
        std::vector<std::string> args{"--records=" + store, "--unit=PK-0002", "gm"};
        // The option goes in front, ahead of the command.
        if (failExit)
            args.insert(args.begin(), "--fail-exit");
        const CliResult run = Cli(args, SimEnv(sim));
        // The lost record alone decides here: the check itself passes, so the exit code is 0
        // without --fail-exit and 1 with it.
        EXPECT_EQ(run.exitCode, failExit ? 1 : 0) << run.err;
        // The verdict is shown all the same, and the log and standard error say what became of the record.
        EXPECT_NE(run.out.find("GM"), std::string::npos);
        EXPECT_NE(run.out.find("Record not saved to the store ("), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("pelkan-tester-cli: Record not saved to the store ("), std::string::npos)
            << run.err;
    }
    const std::string pending = ReadFile(store + ".pending.jsonl");
    const auto lines = Lines(pending);
    // One line per round: the second run appends and does not replace what the first one left.
    ASSERT_EQ(lines.size(), 2u);
    const auto record = records::RecordFromJson(lines[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->UnitSerial, "PK-0002");
}

TEST(RecordsCliTest, RecordsOffLeavesNoStore) {
    ScratchDir scratch;
    SimProcess sim({"--bus", "iso"});
    auto env = SimEnv(sim);
    // The default store would be created under this folder, so finding it empty proves that the
    // run wrote none.
    env["XDG_DATA_HOME"] = scratch.Path().string();
    const CliResult run = Cli({"--records=off", "gm"}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));

    // Without the option the store is the user's data folder's.
    ASSERT_EQ(Cli({"gm"}, env).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "pelkan-tester" / "records.sqlite3"));
}

// The fixture: four units on two days and two stations.
//   day 1 (2026-12-16, bench-1): U1 pass; U2 fail (Ford)
//   day 2 (2026-12-17, bench-2): U2 pass; U3 fail (CAN), U3 fail (CAN) again; U4 pass
// Units tested 4. First runs: U1 pass, U2 fail, U3 fail, U4 pass: first-pass yield 2/4 = 50.0 %.
// Last runs: U1 pass, U2 pass, U3 fail, U4 pass: final yield 3/4 = 75.0 %. Retests: U2 once, U3 once = 2.
// Failures by first failing check: CAN 2 (U3's runs), Ford 1.
// By day, each day on its own: day 1 has U1 and U2 (first and final 1/2 = 50.0 %, no retest); day 2 has U2,
// U3, U4 (first and final 2/3 = 66.7 %, U3's retest).
records::RunRecord FixtureRun(const std::string& unit, int day, int minute, const std::string& failing) {
    records::RunRecord run;
    // A new id for each run keeps the two failing runs of U3 apart as separate records.
    run.RunId = records::NewRunId();
    run.UnitSerial = unit;
    // The station follows from the day, 16 or anything else, so grouping by station and by day
    // splits the fixture in the same way.
    run.Station = day == 16 ? "bench-1" : "bench-2";
    run.Operator = "ana";
    run.ProgramVersion = "6.8.0";
    run.Command = "Test All";
    run.Link = {records::LinkKind::Rs232, 1, "/dev/ttyS0", 19200};
    // Runs start at 10:00 UTC plus the given minutes: day 17 with minute 15 is shown as
    // 2026-12-17T10:15:00.000+00:00.
    const auto start = std::chrono::sys_days{std::chrono::December / day / 2026} + 10h + std::chrono::minutes{minute};
    run.Start = {start, 0min};
    run.End = {start + 5s, 0min};
    // An empty failing name means that the run passed.
    run.Result = failing.empty() ? records::Outcome::Pass : records::Outcome::Fail;
    run.FirstFailingCheck = failing;
    records::CheckRecord check;
    // One check per run. A failing run has only the check it failed on, so the yield's failure
    // count and the history's "first failing" both name it.
    check.Name = failing.empty() ? "GM" : failing;
    check.TestAllRun = 1;
    check.Verdict = run.Result;
    check.Reason = failing.empty() ? "" : "no reply within 3.1 s";
    // No reply is set, which is why the history prints "reply -" after "request FF 02".
    check.Request = {0xFF, 0x02};
    check.Duration = 120ms;
    run.Checks.push_back(check);
    return run;
}

std::string FixtureStore(const ScratchDir& scratch) {
    const std::string path = scratch / "fixture.sqlite3";
    // The store object ends with this function, so it is gone before a test starts the host on the
    // same file.
    records::Store store(path);
    // Written in order of time. U2 fails first and passes the next day, which is what sets the
    // final yield apart from the first-pass yield.
    for (const auto& run : {FixtureRun("U1", 16, 0, ""), FixtureRun("U2", 16, 5, "Ford"),
                            FixtureRun("U2", 17, 0, ""), FixtureRun("U3", 17, 5, "CAN"),
                            FixtureRun("U3", 17, 10, "CAN"), FixtureRun("U4", 17, 15, "")})
        EXPECT_EQ(store.Write(run).Status, records::WriteStatus::Stored);
    return path;
}

TEST(RecordsCliTest, YieldOfTheFixtureAsWorkedOutByHand) {
    ScratchDir scratch;
    const std::string store = FixtureStore(scratch);
    const CliResult total = Cli({"yield", "--records=" + store});
    ASSERT_EQ(total.exitCode, 0) << total.err;
    // Compares the whole output, so the order of the failures counts too: CAN with 2 comes before
    // Ford with 1.
    EXPECT_EQ(total.out, "Units tested: 4\n"
                         "First-pass yield: 50.0% (2 of 4)\n"
                         "Final yield: 75.0% (3 of 4)\n"
                         "Retests: 2\n"
                         "Failures by first failing check:\n"
                         "  CAN: 2\n"
                         "  Ford: 1\n");
    const CliResult byDay = Cli({"yield", "--by=day", "--records=" + store});
    ASSERT_EQ(byDay.exitCode, 0) << byDay.err;
    // Looks for the section only, as the totals stand around it. On day 17 the first runs are U2
    // pass, U3 fail and U4 pass: 2 of 3, or 66.7%.
    EXPECT_NE(byDay.out.find("By day:\n"
                             "  2026-12-16: 2 units, first-pass 50.0%, final 50.0%, retests 0\n"
                             "  2026-12-17: 3 units, first-pass 66.7%, final 66.7%, retests 1\n"),
              std::string::npos)
        << byDay.out;
    // Since day 2: U2's passing run is its first.
    const CliResult since = Cli({"yield", "--since=2026-12-17", "--by=station", "--records=" + store});
    ASSERT_EQ(since.exitCode, 0) << since.err;
    // U2's failure on Ford lies before the date, so Ford is missing from the failures and U2 no
    // longer counts as a retest. The one left is U3's. bench-1 had runs on day 1 only and drops
    // out.
    EXPECT_EQ(since.out, "Units tested: 3\n"
                         "First-pass yield: 66.7% (2 of 3)\n"
                         "Final yield: 66.7% (2 of 3)\n"
                         "Retests: 1\n"
                         "By station:\n"
                         "  bench-2: 3 units, first-pass 66.7%, final 66.7%, retests 1\n"
                         "Failures by first failing check:\n"
                         "  CAN: 2\n");
}

TEST(RecordsCliTest, HistoryAndExportOfTheFixture) {
    ScratchDir scratch;
    const std::string store = FixtureStore(scratch);
    const CliResult all = Cli({"history", "--records=" + store});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const auto lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 6u);
    // History lists the newest run first, so U4 at 10:15 on day 2 leads and U1 closes the list.
    EXPECT_EQ(lines.front(),
              "2026-12-17T10:15:00.000+00:00  U4  Test All  pass  station bench-2  operator ana");
    EXPECT_EQ(lines.back(), "2026-12-16T10:00:00.000+00:00  U1  Test All  pass  station bench-1  operator ana");

    const CliResult unit = Cli({"history", "U3", "--records=" + store});
    ASSERT_EQ(unit.exitCode, 0) << unit.err;
    // Naming a unit adds a line for the check beneath each run.
    EXPECT_EQ(unit.out, "2026-12-17T10:10:00.000+00:00  U3  Test All  fail  first failing: CAN  station bench-2  "
                        "operator ana\n"
                        "    CAN  run 1  fail  120 ms  request FF 02  reply -  reason: no reply within 3.1 s\n"
                        "2026-12-17T10:05:00.000+00:00  U3  Test All  fail  first failing: CAN  station bench-2  "
                        "operator ana\n"
                        "    CAN  run 1  fail  120 ms  request FF 02  reply -  reason: no reply within 3.1 s\n");
    // Four of the six runs fall on day 2.
    EXPECT_EQ(JsonHistory(store, {"--since=2026-12-17"}).size(), 4u);

    const std::string csv = scratch / "runs.csv";
    const CliResult exported = Cli({"export", "--format=csv", "--since=2026-12-17", "--records=" + store, csv});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto rows = Lines(ReadFile(csv));
    // One header row and the four runs of day 2.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].rfind("run_id,unit_serial,", 0), 0u);
    // Export goes from oldest to newest, the reverse of history: the first row is U2 at 10:00.
    EXPECT_NE(rows[1].find(",U2,bench-2,"), std::string::npos) << rows[1];

    const std::string jsonl = scratch / "runs.jsonl";
    ASSERT_EQ(Cli({"export", "--format=jsonl", "--records=" + store, jsonl}).exitCode, 0);
    const auto records = Lines(ReadFile(jsonl));
    // JSON lines have no header, so six runs make six lines.
    ASSERT_EQ(records.size(), 6u);
    // The local variable named records does not hide the namespace here, because the lookup of a
    // name before "::" ignores variables.
    const auto first = records::RecordFromJson(records[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->UnitSerial, "U1");
    EXPECT_EQ(first->Checks.size(), 1u);

    // A file that cannot be made costs nothing and says why.
    const CliResult refused =
        Cli({"export", "--format=csv", "--records=" + store, (scratch / "missing") + "/runs.csv"});
    // A failure while running gives 1; wrong arguments give 2, as the usage test at the end
    // expects.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot create export file"), std::string::npos) << refused.err;
}

TEST(RecordsCliTest, HostileSerialsAreStoredAsGivenAndShownEscaped) {
    ScratchDir scratch;
    const std::string store = scratch / "records.sqlite3";
    // Holds a quote and SQL text, a line break, an escape sequence that would colour a terminal,
    // and a backslash, the very character used for showing the others.
    const std::string hostile = "'); DROP TABLE runs; --\n\x1b[31mred\\";
    SimProcess sim({"--bus", "iso"});
    ASSERT_EQ(Cli({"--records=" + store, "--unit=" + hostile, "--operator=O'Brien", "gm"}, SimEnv(sim)).exitCode,
              0);
    // 10240 characters, to show that a long serial is not cut short.
    const std::string big(10 * 1024, 'x');
    ASSERT_EQ(Cli({"--records=" + store, "--unit=" + big, "gm"}, SimEnv(sim)).exitCode, 0);

    const auto runs = JsonHistory(store);
    ASSERT_EQ(runs.size(), 2u);
    // Newest first, so the long serial from the second run comes before the hostile one.
    EXPECT_EQ(runs[0].UnitSerial, big);
    EXPECT_EQ(runs[1].UnitSerial, hostile);
    EXPECT_EQ(runs[1].Operator, "O'Brien");

    // The same text also serves as the filter, so it must pass through the query unchanged and
    // find its run.
    const CliResult shown = Cli({"history", hostile, "--records=" + store});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The line break and the escape show as \x0A and \x1B. The backslash is doubled, so a real one
    // cannot be mistaken for the start of an escape.
    EXPECT_NE(shown.out.find("  '); DROP TABLE runs; --\\x0A\\x1B[31mred\\\\  GM  pass  station "),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_NE(shown.out.find("operator O'Brien"), std::string::npos);
}

TEST(RecordsCliTest, WindowAndHostWriteTheStoreAtOnce) {
    ScratchDir scratch;
    const std::string store = scratch / "records.sqlite3";
    SimProcess sim({"--bus", "iso"});
    // The window's side: its recorder writes through the same sink the windows use, on its own thread,
    // while the host runs a Test All of several runs against the simulator.
    std::atomic<bool> hostDone{false};
    // This counter and the list below are plain variables: only the thread touches them until
    // join, and the test reads them only after it.
    int windowRecords = 0;
    std::vector<ui::RecordWriteReport> refused;
    std::thread window([&] {
        ui::RunRecorder recorder(ui::OpenStoreSink(store));
        recorder.SetUnitSerial("WINDOW");
        // Goes on while the host runs, and for at least 20 records in any case, so a quick host
        // still leaves a fair number of writes.
        while (!hostDone.load() || windowRecords < 20) {
            recorder.Begin("GM");
            recorder.Add({"GM", 0, ui::Outcome::Pass, "", {0xFF, 0x02}, {0x40}, 1.0});
            const auto report = recorder.End({});
            // Collected here and judged after the join, so that one list shows whatever went wrong
            // during the overlap.
            if (report && !report->Stored())
                refused.push_back(*report);
            ++windowRecords;
        }
    });
    // With --fail-exit a record that could not be stored would give exit code 1, so the 0 expected
    // below also vouches for the host's writes.
    const CliResult host =
        Cli({"--fail-exit", "--records=" + store, "--unit=HOST", "gm", "test-all=3", "ford", "iso"}, SimEnv(sim));
    // Must come before join: the thread ends only once it sees the flag.
    hostDone = true;
    window.join();
    EXPECT_EQ(host.exitCode, 0) << host.err;
    // front() is evaluated only when the check fails, and then the list has an entry; googletest
    // skips the streamed message on success.
    EXPECT_TRUE(refused.empty()) << refused.front().Message();

    // One record for each of gm, test-all=3, ford and iso; the three runs of Test All share
    // theirs.
    EXPECT_EQ(JsonHistory(store, {"HOST"}).size(), 4u);
    // An exact match with the thread's own count shows that no record was lost or stored twice.
    EXPECT_EQ(static_cast<int>(JsonHistory(store, {"WINDOW"}).size()), windowRecords);
    // The pending file takes records the store would not, so its absence means that none was
    // diverted.
    EXPECT_FALSE(std::filesystem::exists(store + ".pending.jsonl"));
}

TEST(RecordsCliTest, UsageErrorsRunNothing) {
    ScratchDir scratch;
    const std::string store = FixtureStore(scratch);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is looked for as part of the error output. 2026-02-30 has the right form but is
    // no real date, so the calendar is checked and not just the pattern.
    const std::vector<Case> cases{
        {{"yield", "U1"}, "yield takes no unit"},
        {{"history", "U1", "U2"}, "history takes one unit at most"},
        {{"export", "out.csv"}, "export needs --format=csv|jsonl and one FILE"},
        {{"export", "--format=xml", "out.csv"}, "expected --format=csv or --format=jsonl"},
        {{"history", "--by=day"}, "--json goes with history, --by with yield"},
        {{"yield", "--by=week"}, "expected --by=day, station or check"},
        {{"history", "--since=2026-02-30"}, "expected --since=YYYY-MM-DD"},
        {{"history", "--since=yesterday"}, "expected --since=YYYY-MM-DD"},
        {{"history", "--records"}, "expected --records=PATH or --records=off"},
        {{"gm", "--unit"}, "expected --unit=VALUE"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The record commands get a store that does exist, so a refusal must come from the
        // arguments and not from a missing file, which would give exit code 1.
        if (args.front() != "gm")
            args.push_back("--records=" + store);
        const CliResult result = Cli(args);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Nothing on standard output shows that the command stopped before printing any result.
        EXPECT_EQ(result.out, "");
    }
    // Reading never makes a store.
    const CliResult missing = Cli({"history", "--records=" + (scratch / "none.sqlite3")});
    // The arguments are fine this time, so the code is 1 and not 2.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no records yet"), std::string::npos) << missing.err;
    // Opening a database to read it could leave an empty file behind, which later reads would take
    // for a store.
    EXPECT_FALSE(std::filesystem::exists(scratch / "none.sqlite3"));
}

} // namespace
