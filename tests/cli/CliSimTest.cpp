// The built host against the real simulator: aliases against their action forms, verdict reports, the
// failed exit, a stop by SIGINT, the frame trace and the setup check.
#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "cli/MiniJson.h"
#include "platform/posix/PosixSerialPort.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <signal.h>

namespace {

using cli_test::ReadFile;
using cli_test::ScratchDir;
using cli_test::SignalOnce;
using cli_test::SimEnv;

using cli_test::CliCall;
using cli_test::CliResult;
using cli_test::Lines;
using testing_support::SimProcess;

// Each alias in turn, and the same run again in the action form: the JSON events must be the same.
TEST(CliSimTest, AliasesBehaveAsTheirActions) {
    struct Step {
        std::string alias;
        std::vector<std::string> actions;
    };
    // All steps run in one process, so state carries over and their order matters. A check runs
    // between the two bad-checksum words, and com=2 is followed by com=1, the one port SimEnv
    // maps, before later steps need the line again.
    const std::vector<Step> steps = {
        {"software-info", {"menu:32793"}},
        {"dest=7", {"set:main:1009=7", "click:main:1007"}},
        {"gm", {"click:main:1001"}},
        {"dest=FF", {"set:main:1009=FF", "click:main:1007"}},
        {"ford", {"click:main:1002"}},
        {"iso", {"click:main:1003"}},
        {"can", {"click:main:1004"}},
        {"test-all=1", {"set:main:1006=1", "click:main:1005"}},
        {"auto-detect", {"menu:32788"}},
        {"info", {"menu:32783"}},
        {"bad-checksum", {"menu:32774"}},
        {"gm", {"click:main:1001"}},
        {"bad-checksum", {"menu:32774"}},
        {"delay=0", {"set:custom:1006=0"}},
        {"custom=1:FF,30,01,00,00,00,00,00,00,00,00,00,00,00",
         {"set:custom:1016=FF", "set:custom:1017=30", "set:custom:1018=01", "set:custom:1019=00",
          "set:custom:1020=00", "set:custom:1021=00", "set:custom:1022=00", "set:custom:1023=00",
          "set:custom:1024=00", "set:custom:1025=00", "set:custom:1026=00", "set:custom:1027=00",
          "set:custom:1028=00", "set:custom:1029=00", "click:custom:1037"}},
        {"next-response", {"click:custom:1067"}},
        {"no-checksum=2", {"menu:32791"}},
        {"no-checksum=2", {"menu:32791"}},
        {"eid-functional", {"click:eid:1032"}},
        {"eid-address=18DB33F1", {"set:eid:1006=18DB33F1", "click:eid:1036"}},
        {"eid-mask-filter=FFFFFF00:18DAF100",
         {"set:eid:1007=FFFFFF00", "set:eid:1008=18DAF100", "click:eid:1037"}},
        {"sid-address=7DF", {"set:eid:1009=7DF", "click:eid:1038"}},
        {"sid-mask-filter=7F0:7E8", {"set:eid:1010=7F0", "set:eid:1011=7E8", "click:eid:1039"}},
        {"baud=38400", {"menu:32797"}},
        {"baud=19200", {"menu:32796"}},
        {"com=2", {"menu:32800"}},
        {"com=1", {"menu:32799"}},
        {"usb", {"menu:32781"}},
        {"auto-renumerate", {"menu:32776"}},
        {"renumerate", {"click:main:1038"}},
        {"gm", {"click:main:1001"}},
        {"auto-renumerate", {"menu:32776"}},
        {"rs232", {"menu:32780"}},
    };
    std::vector<std::string> aliasArgs{"--json"}, actionArgs{"--json"};
    for (const Step& step : steps) {
        // An alias is always one argument while its actions may be several: dest=7 adds one word
        // to the first list and two to the second.
        aliasArgs.push_back(step.alias);
        actionArgs.insert(actionArgs.end(), step.actions.begin(), step.actions.end());
    }
    // A fresh interface for each run, found at once by auto-detection.
    CliResult byAlias, byAction;
    {
        // The braces end the first simulator before the second starts, so nothing the first run
        // did to the interface can reach the second.
        SimProcess sim({"--bus", "iso"});
        ASSERT_TRUE(sim.Ready());
        byAlias = cli_test::RunCli({aliasArgs, SimEnv(sim), {}});
    }
    {
        SimProcess sim({"--bus", "iso"});
        ASSERT_TRUE(sim.Ready());
        byAction = cli_test::RunCli({actionArgs, SimEnv(sim), {}});
    }
    // The exit codes come first, because two runs that broke down in the same way would have equal
    // output too.
    ASSERT_EQ(byAlias.exitCode, 0) << byAlias.err;
    ASSERT_EQ(byAction.exitCode, 0) << byAction.err;
    EXPECT_EQ(Lines(byAlias.out), Lines(byAction.out));
    // The run really went through the steps that talk to the interface.
    for (const char* line : {R"({"event":"log","text":"ISO Protocol Detected"})",
                             R"({"event":"text","window":"main","control":1014,"text":"Pass"})",
                             R"({"event":"log","text":"Legacy Version: 21"})"})
        EXPECT_NE(byAlias.out.find(line), std::string::npos) << line;
}

TEST(CliSimTest, MalformedAliasRunsNothing) {
    for (const char* bad : {"test-all=lots", "baud=4800", "custom=1:FF,02"}) {
        // The good word comes first, so any output would betray that it ran before the bad one was
        // parsed. The missing port adds to this: start-up itself would print a line about it, so
        // empty output means that not even start-up took place.
        CliResult run = cli_test::RunCli({{"software-info", bad}, {{"PELKAN_COM1", "/nonexistent/tty"}}, {}});
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
        EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
    }
}

TEST(CliSimTest, ReportsOfTestAllInBothFormats) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    ScratchDir dir;
    const auto junit = dir / "verdicts.xml";
    const auto json = dir / "verdicts.json";
    // Two runs of five checks and one single check make the 11 tests counted in both reports.
    CliResult run = cli_test::RunCli(
        {{"--report=junit:" + junit, "--report=json:" + json, "test-all=2", "gm"}, SimEnv(sim), {}});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    auto document = minijson::Parse(ReadFile(json));
    ASSERT_TRUE(document) << ReadFile(json);
    const minijson::Value& report = *document;
    EXPECT_EQ(report["tests"].num(), 11);
    EXPECT_EQ(report["failures"].num(), 0);
    ASSERT_EQ(report["commands"].size(), 2u);
    const minijson::Value& testAll = report["commands"][0];
    EXPECT_EQ(testAll["command"].str(), "test-all=2");
    ASSERT_EQ(testAll["checks"].size(), 10u);
    // The fifth entry is the check of the whole run, which closes each group of five.
    const char* names[] = {"GM", "Ford", "ISO", "CAN", "Test All"};
    // The remainder gives the check and the quotient the run, counted from 1: entry 7 is names[2],
    // "ISO", in run 7 / 5 + 1 = 2.
    for (std::size_t i = 0; i < 10; ++i) {
        const minijson::Value& check = testAll["checks"][i];
        EXPECT_EQ(check["name"].str(), names[i % 5]) << i;
        EXPECT_EQ(check["run"].num(), static_cast<double>(i / 5 + 1)) << i;
        EXPECT_EQ(check["result"].str(), "pass") << i;
        EXPECT_GE(check["duration_ms"].num(), 0) << i;
    }
    const minijson::Value& gm = testAll["checks"][0];
    // The last byte of the request equals the sum of the bytes after the leading FF:
    // 02+05+68+6A+01+01 is DB. In the request of entry 4 below, 83 is the only one that is not
    // zero, so it ends in 83.
    EXPECT_EQ(gm["request"].str(), "FF 02 05 68 6A 01 01 00 00 00 00 00 00 00 DB");
    // Thirteen bytes of two digits with twelve spaces between them are 38 characters. What follows
    // them in the reply is not compared.
    EXPECT_EQ(gm["reply"].str().substr(0, 38), "40 82 48 6B F1 41 42 43 44 45 46 47 48");
    EXPECT_EQ(testAll["checks"][4]["request"].str(), "FF 83 00 00 00 00 00 00 00 00 00 00 00 00 83");
    // A run lasts at least its five pauses of 100 ms.
    EXPECT_GE(testAll["checks"][4]["duration_ms"].num(), 500);
    EXPECT_EQ(report["commands"][1]["command"].str(), "gm");
    // Run 0 marks a check that was started by itself and not by Test All, whose runs count from 1.
    EXPECT_EQ(report["commands"][1]["checks"][0]["run"].num(), 0);

