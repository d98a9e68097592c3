// The lock on a virtual USB interface against the faults that used to leave it open to a second tester: a
// tester killed outright while it held the device, and a device folder where the tester may create nothing.
// Two testers that are not root then try the interface one after the other; the second must be refused.
#include "faults/FaultBench.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faults {
namespace {

constexpr uid_t Nobody = 65534;
const std::string NoPort = "/nonexistent/ttyPelkan";

// Runs `body` in a child process and returns what it wrote to the pipe it is given; nullopt when the child
// failed (exit status not 0). The test process has no threads of its own (the simulator is a process), so
// the child may do anything.
template <typename Body> std::optional<std::string> InChild(Body&& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string report = body();
        const ssize_t wrote = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(wrote == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return report;
}

// What two testers log when each, as uid 65534 (nobody), chooses "USB" in turn while the first keeps the
// interface: the first tester's lines, "--", the second's.
std::optional<std::string> TwoUnprivilegedTesters(const std::string& hidDir) {
    return InChild([&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0 ||
            ::geteuid() == 0)
            return "cannot drop privileges";
        std::string report;
        Tester first(NoPort, hidDir), second(NoPort, hidDir);
        for (Tester* tester : {&first, &second}) {
            const std::size_t mark = tester->Log().size();
            tester->Command(ui::CmdUsb);
            for (const std::string& line : tester->LogSince(mark))
                report += line + "\n";
            if (tester == &first)
                report += "--\n";
        }
        return report;
    });
}

// A tester that is root takes the interface, says so through a pipe and is killed outright (SIGKILL) while it
// holds it: it gets no chance to clean anything up.
bool RootTesterKilledWhileHolding(const std::string& hidDir) {
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t holder = ::fork();
    if (holder < 0)
        return false;
    if (holder == 0) {
        ::close(ready[0]);
        ::umask(022);
        Tester tester(NoPort, hidDir);
        tester.Command(ui::CmdUsb);
        const char held = tester.App->InterfaceConnected() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    const bool said = ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return said && held == 'y';
}

TEST(UsbLockFaults, SecondUnprivilegedTesterIsRefusedWhateverTheFolderAndWhoeverDiedHoldingIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a tester of another user, and a folder its testers cannot write to";
    struct Case {
        const char* Name;
        mode_t FolderMode;
        bool RootHolderKilledFirst;
    };
    const Case cases[] = {
        // Every user may create files here (as in /tmp), but a root tester was killed holding the device.
        {"root tester killed in a folder all may write to", 01777, true},
        // Root's folder, where no other user can create a file.
        {"folder the testers cannot write to", 0755, false},
    };
    for (const Case& c : cases) {
        testing_support::SimProcess sim({"--usb"});
        ASSERT_TRUE(sim.Ready()) << c.Name;
        const std::string hidDir = sim.HidDir();
        const std::string device = hidDir + "/dev0";
        // Let the unprivileged testers reach the device: through the simulator's folders, and to its socket.
        const std::string runFolder = std::filesystem::path(hidDir).parent_path().string();
        ASSERT_EQ(::chmod(runFolder.c_str(), 0755), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(hidDir.c_str(), c.FolderMode), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(device.c_str(), 0666), 0) << std::strerror(errno);

        if (c.RootHolderKilledFirst) {
            ASSERT_TRUE(RootTesterKilledWhileHolding(hidDir)) << c.Name;
        }

        const std::optional<std::string> logged = TwoUnprivilegedTesters(hidDir);
        ASSERT_TRUE(logged) << c.Name << ": the testers did not run as nobody";
        EXPECT_EQ(*logged, "Switched to USB\n--\n"
                           "  " +
                               device +
                               " is in use by another program\n"
                               "No USB Interface Detected\n")
            << c.Name;
    }
}

} // namespace
} // namespace faults
