// The built host's report files end to end: a name that cannot be a report costs no run, a device stays a
// device, a run killed outright leaves nothing behind, and every report that cannot be written is named.
#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using cli_test::ReadFile;
using Folder = cli_test::ScratchDir;

namespace fs = std::filesystem;
using cli_test::CliCall;
using cli_test::CliResult;
using cli_test::Lines;
using testing_support::SimProcess;

// Runs the host as a process of its own and judges it by exit code, output and what is left in a
// scratch folder. Two tests use software-info, which needs no port; the other two run checks
// against the simulator and step in from onOutput, once the output shows that a test has begun and
// the report files have therefore been accepted. Folder listings are sorted so that they can be
// compared as whole lists.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A port path that does not exist, for runs that must not depend on one: software-info still ends
// with exit code 0 in the device and FIFO test.
const std::map<std::string, std::string> NoPort = {{"PELKAN_COM1", "/nonexistent/tty"}};

TEST(ReportFilesCliTest, FolderNamedAsAReportIsRefusedBeforeAnythingRuns) {
    Folder folder;
    ASSERT_EQ(::mkdir((folder / "reports").c_str(), 0700), 0);
    // The usable name comes first on purpose: if reports were begun one by one as they are read,
    // ok.xml or its temporary would show up in the listing below.
    CliResult run = cli_test::RunCli(
        {{"--report=junit:" + folder / "ok.xml", "--report=json:" + folder / "reports", "software-info"},
         NoPort,
         {}});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "") << "nothing runs";
    EXPECT_EQ(Lines(run.err), std::vector<std::string>{"pelkan-tester-cli: cannot create report file '" +
                                                       folder / "reports" + "': Is a directory"});
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"reports"}) << "the other report is not begun";
}

// A device node of its own (as /dev/null, never /dev/null itself: a fault must not break the machine's) and a
// FIFO: each gets the report written into it and stays what it is.
TEST(ReportFilesCliTest, DeviceAndFifoStayWhatTheyAre) {
    Folder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the run so that the host finds a reader at once. O_NONBLOCK lets this open
    // return although nobody writes yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<std::string> args = {"--report=json:" + fifo, "software-info"};
    const std::string null = folder / "null";
    const bool root = ::geteuid() == 0;
    // Only root can make a device node, so other users test the FIFO alone, and the folder is
    // expected to hold one name instead of two.
    if (root) {
        ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
        args.insert(args.begin(), "--report=junit:" + null);
    }
    CliResult run = cli_test::RunCli({args, NoPort, {}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string read;
    char buffer[4096];
    // The host has ended by now and its output waits in the pipe; with no writer left, read
    // returns 0 once the pipe is empty and the loop stops.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        read.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_EQ(read.rfind("{", 0), 0u) << read;
    EXPECT_EQ(read.back(), '\n');
    struct stat st {};
    // lstat does not follow links, so a link put in the FIFO's place would be noticed too.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (root) {
        ASSERT_EQ(::lstat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    EXPECT_EQ(Names(folder.Path()).size(), root ? 2u : 1u);
}

TEST(ReportFilesCliTest, RunKilledOutrightLeavesNothingBehind) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    Folder folder;
    std::ofstream(folder / "kept.json") << "{\"previous\":true}\n";
    bool sent = false;
    CliCall call{{"--json", "--report=json:" + folder / "kept.json", "--report=junit:" + folder / "new.xml",
                  "test-all=50"},
                 {{"PELKAN_COM1", sim.ComPath()}},
                 {}};
    call.onOutput = [&sent](const std::string& out, pid_t pid) {
        // The second test starting proves that the run is well under way, and with test-all=50 it
        // is far from its commit. The flag keeps the signal to one, as output may arrive many
        // times.
        if (!sent && out.find("Running Test# 2") != std::string::npos) {
            ::kill(pid, SIGKILL);
            sent = true;
        }
    };
    CliResult run = cli_test::RunCli(call);
    // Without the kill the folder checks would say nothing about a killed run, so the test stops
    // here.
    ASSERT_TRUE(sent) << run.out;
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"kept.json"});
    EXPECT_EQ(ReadFile(folder / "kept.json"), "{\"previous\":true}\n");
}

TEST(ReportFilesCliTest, EveryReportThatCannotBeWrittenIsNamed) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    Folder folder;
    const std::string json = folder / "r.json";
    const std::string xml = folder / "r.xml";
    bool taken = false;
    CliCall call{{"--json", "--report=json:" + json, "--report=junit:" + xml, "test-all=2"},
                 {{"PELKAN_COM1", sim.ComPath()}},
                 {}};
    // Both names are taken by folders during the run, so neither report can be put in place.
    call.onOutput = [&](const std::string& out, pid_t) {
        // Has to wait for the first test: folders made any earlier would be refused at the start
        // with "cannot create", as in the first test of this file, and not at the commit with
        // "cannot write".
        if (!taken && out.find("Running Test# 1") != std::string::npos) {
            for (const std::string& name : {json, xml}) {
                ::mkdir(name.c_str(), 0700);
                // A file inside keeps the folder from being removed as an empty one to make room
                // for the report.
                std::ofstream(name + "/inside");
            }
            taken = true;
        }
    };
    CliResult run = cli_test::RunCli(call);
    ASSERT_TRUE(taken) << run.out;
    EXPECT_EQ(run.exitCode, 2);
    // One line for each report, in the order of the command line: the failure of the JSON report
    // does not keep the JUnit one from being tried and named.
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{
                  "pelkan-tester-cli: cannot write report file '" + json + "': Is a directory",
                  "pelkan-tester-cli: cannot write report file '" + xml + "': Is a directory"}));
}

} // namespace