    const std::string xml = ReadFile(junit);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(xml.find(R"(<testsuites name="pelkan-tester" tests="11" failures="0")"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<testsuite name="test-all=2" id="1" tests="10" failures="0")"), std::string::npos);
    EXPECT_NE(xml.find(R"(<testcase name="Test All run 2: CAN")"), std::string::npos);
    EXPECT_NE(xml.find(R"(<testsuite name="gm" id="2" tests="1")"), std::string::npos);
    const std::regex testcase("<testcase ");
    // Counts the elements themselves, so a wrong total in the attributes cannot hide a missing
    // case. The space in the pattern keeps out longer tag names, and a closing tag does not match.
    EXPECT_EQ(std::distance(std::sregex_iterator(xml.begin(), xml.end(), testcase), std::sregex_iterator()),
              11);
    EXPECT_EQ(xml.find("<failure"), std::string::npos);

    // Without python3 the test is marked skipped, but only here at the end: the checks above have
    // run and their failures still count.
    if (std::system("python3 -c 'import xml.dom.minidom' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not here to check the XML";
    // Leaves with 3 when the file parses but holds another number of cases; XML that does not
    // parse ends python with its own error status. Either way the result is not 0.
    const std::string check =
        "python3 -c 'import sys, xml.dom.minidom; d = xml.dom.minidom.parse(sys.argv[1]); "
        "sys.exit(0 if len(d.getElementsByTagName(\"testcase\")) == 11 else 3)' " +
        junit;
    EXPECT_EQ(std::system(check.c_str()), 0) << xml;
}

TEST(CliSimTest, FailExitTurnsAFailedCheckIntoStatusOne) {
    SimProcess sim({"--rs232", "--scenario", "wrong"});
    ASSERT_TRUE(sim.Ready());
    ScratchDir dir;
    const auto junit = dir / "wrong.xml";
    CliResult failing = cli_test::RunCli({{"--fail-exit", "--report=junit:" + junit, "gm"}, SimEnv(sim), {}});
    EXPECT_EQ(failing.exitCode, 1) << failing.err;
    const std::string xml = ReadFile(junit);
    // The byte is counted from 0: in the good reply 40 82 48 6B F1 41 42 43 44 45 46 47 48, number
    // 12 is the last one shown, 48.
    EXPECT_NE(xml.find("<failure message=\"reply differs at byte 12 (expected 48, got 49)\""), std::string::npos)
        << xml;

    // The same wrong reply as before, so the option alone makes the difference between the two
    // statuses.
    CliResult plain = cli_test::RunCli({{"gm"}, SimEnv(sim), {}});
    EXPECT_EQ(plain.exitCode, 0) << "without --fail-exit a failed check is no failed run";
}

TEST(CliSimTest, InformationWithoutAReplyFails) {
    // No USB interface at all: nothing goes out and nothing comes back.
    ScratchDir dir;
    const auto json = dir / "silent.json";
    // An empty folder stands for a USB side without devices; with it the result does not depend on
    // what is plugged into the machine.
    std::filesystem::create_directory(dir / "hid");
    CliResult run = cli_test::RunCli({{"--fail-exit", "--report=json:" + json, "usb", "info"},
                                      {{"PELKAN_COM1", "/nonexistent/tty"}, {"PELKAN_HID_DIR", dir / "hid"}},
                                      {}});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    auto report = minijson::Parse(ReadFile(json));
    ASSERT_TRUE(report) << ReadFile(json);
    // Fatal, since the entry is indexed right below. Commands that ran no check are left out of
    // the list, so info is entry 0 although it was the second command.
    ASSERT_EQ((*report)["commands"].size(), 1u) << "usb ran no check, so it has no entry";
    const minijson::Value& info = (*report)["commands"][0]["checks"][0];
    EXPECT_EQ((*report)["commands"][0]["command"].str(), "info");
    EXPECT_EQ(info["name"].str(), "Get Interface Info");
    EXPECT_EQ(info["result"].str(), "fail");
    // Both strings are empty because no exchange took place; the check is still listed, as failed.
    EXPECT_EQ(info["request"].str(), "");
    EXPECT_EQ(info["reply"].str(), "");
}

// Stops a long Test All from outside and reads the closing lines of the log back to see that its
// counters fit the point where it stopped. The moment the signal is taken is not fixed, so the
// expected numbers are worked out from what the program itself reports.
TEST(CliSimTest, SigintStopsTestAllAfterTheExchangeUnderWay) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    ScratchDir dir;
    const auto json = dir / "stopped.json";
    // The watcher keeps a reference to this flag, so it has to live until RunCli has returned.
    bool sent = false;
    CliCall call{{"--json", "--report=json:" + json, "test-all=1000", "gm"}, SimEnv(sim), {}};
    // The signal goes out once run 3 has been announced. Later pieces of output hold the same text
    // again, and the flag keeps it to one signal.
    call.onOutput = SignalOnce("Running Test# 3", SIGINT, sent);
    CliResult run = cli_test::RunCli(call);
    ASSERT_TRUE(sent) << run.out;
    // By the usual shell convention a stop by a signal is 128 plus its number; SIGINT is 2.
    EXPECT_EQ(run.exitCode, 130) << run.err;

    std::vector<std::string> log;
    std::string lastProgress;
    for (const std::string& line : Lines(run.out)) {
        static const std::string LogHead = R"({"event":"log","text":")";
        static const std::string ProgressHead = R"({"event":"text","window":"main","control":1010,"text":")";
        // The text lies between the head and the closing quote and brace, which are the 2
        // characters taken off the length. The progress text is overwritten each time, so the last
        // one remains.
        if (line.rfind(LogHead, 0) == 0)
            log.push_back(line.substr(LogHead.size(), line.size() - LogHead.size() - 2));
        if (line.rfind(ProgressHead, 0) == 0)
            lastProgress = line.substr(ProgressHead.size(), line.size() - ProgressHead.size() - 2);
    }
    // Seven lines close a stopped run: the stop itself, the number of runs, four counters and the
    // place where it stopped. The check also keeps the iterator below from going before the
    // beginning.
    ASSERT_GE(log.size(), 7u) << run.out;
    const std::vector<std::string> tail(log.end() - 7, log.end());
    EXPECT_EQ(tail[0], "Stopped by operator");
    // The runs started: the one the signal came in, or the one before when it came between two runs.
    int started = 0;
    ASSERT_EQ(std::sscanf(tail[1].c_str(), "Test All ran %d tests.", &started), 1) << tail[1];
    EXPECT_EQ(lastProgress, "Stopped");
    int stoppedRun = 0;
    // Seven characters and the closing zero fill this buffer, which is why the format below reads
    // at most %7s.
    char notReached[8] = {};
    ASSERT_EQ(std::sscanf(tail[6].c_str(), "Run %d stopped before %7s", &stoppedRun, notReached), 2)
        << tail[6];
    // Run 3 had begun when the signal was sent. It may have been over by the time the signal was
    // noticed, and then run 4 is the one that stops.
    EXPECT_TRUE(stoppedRun >= 3 && stoppedRun <= 4) << tail[6];
    const std::string names[] = {"GM", "FORD", "ISO", "CAN"};
    // Gives the place of the name in the fixed order of the checks, or 4 when it is none of them.
    // The assertion below stops that case.
    const auto firstNotReached =
        std::find(std::begin(names), std::end(names), notReached) - std::begin(names);
    ASSERT_LT(firstNotReached, 4) << tail[6];
    // Stopped before GM: during the run's probes (it started) or between two runs (it did not).
    if (firstNotReached == 0)
        EXPECT_TRUE(started == stoppedRun || started == stoppedRun - 1) << started;
    else
        EXPECT_EQ(started, stoppedRun);
    // The checks before the first one not reached have counted the stopped run too.
    const char* formats[] = {"GM      Passed: %d Failed:%d", "FORD Passed: %d Failed:%d",
                             "ISO     Passed: %d Failed:%d", "CAN    Passed: %d Failed:%d"};
    // Worked through: stopped in run 3 before ISO, GM and FORD have 3 passes each, ISO and CAN
    // still have the 2 of the runs before.
    for (int k = 0; k < 4; ++k) {
        int passed = -1, failed = -1;
        // sscanf gives the number of values it read, so 2 means that the line has the right head
        // and both counts.
        ASSERT_EQ(std::sscanf(tail[2 + k].c_str(), formats[k], &passed, &failed), 2) << tail[2 + k];
        EXPECT_EQ(failed, 0) << tail[2 + k];
        EXPECT_EQ(passed, k < firstNotReached ? stoppedRun : stoppedRun - 1) << tail[2 + k];
    }
    EXPECT_EQ(run.out.find("Complete"), std::string::npos);
    // The search begins at the stop line, so the same event from earlier in the run does not
    // count.
    EXPECT_EQ(run.out.find(R"("control":1014,"text":"Testing")", run.out.find("Stopped by operator")),
              std::string::npos)
        << "gm, the next command, never ran";

