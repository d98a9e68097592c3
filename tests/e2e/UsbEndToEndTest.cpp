// The USB link end to end: the tester's own operations over the real socket transport against the simulator,
// in real time.
#include "app/PelkanTesterApp.h"
#include "platform/System.h"
#include "platform/posix/HidSocketTransport.h"
#include "support/SimProcess.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using testing_support::SimProcess;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// One tester wired to the simulator's HID folder, as PELKAN_HID_DIR would wire the program.
struct Tester {
    // Initialisation follows the order of the members: the lambda takes the address of Transport,
    // and the dialog is built on App. App's system points into this object, so a Tester has to
    // stay where it was built, and Transport has to outlive App.
    explicit Tester(const std::string& hidDir)
        : Transport(hidDir), App([this] {
              platform::System system = platform::DefaultSystem();
              system.hid = &Transport;
              return system;
          }()),
          Dlg(App) {}

    void SendGmRequest() {
        const std::uint8_t frame[] = {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01};
        // Positions 7 to 13 are zeroed on each call, so nothing of an earlier request stays in the
        // frame when the checksum is filled in.
        for (int k = 0; k <= 13; ++k)
            App.Request(k) = k < 7 ? frame[k] : 0;
        App.FillChecksum();
        App.ClearResponse();
        App.SendRequest();
        App.ReadResponse();
    }

    // Three bytes are enough to recognise the reply, because SendGmRequest clears the response
    // first: an old reply cannot make this true.
    bool GmReplied() { return App.Response(0) == 0x40 && App.Response(1) == 0x82 && App.Response(2) == 0x48; }
    const Lines& Log() const { return App.DebugList.Lines(); }

    platform::posix::HidSocketTransport Transport;
    CPelkanTesterApp App;
    CPelkanTesterDlg Dlg;
};

TEST(UsbEndToEnd, FindsTheInterfaceAndExchangesReports) {
    // The exchange has to look the same for both report sizes. Each round gets its own simulator,
    // declared before the tester and so destroyed after it.
    for (const char* inputBytes : {"16", "64"}) {
        SimProcess sim({"--usb", "--devices", "2", "--input-report-bytes", inputBytes});
        ASSERT_TRUE(sim.Ready());
        Tester tester(sim.HidDir());
        tester.Dlg.SwitchToUsb();
        EXPECT_EQ(tester.Log(), Lines{"Switched to USB"}) << inputBytes;
        tester.SendGmRequest();
        EXPECT_TRUE(tester.GmReplied()) << inputBytes;
        // Raw byte 0 is zero while Response(0) is 0x40, so over USB the two do not name the same
        // position: Response skips the leading ID byte.
        EXPECT_EQ(tester.App.Exchange().ResponseBytes()[0], 0x00) << "no ID byte comes from the device";
        EXPECT_TRUE(tester.App.InterfaceConnected());
        EXPECT_EQ(tester.Log(), Lines{"Switched to USB"}) << inputBytes;
    }
}

TEST(UsbEndToEnd, OtherProductIsNotTaken) {
    SimProcess sim({"--usb", "--scenario", "wrong-product"});
    ASSERT_TRUE(sim.Ready());
    Tester tester(sim.HidDir());
    tester.Dlg.SwitchToUsb();
    tester.Dlg.ManualRenumerate();
    // Two attempts leave a single "No USB Interface Detected" line; the manual one adds just its
    // own announcement.
    EXPECT_EQ(tester.Log(), (Lines{"No USB Interface Detected", "Manually Renumerating"}));
    EXPECT_FALSE(tester.App.InterfaceConnected());
}

TEST(UsbEndToEnd, UnpluggedInterfaceIsFoundAgainWhenItReturns) {
    SimProcess sim({"--usb", "--scenario", "unplug", "--unplug-after", "1", "--replug-after-ms", "300"});
    ASSERT_TRUE(sim.Ready());
    Tester tester(sim.HidDir());
    // The loop below depends on this: it only sends, with no dialog action to look for the device.
    tester.App.AutomaticRenumeration = 1;
    tester.Dlg.SwitchToUsb();
    tester.SendGmRequest();
    ASSERT_TRUE(tester.GmReplied());

    // The device goes away after its first reply: the link notices without any operator action.
    tester.SendGmRequest();
    EXPECT_FALSE(tester.App.InterfaceConnected());

    // Back under the same name: the next sends search by themselves until one goes through.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The device returns after 300 ms and a round begins with a 200 ms wait, so the first send may
    // still fail. The deadline is checked between sends, so the last one can run past it.
    do {
        std::this_thread::sleep_for(200ms);
        tester.SendGmRequest();
    } while (!tester.GmReplied() && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(tester.GmReplied());
    EXPECT_TRUE(tester.App.InterfaceConnected());
    // Sends that fail while the device is away must not log this. The spelling is the program's
    // own and has to match exactly.
    EXPECT_EQ(std::count(tester.Log().begin(), tester.Log().end(), "Unknown error occured"), 0);
}

TEST(UsbEndToEnd, SilentInterfaceTimesOutAfterSixSeconds) {
    SimProcess sim({"--usb", "--scenario", "no-answer"});
    ASSERT_TRUE(sim.Ready());
    Tester tester(sim.HidDir());
    tester.Dlg.SwitchToUsb();
    // Establishes the connected state first, so that the disconnected state at the end can be put
    // down to the time-out.
    ASSERT_TRUE(tester.App.InterfaceConnected());

    const auto start = std::chrono::steady_clock::now();
    tester.SendGmRequest();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound is 100 ms short of the six seconds, and the measured time includes the send
    // as well as the read.
    EXPECT_GE(waited, 5900ms);
    EXPECT_LT(waited, 15000ms);
    EXPECT_EQ(tester.Log(), (Lines{"Switched to USB", "Timeout occured"}));
    // A time-out alone marks the interface as disconnected, although this scenario never unplugs
    // it.
    EXPECT_FALSE(tester.App.InterfaceConnected());
    EXPECT_TRUE(std::all_of(tester.App.Exchange().ResponseBytes().begin(), tester.App.Exchange().ResponseBytes().begin() + 16,
                            [](std::uint8_t b) { return b == 0; }));
}

} // namespace
