// Ctrl-C during a USB search: the built host, pointed at a folder of virtual devices that never say hello,
// ends well before the search's two-second bound instead of waiting it out. The time is taken when the host says
// the search stopped, not when the process is gone: a sanitizer's exit-time work is not the search.
#include "cli/CliRunner.h"
#include "platform/HidFakeDevice.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UsbSearchStopCli, SigintDuringTheSearchEndsItAtOnce) {
    testsupport::ScratchDir dir;
    std::vector<std::unique_ptr<testsupport::SilentListener>> silent;
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "dev%03d", n);
        silent.push_back(std::make_unique<testsupport::SilentListener>(dir / name));
        ASSERT_TRUE(silent.back()->Bound) << name;
    }

    Clock::time_point sentAt{};
    Clock::time_point stoppedAt{};
    cli_test::CliCall call{
        {"--json", "usb"}, {{"PELKAN_HID_DIR", dir.Path()}, {"PELKAN_COM1", "/nonexistent/ttyPelkan"}}, {}};
    // Start-up's events come before the action runs; the search is under way a moment later.
    call.onOutput = [&sentAt, &stoppedAt](const std::string& out, pid_t pid) {
        if (sentAt != Clock::time_point{}) {
            if (stoppedAt == Clock::time_point{} && out.find("USB search stopped by operator") != std::string::npos)
                stoppedAt = Clock::now();
            return;
        }
        std::this_thread::sleep_for(300ms);
        sentAt = Clock::now();
        ::kill(pid, SIGINT);
    };
    const cli_test::CliResult run = cli_test::RunCli(call);
    ASSERT_NE(sentAt, Clock::time_point{}) << run.out;
    EXPECT_EQ(run.exitCode, 130) << run.err;
    ASSERT_NE(stoppedAt, Clock::time_point{}) << run.out;
    EXPECT_LT(stoppedAt - sentAt, 1200ms) << "the search went on after Ctrl-C";
    EXPECT_NE(run.out.find(R"({"event":"log","text":"  USB search stopped by operator"})"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(R"({"event":"log","text":"No USB Interface Detected"})"), std::string::npos)
        << run.out;
}

} // namespace