    auto report = minijson::Parse(ReadFile(json));
    ASSERT_TRUE(report) << "the report is written on a stop too";
    // Only test-all has an entry; a second one would mean that gm had run.
    EXPECT_EQ((*report)["commands"].size(), 1u);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A JUnit report that is whole: the XML declaration first, the closing tag of the whole last.
bool WholeJunit(const std::string& xml) {
    const std::string close = "</testsuites>\n";
    // The size is tested before the tail is compared: with text shorter than the closing tag the
    // subtraction would wrap around and compare would throw.
    return xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0) == 0 &&
           xml.size() > close.size() && xml.compare(xml.size() - close.size(), close.size(), close) == 0;
}

TEST(CliSimTest, TermAndHangUpStopLikeAnInterruptAndTheReportsAreWritten) {
    struct Case {
        int signal;
        int status;
    };
    // 128 plus the signal's number again: 15 for SIGTERM gives 143, 1 for SIGHUP gives 129.
    for (const Case c : {Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        // Each signal gets its own simulator and folder, so the second round cannot find reports
        // left by the first.
        SimProcess sim({"--rs232"});
        ASSERT_TRUE(sim.Ready());
        ScratchDir dir;
        const auto json = dir / "stopped.json";
        const auto junit = dir / "stopped.xml";
        bool sent = false;
        CliCall call{{"--json", "--report=json:" + json, "--report=junit:" + junit, "test-all=1000", "gm"},
                     SimEnv(sim),
                     {}};
        call.onOutput = SignalOnce("Running Test# 2", c.signal, sent);
        CliResult run = cli_test::RunCli(call);
        ASSERT_TRUE(sent) << run.out;
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_NE(run.out.find(R"({"event":"log","text":"Stopped by operator"})"), std::string::npos);
        EXPECT_NE(run.out.find(R"({"event":"log","text":"Test All ran )"), std::string::npos);

        auto report = minijson::Parse(ReadFile(json));
        ASSERT_TRUE(report) << "signal " << c.signal << ": " << ReadFile(json);
        ASSERT_EQ((*report)["commands"].size(), 1u) << "gm never ran";
        // At least one check is counted as stopped, which sets this report apart from that of a
        // run that came to its end.
        EXPECT_GE((*report)["stopped"].num(), 1) << ReadFile(json);
        EXPECT_TRUE(WholeJunit(ReadFile(junit))) << ReadFile(junit);
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"stopped.json", "stopped.xml"}))
            << "no temporary file is left behind";
    }
}

