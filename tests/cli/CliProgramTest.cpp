// Runs the built pelkan-tester-cli with COM1 mapped to a pseudo-terminal this test holds open.
#include "support/SoftwareInformation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Declared by hand because POSIX leaves it to the program to declare environ.
extern char** environ;

namespace {

// The exit code stays -1 when the pipes or the spawn fail and when a signal ends the program, so
// it cannot pass for one of the statuses the tests expect.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Owns the master side of a pseudo-terminal and gives out the path of the other side, which the
// program opens as COM1. The master has to stay open for as long as the program runs. Nobody reads
// or writes it here, so the program can open its port but gets no reply.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // The other side can be opened only after grantpt and unlockpt; if a step fails the path
        // stays empty, which SetUp turns into a failure.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path_ = ptsname(master_);
    }
    ~PseudoTerminal() {
        if (master_ >= 0)
            close(master_);
    }
    const std::string& Path() const { return path_; }

  private:
    int master_ = -1;
    std::string path_;
};

CliRun RunCli(const std::vector<std::string>& args, const std::string& com1) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child must not hold the reading ends, or it would count as a reader of its own output.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // rfind with position 0 is a prefix test. Settings of this program in the caller's shell
        // are dropped, so COM1 below is the only one the child sees.
        if (entry.rfind("PELKAN_", 0) != 0)
            envStrings.push_back(entry);
    }
    envStrings.push_back("PELKAN_COM1=" + com1);
    // These pointers lead into envStrings, which must not grow or change until the spawn is done.
    // The same holds for argv and argStrings, and both arrays need their closing null.
    std::vector<char*> env;
    for (auto& s : envStrings)
        env.push_back(s.data());
    env.push_back(nullptr);

    std::vector<std::string> argStrings = {PELKAN_CLI_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success; errno is not what to look
    // at.
    int spawned = posix_spawn(&pid, PELKAN_CLI_BINARY, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing ends have to go, otherwise the reads below would never see the end of
    // the output and the loop would sit until its timeout.
    close(outPipe[1]);
    close(errPipe[1]);
    CliRun run;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    // Both pipes are drained together: reading one to its end first could block the child on the
    // other once that one is full. `open` counts the pipes that have not ended yet.
    while (open > 0) {
        // Zero means 30 seconds without output, a negative value an error; what was read so far is
        // kept.
        if (poll(fds, 2, 30000) <= 0)
            break;
        for (int k = 0; k < 2; ++k) {
            // Any event counts, not only POLLIN: a hang-up without data must reach read, whose 0
            // closes the pipe. poll skips an entry whose fd is negative.
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // Only pipes left over from a timeout or an error are still open here. They are closed before
    // the wait, so a child that is still writing gets an error instead of blocking on a full pipe.
    for (auto& f : fds) {
        if (f.fd >= 0)
            close(f.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A last line without a newline still counts, and empty text gives no lines at all, not one empty
// line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines that start-up itself prints in JSON.
std::vector<std::string> AfterStartUp(std::vector<std::string> lines) {
    const std::string lastOfStart = R"({"event":"text","window":"main","control":1006,"text":"1"})";
    // The first match ends start-up, so a later event with the same text stays in the result.
    // Without a match the test is marked failed and the whole list returned, which lets the caller
    // go on to its own comparison.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == lastOfStart)
            return {lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end()};
    }
    ADD_FAILURE() << "start-up did not set control 1006";
    return lines;
}

class CliProgramTest : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running with an empty port path.
    void SetUp() override { ASSERT_FALSE(pty.Path().empty()); }
    PseudoTerminal pty;
};

const std::vector<std::string>& SoftwareInformation = testing_support::SoftwareInformationLines;

TEST_F(CliProgramTest, PlainOutputIsTheDebuggingList) {
    CliRun run = RunCli({"menu:32793"}, pty.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(SplitLines(run.out), SoftwareInformation);
    EXPECT_EQ(run.err, "");
}

TEST_F(CliProgramTest, JsonStartUpThenABaudChangeInOrder) {
    CliRun run = RunCli({"--json", "menu:32795", "menu:32793"}, pty.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    // Looked for in all lines, because this event belongs to start-up and AfterStartUp cuts it
    // away.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"({"event":"text","window":"main","control":1016,"text":"FF"})"),
              lines.end());

    // The order is part of the check: the new rate is ticked first, then the old one, 32796, loses
    // its tick, then the log line comes. The software lines follow, from the second action.
    std::vector<std::string> expected = {
        R"({"event":"menu","command":32795,"checked":true})",
        R"({"event":"menu","command":32796,"checked":false})",
        R"({"event":"log","text":"Baud rate set at: 9600"})",
    };
    // The text is put between the quotes as it is, so this works only for lines that need no JSON
    // escaping.
    for (const auto& line : SoftwareInformation)
        expected.push_back(R"({"event":"log","text":")" + line + "\"}");
    EXPECT_EQ(AfterStartUp(lines), expected);
}

TEST_F(CliProgramTest, EachActionFormRuns) {
    // Text typed into 1009 takes effect only with the click on 1007, which shows it in 1016. That
    // is done twice, with 1ff and with 7, around a menu command; 32771 at the end opens a pane and
    // closes it again.
    CliRun run = RunCli({"--json", "set:main:1009=1ff", "click:main:1007", "menu:32774", "set:main:1009=7",
                         "click:main:1007", "menu:32771", "menu:32771"},
                        pty.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto after = AfterStartUp(SplitLines(run.out));
    std::vector<std::string> expected = {
        R"({"event":"text","window":"main","control":1016,"text":"1ff"})",
        R"({"event":"menu","command":32774,"checked":true})",
        R"({"event":"text","window":"main","control":1016,"text":"7"})",
    };
    ASSERT_GE(after.size(), expected.size());
    // Only the first three events are compared; the events of the pane that follow are left open.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3), expected);
    // Operator typing is not echoed.
    EXPECT_EQ(run.out.find("\"text\":\"1ff\"}"), run.out.rfind("\"text\":\"1ff\"}"));
}

TEST_F(CliProgramTest, PaneActionsReachThePanes) {
    CliRun run =
        RunCli({"--json", "menu:32771", "set:custom:1006=0", "click:custom:1037", "menu:32771"}, pty.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto after = AfterStartUp(SplitLines(run.out));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), R"({"event":"menu","command":32771,"checked":true})");
    EXPECT_NE(run.out.find(R"({"event":"shown","window":"custom","shown":true})"), std::string::npos);
    EXPECT_NE(run.out.find(R"({"event":"shown","window":"custom","shown":false})"), std::string::npos);
    // Row 1 all empty: nothing is sent, the pane says so in its list.
    EXPECT_NE(run.out.find(R"("event":"list","window":"custom","control":1031)"), std::string::npos)
        << run.out;
}

TEST_F(CliProgramTest, MalformedActionRunsNothing) {
    // Text typed over a pane's button would change what it sends; a control that is not there takes none.
    for (const char* bad : {"click:main:abc", "set:eid:1032=Hello", "set:custom:4242=1"}) {
        // The bad action stands between two good ones: output from the first would show that
        // actions run before all of them are parsed.
        CliRun run = RunCli({"menu:32793", bad, "menu:32795"}, pty.Path());
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(run.out, "") << bad << ": no action runs when one cannot be parsed";
        EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
    }

    CliRun option = RunCli({"--colour"}, pty.Path());
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_NE(option.err.find("--colour"), std::string::npos);
}

TEST_F(CliProgramTest, HelpDocumentsTheContract) {
    CliRun run = RunCli({"--help"}, pty.Path());
    EXPECT_EQ(run.exitCode, 0);
    for (const char* word :
         {"set:WINDOW:CONTROL=TEXT", "click:WINDOW:CONTROL", "menu:COMMAND", "--json", "\"event\":\"shown\""})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

TEST_F(CliProgramTest, StartUpReportsAPortThatCannotBeOpened) {
    // A port that cannot be opened is reported in the list but does not fail the run, hence status
    // 0.
    CliRun run = RunCli({}, "/nonexistent/tty");
    EXPECT_EQ(run.exitCode, 0);
    auto lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "INVALID_HANDLE_VALUE");
}

} // namespace
