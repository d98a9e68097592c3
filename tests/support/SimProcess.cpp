/*
 * Starts a child process with its standard input and output on pipes, then reads what it prints
 * until it reports ready. The paths it announces are kept for the tests, and the write end of its
 * input stays open for as long as it should run. Shutdown closes that end first, waits, and kills
 * the child only if it is still there. A start that fails or times out shows only as a ready flag
 * that stays false.
 */
#include "support/SimProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::string SimProcess::BinaryPath() {
    if (const char* path = std::getenv("PELKAN_SIM_BINARY"))
        return path;
#ifdef PELKAN_SIM_BINARY
    return PELKAN_SIM_BINARY;
#else
    return "pelkan-interface-sim";
#endif
}

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
    int out[2];
    int in[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // hide the end of file from it. The dup2 copies made below don't carry the flag, so they
    // survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        return;
    std::string binary = BinaryPath();
    std::vector<std::string> args{binary, "--until-stdin-eof"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of args, which must not change before the spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdinFd_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        return;
    }

    // Read lines until READY, at most ten seconds.
    std::string pending;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready_ && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{out[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        char chunk[256];
        ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        // One read may bring several lines or part of one; an unfinished tail waits in pending for
        // the next read.
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (line.rfind("PELKAN_COM1=", 0) == 0)
                comPath_ = line.substr(12);
            else if (line.rfind("PELKAN_HID_DIR=", 0) == 0)
                hidDir_ = line.substr(15);
            else if (line == "READY")
                ready_ = true;
        }
    }
    ::close(out[0]);
}

// Both members go back to -1, so a second call does nothing. Fifty tries of 20 ms give the child
// about one second.
void SimProcess::Stop() {
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);
        stdinFd_ = -1;
    }
    if (pid_ > 0) {
        // End of standard input asks it to leave; a signal makes sure, after a moment.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(20000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

SimProcess::~SimProcess() {
    Stop();
}

} // namespace testing_support