TEST(CliSimTest, SecondInterruptQuitsAtOnceAndStillLeavesWholeReports) {
    // Every reply comes 1.7 s late, so the exchange under way at the first interrupt is still going at the
    // second: the program ends without waiting for it, with what the run had so far.
    SimProcess sim({"--rs232", "--scenario", "late"});
    ASSERT_TRUE(sim.Ready());
    ScratchDir dir;
    const auto json = dir / "quit.json";
    const auto junit = dir / "quit.xml";
    bool first = false, second = false;
    // gm comes first so that one check is finished and certain to be in the report when the
    // program quits during test-all.
    CliCall call{{"--json", "--report=json:" + json, "--report=junit:" + junit, "gm", "test-all=100"},
                 SimEnv(sim),
                 {}};
    call.onOutput = SignalOnce("Running Test# 1", SIGINT, first);
    // The second once the first has been taken: two sent at once would be one.
    const cli_test::CliExtras extras{"", false, SignalOnce("stopping after the exchange", SIGINT, second)};
    CliResult run = cli_test::RunCli(call, extras);
    ASSERT_TRUE(second) << run.err;
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_EQ(run.out.find("Stopped by operator"), std::string::npos) << "the second interrupt did not wait";

    auto report = minijson::Parse(ReadFile(json));
    ASSERT_TRUE(report) << ReadFile(json);
    // Only gm is certain to be there; whether the interrupted test-all has an entry as well is
    // left open.
    ASSERT_GE((*report)["commands"].size(), 1u);
    const minijson::Value& gm = (*report)["commands"][0];
    EXPECT_EQ(gm["command"].str(), "gm");
    EXPECT_EQ(gm["checks"][0]["result"].str(), "pass");
    EXPECT_TRUE(WholeJunit(ReadFile(junit))) << ReadFile(junit);
}

