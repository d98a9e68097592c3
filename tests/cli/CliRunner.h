// Runs the built pelkan-tester-cli with the environment a test chooses, reading its output as it comes so a
// test can act on it (send SIGINT when a line shows up). Nothing of the caller's PELKAN_ variables leaks in,
// and the user's remembered COM ports stay out: the configuration folder is one that does not exist unless
// the test names its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace cli_test {

struct CliResult {
    int exitCode = -1;  //!< -1 when it did not exit normally
    int termSignal = 0; //!< the signal that ended it, when one did
    std::string out;
    std::string err;
};

struct CliCall {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // Called after each piece of standard output with all of it so far and the child's pid.
    std::function<void(const std::string& out, pid_t pid)> onOutput;
};

// What a few tests change about a run.
struct CliExtras {
    std::string stdoutFile; //!< standard output goes here instead of a pipe (out stays empty)
    bool closeStdoutAfterFirstLine =
        false; //!< its reader goes away after the first line, as `| head -1` does
    // Called after each piece of standard error with all of it so far and the child's pid.
    std::function<void(const std::string& err, pid_t pid)> onError;
    std::vector<int> closedFds = {};      //!< standard streams (0, 1, 2) the program starts with closed
    std::vector<int> ignoredSignals = {}; //!< signals it inherits set to be ignored, as under nohup
};

inline CliResult RunCli(const CliCall& call, const CliExtras& extras = {}) {
    CliResult result;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto closed = [&extras](int fd) {
        return std::find(extras.closedFds.begin(), extras.closedFds.end(), fd) != extras.closedFds.end();
    };
    if (closed(1))
        posix_spawn_file_actions_addclose(&actions, 1);
    else if (extras.stdoutFile.empty())
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, extras.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    if (closed(2))
        posix_spawn_file_actions_addclose(&actions, 2);
    else
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (closed(0))
        posix_spawn_file_actions_addclose(&actions, 0);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // A variable the test names replaces the caller's (a second HOME would not: the first one counts).
        const bool named = call.env.count(entry.substr(0, entry.find('='))) != 0;
        if (entry.rfind("PELKAN_", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && !named)
            envStrings.push_back(entry);
    }
    if (call.env.count("XDG_CONFIG_HOME") == 0)
        envStrings.push_back("XDG_CONFIG_HOME=/nonexistent/pelkan-cli-tests");
    for (const auto& [name, value] : call.env)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> env;
    for (auto& s : envStrings)
        env.push_back(s.data());
    env.push_back(nullptr);

    std::vector<std::string> argStrings = {PELKAN_CLI_BINARY};
    argStrings.insert(argStrings.end(), call.args.begin(), call.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // A child inherits "ignore" from its parent: set it here for the moment of the spawn only.
    std::vector<std::pair<int, struct sigaction>> kept;
    for (int signal : extras.ignoredSignals) {
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(signal, &ignore, &previous);
        kept.emplace_back(signal, previous);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PELKAN_CLI_BINARY, &actions, nullptr, argv.data(), env.data());
    for (const auto& [signal, previous] : kept)
        ::sigaction(signal, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, 60000) <= 0)
            break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            const bool hangUp =
                k == 0 && extras.closeStdoutAfterFirstLine && result.out.find('\n') != std::string::npos;
            if (n > 0 && !hangUp) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
                if (k == 0 && call.onOutput)
                    call.onOutput(result.out, pid);
                if (k == 1 && extras.onError)
                    extras.onError(result.err, pid);
            } else {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    if (open > 0)
        ::kill(pid, SIGKILL); // stuck: end it rather than hang the test
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace cli_test
