// Faults of the RS232 link end to end: the tester's own commands against the simulator's pseudo-terminal when
// the device goes away, the port cannot be had, the line is silent or noisy, or replies come slow or late.
#include "faults/FaultBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faults {
namespace {

constexpr std::array<std::uint8_t, 13> GmReply = {0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42,
                                                  0x43, 0x44, 0x45, 0x46, 0x47, 0x48};

bool ResponseIs(CPelkanTesterApp& app, int first, std::initializer_list<std::uint8_t> bytes) {
    int k = first;
    for (std::uint8_t byte : bytes)
        if (app.Response(k++) != byte)
            return false;
    return true;
}

TEST(SerialFaults, UnplugMidReadEndsTheCheckAtOnceAndTheReturnedPortIsTakenAgain) {
    // The device answers one request, then goes away 250 ms later while the next read is waiting.
    Bench bench(Link::Rs232, {"--scenario", "unplug", "--unplug-after", "1", "--replug-after-ms", "700"});
    ASSERT_TRUE(bench.Ready());
    const std::string path = bench.Sim->ComPath();
    bench->Command(ui::IdGm);
    ASSERT_EQ(bench->Text(ui::IdGmResult), "Pass");

    const auto took = bench->TimedCommand(ui::IdFord);
    EXPECT_EQ(bench->Text(ui::IdFordResult), "Fail");
    // The hang-up ends the read: no full time-out (1560 ms), let alone the second one of the zero-reply rule.
    EXPECT_LT(took, 1500ms);
    // The zero-reply rule reopens a port that is gone; the drain then has no port either.
    Lines expected = OpenFailure("  No such device: " + path);
    expected.push_back("SetCommTimeouts Failed in ClearRecvBuf");
    EXPECT_EQ(bench->Log(), expected);

    // Back under the same path: choosing the selected port again reopens it without a line of its own.
    ASSERT_TRUE(WaitUntil([&] { return PathExists(path); }, 5000ms));
    bench->Command(CmdCom1);
    bench->Command(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");
    EXPECT_EQ(bench->Log(), expected);
}

TEST(SerialFaults, SecondTesterOnTheSamePortIsToldItIsInUse) {
    Bench bench(Link::Rs232, {});
    ASSERT_TRUE(bench.Ready());
    const std::string path = bench.Sim->ComPath();
    const Lines inUse = OpenFailure("  " + path + " is in use by another program");

    auto second = std::make_unique<Tester>(path, "");
    EXPECT_EQ(second->Log(), inUse);
    // Without a port the second tester's check fails at once; the zero-reply rule tries the port again.
    EXPECT_LT(second->TimedCommand(ui::IdGm), 1000ms);
    EXPECT_EQ(second->Text(ui::IdGmResult), "Fail");
    Lines expected = inUse;
    expected.insert(expected.end(), inUse.begin(), inUse.end());
    expected.push_back("SetCommTimeouts Failed in ClearRecvBuf");
    EXPECT_EQ(second->Log(), expected);

    // The holder is not disturbed, and once it lets go the port is the second tester's.
    bench->Command(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");
    EXPECT_TRUE(bench->Log().empty());
    bench.Own.reset();
    const std::size_t mark = second->Log().size();
    second->Command(CmdCom1); // already selected: reopen
    second->Command(ui::IdGm);
    EXPECT_EQ(second->Text(ui::IdGmResult), "Pass");
    EXPECT_TRUE(second->LogSince(mark).empty());
}

TEST(SerialFaults, MissingPortMakesEveryCommandQuickAndSaysWhy) {
    const std::string path = ::testing::TempDir() + "pelkan-no-such-port/ttyUSB9";
    Lines expected = OpenFailure("  No such device: " + path);
    const Lines openFailure = expected;
    Tester tester(path, "");
    EXPECT_EQ(tester.Log(), expected);

    // Test All: nothing to send on, the zero-reply rule tries the port again, and the probe counts as no
    // power.
    tester.Dlg->Texts.TypeText(ui::IdRepetitions, "5");
    EXPECT_LT(tester.TimedCommand(ui::IdTestAll), 1000ms);
    expected.insert(expected.end(), openFailure.begin(), openFailure.end());
    expected.insert(expected.end(), NoPowerLines.begin(), NoPowerLines.end());
    EXPECT_EQ(tester.Log(), expected);
    EXPECT_EQ(tester.Text(ui::IdTestAllProgress), "Running Test# 1");

    // "RS232": opens the port, probes it, and the zero-reply rule opens it once more.
    EXPECT_LT(tester.TimedCommand(ui::CmdRs232), 1000ms);
    expected.insert(expected.end(), openFailure.begin(), openFailure.end());
    expected.insert(expected.end(), openFailure.begin(), openFailure.end());
    expected.push_back("No RS232 Device Detected");
    EXPECT_EQ(tester.Log(), expected);
}

// The start-up log of a tester that opens `path` as uid 65534 (nobody), which is in no group; nullopt when
// this system does not let a child drop to it. Its log comes back through a pipe, one line each.
std::optional<Lines> LogOfAnUnprivilegedTester(const std::string& path) {
    int lines[2];
    if (::pipe(lines) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(lines[0]);
        std::string report;
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::geteuid() == 0) {
            report = "cannot drop privileges\n";
        } else {
            Tester tester(path, "");
            for (const std::string& line : tester.Log())
                report += line + "\n";
        }
        const ssize_t wrote = ::write(lines[1], report.data(), report.size());
        ::_exit(wrote == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(lines[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = ::read(lines[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(lines[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        report == "cannot drop privileges\n")
        return std::nullopt;
    Lines logged;
    for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        logged.push_back(report.substr(start, end - start));
    return logged;
}

TEST(SerialFaults, PortWithoutPermissionGetsItsHint) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the port to an unprivileged user";
    // getgrnam's answer lives in storage the next call overwrites: keep the numbers.
    const group* dialoutEntry = ::getgrnam("dialout");
    const bool hasDialout = dialoutEntry != nullptr;
    const gid_t dialout = hasDialout ? dialoutEntry->gr_gid : 0;
    const group* ttyEntry = ::getgrnam("tty");
    ASSERT_TRUE(ttyEntry);
    const gid_t tty = ttyEntry->gr_gid;
    struct Case {
        unsigned mode;
        bool dialoutGroup; //!< the node belongs to the dialout group (else to tty, as a pseudo-terminal does)
        const char* hint;  //!< after "  No permission for PATH: "
    };
    // The dialout group is named only where joining it would open the node.
    const Case cases[] = {
        {0600, false, "owner root, group tty, mode 0600"},
        {0660, true, "add the user to the dialout group"},
        {0600, true, "owner root, group dialout, mode 0600"},
    };
    for (const Case& c : cases) {
        if (c.dialoutGroup && !hasDialout)
            continue;
        Bench bench(Link::Rs232, {});
        ASSERT_TRUE(bench.Ready());
        const std::string path = bench.Sim->ComPath();
        ASSERT_EQ(::chown(path.c_str(), 0, c.dialoutGroup ? dialout : tty), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << std::strerror(errno);
        bench.Own.reset(); // the port is free: only the permission keeps the user out

        const std::optional<Lines> logged = LogOfAnUnprivilegedTester(path);
        if (!logged)
            GTEST_SKIP() << "this system does not let the test drop to uid 65534";
        EXPECT_EQ(*logged, OpenFailure("  No permission for " + path + ": " + c.hint)) << c.hint;
    }
}

TEST(SerialFaults, PathThatIsNoTerminalIsNamedAsSuch) {
    const std::string dir = ::testing::TempDir() + "pelkan-not-a-port-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << std::strerror(errno);
    const std::string file = dir + "/file";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {file, std::string("/dev/null"), dir, fifo}) {
        Tester tester(path, "");
        EXPECT_EQ(tester.Log(), OpenFailure("  " + path + " is not a serial port")) << path;
    }
    ::unlink(file.c_str());
    ::unlink(fifo.c_str());
    ::rmdir(dir.c_str());
}

TEST(SerialFaults, BabbleIsJudgedWhereItLandsAndTheDrainTakesItOff) {
    // Three stray bytes follow every reply 100 ms later. The simulator keeps its replies in order, so a reply
    // asked for sooner waits behind the babble before it.
    Bench bench(Link::Rs232, {"--scenario", "babble", "--babble-ms", "100"});
    ASSERT_TRUE(bench.Ready());
    CPelkanTesterApp& app = *bench->App;

    // The check drains right after its reply, before the babble comes.
    bench->Command(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");

    // Babble waiting on the line when a request goes out is thrown away, never read as its reply.
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(bench->TimedCommand(ui::IdFord), 1000ms);
    EXPECT_EQ(bench->Text(ui::IdFordResult), "Pass");
    EXPECT_TRUE(ResponseIs(app, 0, {0x40, 0x84, 0x48}));

    // The drain takes babble and the rest of that reply off the line: the next check is clean.
    std::this_thread::sleep_for(300ms);
    app.ClearRecvBuf();
    bench->Command(ui::IdIso);
    EXPECT_EQ(bench->Text(ui::IdIsoResult), "Pass");

    // Test All runs to its end with a verdict for every check, wherever this run's babble lands.
    std::this_thread::sleep_for(300ms);
    bench->Dlg->Texts.TypeText(ui::IdRepetitions, "2");
    EXPECT_LT(bench->TimedCommand(ui::IdTestAll), 10000ms);
    EXPECT_EQ(bench->Text(ui::IdTestAllProgress), "Complete");
    CPelkanTesterDlg& dlg = *bench->Dlg;
    EXPECT_EQ(dlg.Counts[proto::CheckIndex("GM")].Passed + dlg.Counts[proto::CheckIndex("GM")].Failed, 2);
    EXPECT_EQ(dlg.Counts[proto::CheckIndex("Ford")].Passed + dlg.Counts[proto::CheckIndex("Ford")].Failed, 2);
    EXPECT_EQ(dlg.Counts[proto::CheckIndex("ISO")].Passed + dlg.Counts[proto::CheckIndex("ISO")].Failed, 2);
    EXPECT_EQ(dlg.Counts[proto::CheckIndex("CAN")].Passed + dlg.Counts[proto::CheckIndex("CAN")].Failed, 2);
    ASSERT_EQ(bench->Log().size(), 5u);
    EXPECT_EQ(bench->Log().front(), "Test All ran 2 tests.");

    // Once the replies held back behind babble have all come, one drain leaves a clean line.
    std::this_thread::sleep_for(2000ms);
    app.ClearRecvBuf();
    bench->Command(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");
}

// A device on a pseudo-terminal that sends a byte every 0.5 ms for as long as it lives: faster than a drain
// takes them (one per millisecond), so the line never falls silent.
class ChatterDevice {
  public:
    ChatterDevice() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        path_ = ::ptsname(master_);
        sender_ = std::thread([this] {
            const std::uint8_t byte = 0x55;
            while (!quiet_.load()) {
                [[maybe_unused]] auto sent = ::write(master_, &byte, 1);
                std::this_thread::sleep_for(500us);
            }
        });
    }
    ~ChatterDevice() {
        FallSilent();
        if (master_ >= 0)
            ::close(master_);
    }
    void FallSilent() {
        quiet_ = true;
        if (sender_.joinable())
            sender_.join();
    }
    const std::string& Path() const { return path_; }

  private:
    int master_ = -1;
    std::string path_;
    std::atomic<bool> quiet_{false};
    std::thread sender_;
};

TEST(SerialFaults, DrainOfAnInterfaceThatNeverStopsSendingEnds) {
    struct Case {
        const char* name;
        bool stop; //!< the operator presses Stop while the drain runs
        Lines lines;
    };
    const Case cases[] = {
        {"unbroken input", false, {"Interface kept sending for 1 s: receive buffer not cleared"}},
        {"stop", true, {}},
    };
    for (const Case& c : cases) {
        ChatterDevice device;
        ASSERT_FALSE(device.Path().empty());
        Tester tester(device.Path(), "");
        ASSERT_TRUE(tester.Log().empty()) << tester.Log().front();
        std::this_thread::sleep_for(200ms); // something is waiting on the line before the drain starts
        auto drain = std::async(std::launch::async, [&] { tester.App->ClearRecvBuf(); });
        if (c.stop) {
            std::this_thread::sleep_for(100ms);
            tester.App->StopRequested = true;
        }
        const bool ended = drain.wait_for(20s) == std::future_status::ready;
        device.FallSilent(); // lets a drain that does not end by itself come back, so the test can report it
        drain.wait();
        EXPECT_TRUE(ended) << c.name << ": the drain went on while the interface kept sending";
        EXPECT_EQ(tester.Log(), c.lines) << c.name;
    }
}

TEST(SerialFaults, GapInsideAReplyAgainstTheFortyMillisecondInterval) {
    struct Case {
        const char* GapMs;
        bool Cut; //!< the read ends at the gap, with the seven bytes before it
    };
    // One millisecond either side of the interval. A late wake-up sees bytes that came meanwhile, so on a
    // busy machine a 41 ms gap can pass for a shorter one (and a delayed second burst for a longer one): each
    // case has a few attempts to show its outcome, and every attempt must be one of the two.
    const Case cases[] = {{"39", false}, {"41", true}};
    for (const Case& c : cases) {
        Bench bench(Link::Rs232, {"--scenario", "slow", "--gap-after", "7", "--gap-ms", c.GapMs});
        ASSERT_TRUE(bench.Ready()) << c.GapMs;
        CPelkanTesterApp& app = *bench->App;
        bool seen = false;
        for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
            // Either way the read ends with the reply or at the gap, never at the 1560 ms total.
            EXPECT_LT(bench->TimedCommand(ui::IdGm), 1000ms) << c.GapMs;
            const bool whole = bench->Text(ui::IdGmResult) == "Pass";
            const bool cut = std::equal(GmReply.begin(), GmReply.begin() + 7, app.Exchange().ResponseBytes().begin()) &&
                             std::all_of(app.Exchange().ResponseBytes().begin() + 7, app.Exchange().ResponseBytes().begin() + 14,
                                         [](std::uint8_t b) { return b == 0; });
            ASSERT_TRUE(whole || cut) << "gap of " << c.GapMs << " ms: neither the whole reply nor its head";
            seen = c.Cut ? cut : whole;
            // The drain may come before the tail of a cut reply: give it time to land first.
            std::this_thread::sleep_for(100ms);
            app.ClearRecvBuf();
        }
        EXPECT_TRUE(seen) << "gap of " << c.GapMs << " ms: " << (c.Cut ? "never cut" : "never whole");
        EXPECT_TRUE(bench->Log().empty()) << c.GapMs;
    }
}

TEST(SerialFaults, LateReplyIsCaughtByTheSecondReadOfTheZeroReplyRule) {
    // 1700 ms: after the first read's 1560 ms, within the second.
    Bench bench(Link::Rs232, {"--scenario", "late"});
    ASSERT_TRUE(bench.Ready());
    const auto took = bench->TimedCommand(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Pass");
    EXPECT_GE(took, 1600ms);
    EXPECT_LT(took, 6000ms);
    EXPECT_TRUE(bench->Log().empty());
}

TEST(SerialFaults, LateReplyLandingAfterTheDrainIsNotJudgedAsTheNextReply) {
    // Later than both reads of the zero-reply rule: the check fails, drains an empty line, and the reply
    // lands afterwards and waits on the line.
    Bench bench(Link::Rs232, {"--scenario", "late", "--late-ms", "4000"});
    ASSERT_TRUE(bench.Ready());
    bench->Command(ui::IdGm);
    ASSERT_EQ(bench->Text(ui::IdGmResult), "Fail");
    std::this_thread::sleep_for(1500ms);

    // The operator presses GM again. Its own reply is 4 s away; the one waiting belongs to the first press.
    bench->Command(ui::IdGm);
    EXPECT_EQ(bench->Text(ui::IdGmResult), "Fail");
}

} // namespace
} // namespace faults