TEST(CliSimTest, ReportFileIsWholeOrThePreviousOne) {
    // Killed outright mid-run, the program writes nothing more: the report of the run before stays.
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    ScratchDir dir;
    const auto json = dir / "kept.json";
    {
        // The inner block closes the stream, so the old report is on disk before the program
        // starts.
        std::ofstream previous(json);
        previous << "{\"previous\":true}\n";
    }
    bool sent = false;
    CliCall call{{"--json", "--report=json:" + json, "test-all=1000"}, SimEnv(sim), {}};
    // SIGKILL cannot be caught, so the program has no chance to tidy up or to finish a file it had
    // begun.
    call.onOutput = SignalOnce("Running Test# 2", SIGKILL, sent);
    CliResult run = cli_test::RunCli(call);
    ASSERT_TRUE(sent) << run.out;
    // Exactly the old content has to remain. This rules out emptying the file at the start or
    // writing into it as the run goes on.
    EXPECT_EQ(ReadFile(json), "{\"previous\":true}\n");
}

TEST(CliSimTest, ClosedOutputPipeStopsTheRunAndTheReportIsWritten) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    ScratchDir dir;
    const auto json = dir / "piped.json";
    CliCall call{{"--json", "--report=json:" + json, "test-all=50", "gm"}, SimEnv(sim), {}};
    // The second member makes the runner close its end of the pipe once a line has come in, and
    // the program's next write then fails.
    CliResult run = cli_test::RunCli(call, {"", true, {}}); // as `| head -1`
    // 74 is EX_IOERR of sysexits.h. That the program exits with a status at all shows that SIGPIPE
    // did not end it.
    EXPECT_EQ(run.exitCode, 74) << run.err;
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{"pelkan-tester-cli: cannot write to standard output: "
                                        "Broken pipe; stopping after the exchange under way"}));
    auto report = minijson::Parse(ReadFile(json));
    ASSERT_TRUE(report) << ReadFile(json);
    EXPECT_LE((*report)["commands"].size(), 1u) << "gm never ran";
    // Fifty runs of five checks would be 250. The number of commands above may be 0 or 1,
    // depending on how early the stop came.
    EXPECT_LT((*report)["tests"].num(), 250) << "the run stopped early";
}

