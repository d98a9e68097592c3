// How long a USB search over the virtual devices may take: one bound for the hellos of the whole search,
// however many sockets stay silent, and a stop seen within a fraction of a second. These are real waits on
// real sockets, so the durations are the behaviour; the margins are generous.
#include "app/PelkanTesterApp.h"
#include "platform/HidFakeDevice.h"
#include "platform/posix/HidSocketTransport.h"
#include "support/ScratchDir.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;
using testsupport::FakeHidSocketDevice;
using testsupport::SilentListener;

// The bound the program searches with.
constexpr auto HelloBound = 2000ms;

// A folder of sockets that listen and never say hello, named so that they come before "dev9999".
class SilentFolder {
  public:
    explicit SilentFolder(int count) {
        for (int n = 0; n < count; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "dev%04d", n);
            Silent.push_back(std::make_unique<SilentListener>(Dir / name));
            AllBound = AllBound && Silent.back()->Bound;
        }
    }
    testsupport::ScratchDir Dir;
    std::vector<std::unique_ptr<SilentListener>> Silent;
    bool AllBound = true;
};

class UsbSearchTime : public testing::Test {
  protected:
    // A search as the "USB" menu item makes it, timed.
    std::chrono::milliseconds Search(const std::string& dir, bool& found, Lines& log,
                                     const std::function<void(CPelkanTesterApp&)>& during = {}) {
        platform::posix::HidSocketTransport sockets(dir);
        platform::System system = testing_support::ScriptedSystem(clock, serial);
        system.hid = &sockets;
        CPelkanTesterApp app{std::move(system)};
        app.SelectLink(links::LinkKind::Usb);
        std::thread meanwhile;
        if (during)
            meanwhile = std::thread([&] { during(app); });
        const auto start = Clock::now();
        found = app.FindUsbInterface();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (meanwhile.joinable())
            meanwhile.join();
        log = app.DebugList.Lines();
        return took;
    }

    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
};

// A hundred silent sockets cost the search its bound once, not a share of it each; a live device behind
// them is still found.
TEST_F(UsbSearchTime, HundredSilentSocketsCostTheBoundOnce) {
    for (const bool live : {false, true}) {
        SilentFolder folder(100);
        ASSERT_TRUE(folder.AllBound);
        std::unique_ptr<FakeHidSocketDevice> device;
        if (live)
            device = std::make_unique<FakeHidSocketDevice>(
                folder.Dir / "dev9999",
                testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor()));
        bool found = false;
        Lines log;
        const auto took = Search(folder.Dir.Path(), found, log);
        EXPECT_EQ(found, live);
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_GE(took, HelloBound - 50ms) << "the silent sockets before it had their time";
        EXPECT_LT(took, 3500ms) << (live ? "with" : "without") << " a live device behind them";
    }
}

// The device first in name order is taken even when it greets late, as long as it greets within the bound;
// a live device behind it that greets at once does not overtake it.
TEST_F(UsbSearchTime, DeviceThatGreetsLateWithinTheBoundStillComesFirst) {
    testsupport::ScratchDir dir;
    SilentListener late(dir / "dev0");
    ASSERT_TRUE(late.Bound);
    FakeHidSocketDevice behind(dir / "dev1",
                               testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor()));
    const testsupport::Bytes hello = testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor());
    int accepted = -1;
    std::thread greeter([&] {
        std::this_thread::sleep_for(700ms);
        accepted = ::accept4(late.Fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            ::send(accepted, hello.data(), hello.size(), MSG_NOSIGNAL);
    });

    platform::posix::HidSocketTransport sockets(dir.Path());
    std::string taken;
    const auto start = Clock::now();
    sockets.VisitDevices(
        [&](const platform::HidDeviceInfo& info) {
            taken = info.Path;
            return false;
        },
        {});
    const auto took = Clock::now() - start;
    greeter.join();
    EXPECT_EQ(taken, dir / "dev0");
    EXPECT_GE(took, 650ms);
    EXPECT_LT(took, HelloBound) << "visited when it greeted, not at the deadline";
    if (accepted >= 0)
        ::close(accepted);
}

// A stop during the search ends it within a fraction of a second, says so, and takes nothing.
TEST_F(UsbSearchTime, StopDuringTheSearchEndsItAtOnce) {
    SilentFolder folder(100);
    ASSERT_TRUE(folder.AllBound);
    FakeHidSocketDevice device(folder.Dir / "dev9999",
                               testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor()));
    constexpr auto StopAfter = 300ms;
    bool found = true;
    Lines log;
    const auto took = Search(folder.Dir.Path(), found, log, [&](CPelkanTesterApp& app) {
        std::this_thread::sleep_for(StopAfter);
        app.StopRequested = true;
    });
    EXPECT_FALSE(found);
    EXPECT_GE(took, StopAfter - 10ms);
    EXPECT_LT(took, StopAfter + 700ms) << "the stop was seen late";
    EXPECT_EQ(log, Lines{"  USB search stopped by operator"});
}

} // namespace
