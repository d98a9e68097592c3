// The built programs as a parent may start and end them: with standard streams closed, with signals set to
// be ignored, stopped by SIGQUIT, an abort or two stop signals, and the exit status a refused command earns.
#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "cli/MiniJson.h"
#include "records/Store.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using cli_test::CliCall;
using cli_test::CliExtras;
using cli_test::CliResult;
using cli_test::ReadFile;
using cli_test::ScratchDir;
using cli_test::SignalOnce;
using cli_test::SimEnv;
using testing_support::SimProcess;

// A terminal whose other end the test reads: whatever the program writes to COM1 arrives here.
class HeldTerminal {
  public:
    HeldTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~HeldTerminal() {
        if (master_ >= 0)
            ::close(master_);
    }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;
    const std::string& Path() const { return path_; }
    // Everything written to the terminal so far.
    std::string Received() const {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

  private:
    int master_ = -1;
    std::string path_;
};

// Whether the terminal is in exclusive mode: a user who is not root is refused by the mode itself, root reads
// it with TIOCGEXCL.
bool Exclusive(const std::string& path) {
    const int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        return errno == EBUSY;
    int exclusive = 0;
    EXPECT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
    ::close(probe);
    return exclusive != 0;
}

class HostLifecycleTest : public testing::Test {
  protected:
    // An abort or SIGQUIT would leave a core in the test's folder.
    void SetUp() override {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
};

TEST_F(HostLifecycleTest, AClosedStandardStreamTakesNoFileOpenedLater) {
    // The number of a closed stream goes to the next file opened: the report's temporary file, or the port.
    // Whatever the program then prints to that stream must not land in either.
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    struct Case {
        std::vector<int> closed;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{1}, {"--json", "test-all=2"}},
        {{2}, {"--trace", "gm"}},
        {{0, 1, 2}, {"--json", "--trace", "gm"}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const auto json = dir / "verdicts.json";
        CliCall call{{"--report=json:" + json}, SimEnv(sim), {}};
        call.args.insert(call.args.end(), c.args.begin(), c.args.end());
        CliExtras extras;
        extras.closedFds = c.closed;
        const CliResult run = cli_test::RunCli(call, extras);
        const std::string text = ReadFile(json);
        EXPECT_EQ(run.exitCode, 0) << c.args.back() << ": " << run.err;
        const auto report = minijson::Parse(text);
        ASSERT_TRUE(report) << c.args.back() << ": the report is not JSON:\n" << text;
        EXPECT_EQ((*report)["failures"].num(), 0) << text;
        EXPECT_GE((*report)["tests"].num(), 1) << text;
    }
}

TEST_F(HostLifecycleTest, AClosedStandardOutputSendsNothingDownTheSerialLine) {
    // Without a report, the port is the first file the program opens.
    HeldTerminal com1;
    ASSERT_FALSE(com1.Path().empty());
    CliCall call{{"software-info", "rs232"}, {{"PELKAN_COM1", com1.Path()}}, {}};
    CliExtras extras;
    extras.closedFds = {1};
    const CliResult run = cli_test::RunCli(call, extras);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The switch sends its probe frame; nothing of the debugging list may follow it down the line.
    const std::string received = com1.Received();
    for (const char* text : {"Software Version", "Switched"})
        EXPECT_EQ(received.find(text), std::string::npos) << "the debugging list went to the interface";
}

#ifdef PELKAN_WINDOW_BINARY
TEST_F(HostLifecycleTest, TheWindowStartedWithoutStandardStreamsHasTheNullDeviceThere) {
    HeldTerminal com1;
    ASSERT_FALSE(com1.Path().empty());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> envStrings = {"QT_QPA_PLATFORM=offscreen", "PELKAN_COM1=" + com1.Path(),
                                           "XDG_CONFIG_HOME=/nonexistent/pelkan-cli-tests",
                                           "XDG_RUNTIME_DIR=/tmp", "HOME=/nonexistent/pelkan-cli-tests"};
    std::vector<char*> env;
    for (auto& s : envStrings)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = PELKAN_WINDOW_BINARY;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Up once it holds the port, which it opens at start.
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    auto holdsPort = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            if (std::filesystem::read_symlink(entry.path(), error) == com1.Path())
                return true;
        }
        return false;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holdsPort() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool up = holdsPort();
    std::vector<std::string> streams;
    for (int fd : {0, 1, 2}) {
        std::error_code error;
        streams.push_back(std::filesystem::read_symlink(fds / std::to_string(fd), error).string());
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(up) << "the window never opened COM1";
    EXPECT_EQ(streams, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(com1.Received().find("QT"), std::string::npos) << "the toolkit's messages went to the port";
}
#endif

TEST_F(HostLifecycleTest, ASignalInheritedAsIgnoredStaysIgnored) {
    // nohup, or a shell's background job: the parent chose that these signals do not end the program.
    for (const int ignored : {SIGHUP, SIGINT}) {
        SimProcess sim({"--rs232"});
        ASSERT_TRUE(sim.Ready());
        bool ignoredSent = false, termSent = false;
        CliCall call{{"--json", "test-all=1000"}, SimEnv(sim), {}};
        const auto sendIgnored = SignalOnce("Running Test# 2\"", ignored, ignoredSent);
        const auto sendTerm = SignalOnce("Running Test# 4\"", SIGTERM, termSent);
        call.onOutput = [&](const std::string& out, pid_t pid) {
            sendIgnored(out, pid);
            sendTerm(out, pid);
        };
        CliExtras extras;
        extras.ignoredSignals = {ignored};
        const CliResult run = cli_test::RunCli(call, extras);
        ASSERT_TRUE(termSent) << "signal " << ignored << " ended the run: " << run.err;
        EXPECT_EQ(run.exitCode, 143) << "signal " << ignored << ": " << run.err;
    }
}

TEST_F(HostLifecycleTest, QuitAndAbortLeaveThePortOpenableByOthers) {
    // The simulator keeps its end of the terminal open, as a getty or another program would: an exclusive
    // mode left behind would lock out every user but root until the terminal is closed by all.
    struct Case {
        int signal;
        bool reportWritten; //!< SIGQUIT writes the reports first; an abort has no time for it
    };
    for (const Case c : {Case{SIGQUIT, true}, Case{SIGABRT, false}}) {
        SimProcess sim({"--rs232"});
        ASSERT_TRUE(sim.Ready());
        ScratchDir dir;
        const auto json = dir / "verdicts.json";
        bool sent = false;
        CliCall call{{"--json", "--report=json:" + json, "test-all=1000"}, SimEnv(sim), {}};
        call.onOutput = SignalOnce("Running Test# 2\"", c.signal, sent);
        const CliResult run = cli_test::RunCli(call);
        ASSERT_TRUE(sent) << run.err;
        EXPECT_EQ(run.termSignal, c.signal) << "ends as the signal does; exit " << run.exitCode << run.err;
        EXPECT_FALSE(Exclusive(sim.ComPath())) << "signal " << c.signal;
        if (c.reportWritten) {
            const auto report = minijson::Parse(ReadFile(json));
            ASSERT_TRUE(report) << ReadFile(json);
            EXPECT_GE((*report)["tests"].num(), 1);
        }
    }
}

TEST_F(HostLifecycleTest, ASecondStopSignalStillLeavesTheStoppedRunsRecord) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Replies that take most of the read time-out: the exchange under way at the first signal is still
        // under way when the second comes, and the host quits without waiting for it.
        SimProcess sim({"--rs232", "--scenario", "late", "--late-ms", "800"});
        ASSERT_TRUE(sim.Ready());
        ScratchDir dir;
        const std::string store = dir / "records.sqlite3";
        bool firstSent = false, secondSent = false;
        CliCall call{{"--trace", "--records=" + store, "--unit=PK-0009", "test-all=1000"}, SimEnv(sim), {}};
        CliExtras extras;
        // The first once a request has gone out (the trace says so); the second once the host has taken the
        // first: two sent at once would be one.
        const auto first = SignalOnce("request", signal, firstSent);
        const auto second = SignalOnce("stopping after the exchange under way", signal, secondSent);
        extras.onError = [&](const std::string& err, pid_t pid) {
            first(err, pid);
            second(err, pid);
        };
        const CliResult run = cli_test::RunCli(call, extras);
        ASSERT_TRUE(secondSent) << run.err;
        EXPECT_EQ(run.exitCode, 128 + signal) << run.err;

        const records::HistoryResult history = records::Store(store).History({});
        ASSERT_EQ(history.Problem, "");
        ASSERT_EQ(history.Runs.size(), 1u) << "signal " << signal << ": " << run.err;
        EXPECT_EQ(history.Runs[0].UnitSerial, "PK-0009");
        EXPECT_EQ(history.Runs[0].Command, "Test All");
        EXPECT_EQ(history.Runs[0].Result, records::Outcome::Stopped);
    }
}

TEST_F(HostLifecycleTest, ACommandRefusedByTheProgramIsNoSuccessUnderFailExit) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    // The alias knows Test All's range: refused before anything runs.
    for (const char* word : {"test-all=0", "test-all=100001"}) {
        const CliResult run = cli_test::RunCli({{"--fail-exit", word}, SimEnv(sim), {}});
        EXPECT_EQ(run.exitCode, 2) << word;
        EXPECT_EQ(run.out, "") << word << ": nothing runs";
        EXPECT_NE(run.err.find("from 1 to 100000"), std::string::npos) << run.err;
    }
    // The raw actions still do what the window does, ATTENTION lines and all; only the status tells.
    for (const bool failExit : {false, true}) {
        CliCall call{{"--json", "set:main:1006=0", "click:main:1005", "gm"}, SimEnv(sim), {}};
        if (failExit)
            call.args.insert(call.args.begin(), "--fail-exit");
        const CliResult run = cli_test::RunCli(call);
        EXPECT_NE(run.out.find(R"({"event":"log","text":"******ATTENTION*******"})"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(R"({"event":"text","window":"main","control":1014,"text":"Pass"})"),
                  std::string::npos)
            << "the next command still runs: " << run.out;
        EXPECT_EQ(run.exitCode, failExit ? 1 : 0) << run.err;
        if (failExit) {
            EXPECT_NE(run.err.find("click:main:1005 ran no check"), std::string::npos) << run.err;
        }
    }
}

} // namespace