TEST(CliSimTest, OutputToAFullDiskIsAFailureWithOneLineSayingSo) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    // The first two print and leave without any exchange, so their message ends with the reason;
    // only the run with a check adds that it stops after the exchange under way.
    const Case cases[] = {
        {{"--help"}, "pelkan-tester-cli: cannot write to standard output: No space left on device"},
        {{"--check-setup"}, "pelkan-tester-cli: cannot write to standard output: No space left on device"},
        {{"gm"},
         "pelkan-tester-cli: cannot write to standard output: No space left on device; stopping after "
         "the exchange under way"},
    };
    for (const Case& c : cases) {
        // /dev/full refuses every write with "No space left on device", which gives a full disk
        // without filling one.
        CliResult run =
            cli_test::RunCli({c.args, {{"PELKAN_COM1", "/nonexistent/tty"}}, {}}, {"/dev/full", false, {}});
        EXPECT_EQ(run.exitCode, 74) << c.args[0] << ": " << run.err;
        // The whole of standard error is compared: a failure of later writes must not repeat the
        // message.
        EXPECT_EQ(Lines(run.err), std::vector<std::string>{c.line}) << c.args[0];
    }
}

TEST(CliSimTest, OneFileForTwoReportsIsRefusedBeforeAnythingRuns) {
    ScratchDir dir;
    // The folder has to exist for the path through sub/.. below to lead anywhere.
    std::filesystem::create_directory(dir / "sub");
    { std::ofstream existing(dir / "old.xml"); }
    // Gives one file two names that no tidying of paths can bring together; only the identity of
    // the file itself shows that they are the same.
    std::filesystem::create_hard_link(dir / "old.xml", dir / "linked.xml");
    const std::string folder = dir.Path().string();
    // From easy to hard: the same text twice, a "." in the path, a detour through "..", and a hard
    // link. The first three name files that do not exist yet, so the check cannot rest on looking
    // at existing files alone.
    const std::pair<std::string, std::string> cases[] = {
        {"--report=json:" + folder + "/r.json", "--report=json:" + folder + "/r.json"},
        {"--report=json:" + folder + "/r", "--report=junit:" + folder + "/./r"},
        {"--report=junit:" + folder + "/r", "--report=json:" + folder + "/sub/../r"},
        {"--report=junit:" + folder + "/old.xml", "--report=json:" + folder + "/linked.xml"},
    };
    for (const auto& [first, second] : cases) {
        // software-info would print its lines if anything ran, so the empty output below means
        // something.
        CliResult run =
            cli_test::RunCli({{first, second, "software-info"}, {{"PELKAN_COM1", "/nonexistent/tty"}}, {}});
        EXPECT_EQ(run.exitCode, 2) << first << " " << second;
        EXPECT_EQ(run.out, "") << "nothing runs";
        EXPECT_NE(run.err.find("name the same file"), std::string::npos) << run.err;
    }
    // The folder holds just what the test put there: a refused run has created no report, not even
    // an empty one.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"linked.xml", "old.xml", "sub"}));
}

TEST(CliSimTest, TraceShowsEachRequestAndReplyOfOneCheck) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    CliResult run = cli_test::RunCli({{"--trace", "gm"}, SimEnv(sim), {}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.err);
    // One exchange gives two lines and nothing else reaches standard error. The assertion also
    // covers the two indexes below.
    ASSERT_EQ(lines.size(), 2u) << run.err;
    const std::regex request(
        R"( *\d+\.\d{3} ms  RS232  request  FF 02 05 68 6A 01 01 00 00 00 00 00 00 00 DB)");
    // The last byte of the reply may be any two hex digits; the thirteen before it are fixed.
    const std::regex reply(
        R"( *\d+\.\d{3} ms  RS232  reply    40 82 48 6B F1 41 42 43 44 45 46 47 48 [0-9A-F]{2})");
    EXPECT_TRUE(std::regex_match(lines[0], request)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], reply)) << lines[1];
    // stod skips the padding in front and stops at " ms", so whole lines can be handed to it.
    EXPECT_LE(std::stod(lines[0]), std::stod(lines[1])) << "monotonic";
    EXPECT_EQ(run.out, "") << "the debugging list stays as it was: a passing check logs nothing";
}

TEST(CliSimTest, SetupCheckNamesEachPortsState) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    // COM3 is the same line, held exclusively here, so the host finds it busy.
    platform::SerialOpenResult held = platform::posix::DefaultSerialOpener().Open(sim.ComPath());
    // If this open failed, the line would not be held and the "busy" expected below could not come
    // about.
    ASSERT_TRUE(held.Line) << held.Result.Error;
    ScratchDir emptyHid;
    CliResult run = cli_test::RunCli({{"--check-setup"},
                                      {{"PELKAN_COM2", "/nonexistent/ttyPelkan"},
                                       {"PELKAN_COM3", sim.ComPath()},
                                       {"PELKAN_HID_DIR", emptyHid.Path().string()}},
                                      {}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    // Gives the first line that begins with the head, or an empty string. Searching the empty
    // string finds nothing, so a missing line fails the checks for "missing" and "busy" as well.
    auto lineOf = [&lines](const std::string& head) {
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&head](const std::string& l) { return l.rfind(head, 0) == 0; });
        return it == lines.end() ? std::string() : *it;
    };
    EXPECT_NE(lineOf("  COM2  /nonexistent/ttyPelkan").find("missing"), std::string::npos) << run.out;
    EXPECT_NE(lineOf("  COM3  " + sim.ComPath()).find("busy"), std::string::npos) << run.out;
    // A port left at its default gets a line of its own only where the kernel reports a UART behind it; the
    // others share one line.
    bool idle = false;
    // Starts past COM2 and COM3, which were mapped above. Port n belongs to ttyS of n - 1, so COM4
    // is /dev/ttyS3.
    for (int n = 4; n <= 30; ++n) {
        std::ifstream typeFile("/sys/class/tty/ttyS" + std::to_string(n - 1) + "/type");
        int type = 0;
        // A missing or unreadable file makes the read fail and counts as no UART, as does type 0,
        // by which the kernel marks an unknown port. The expectation thus follows the machine the
        // test runs on.
        const bool uart = static_cast<bool>(typeFile >> type) && type != 0;
        idle = idle || !uart;
        const std::string name = "COM" + std::to_string(n);
        // The name is padded to six columns: two spaces after COM4, one after COM30.
        const std::string head =
            "  " + name + std::string(6 - name.size(), ' ') + "/dev/ttyS" + std::to_string(n - 1);
        // Holds in both directions: a port with a UART must have its line, and one without must
        // not.
        EXPECT_EQ(lineOf(head).empty(), !uart) << name << "\n" << run.out;
    }
    // The shared line is expected only when at least one port is idle; a machine with a UART
    // behind each of them has no use for it.
    if (idle) {
        EXPECT_NE(run.out.find(": /dev/ttyS<n-1>, no UART there\n"), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("vendor 1808, product 5555, virtual HID devices in " + emptyHid.Path().string()),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  none found"), std::string::npos);
    EXPECT_NE(run.out.find("udev rule: "), std::string::npos);

    // Lets go of the line before the second run, which maps the same path to COM1 and now expects
    // it to open.
    held.Line.reset();
    CliResult free = cli_test::RunCli({{"--check-setup"}, {{"PELKAN_COM1", sim.ComPath()}}, {}});
    const auto freeLines = Lines(free.out);
    auto com1 = std::find_if(freeLines.begin(), freeLines.end(), [&sim](const std::string& l) {
        return l.rfind("  COM1  " + sim.ComPath(), 0) == 0;
    });
    // Fatal, because the iterator is dereferenced below.
    ASSERT_NE(com1, freeLines.end()) << free.out;
    // The line also names the variable that the path came from.
    EXPECT_NE(com1->find("PELKAN_COM1"), std::string::npos) << *com1;
    EXPECT_NE(com1->find("exists, opens"), std::string::npos) << *com1;
}

TEST(CliSimTest, SetupCheckListsTheInterfaceOnUsb) {
    // Two devices, so that a listing which stops at the first one is noticed.
    SimProcess sim({"--usb", "--devices", "2"});
    ASSERT_TRUE(sim.Ready());
    CliResult run = cli_test::RunCli({{"--check-setup"}, SimEnv(sim), {}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find(sim.HidDir() + "/dev0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(sim.HidDir() + "/dev1"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("none found"), std::string::npos);
}

} // namespace
