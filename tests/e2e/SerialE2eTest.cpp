// The RS232 exchange against the real simulator over a pseudo-terminal, in real time.
#include "app/PelkanTesterApp.h"
#include "link/Rs232Link.h"
#include "link/UsbLink.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using testing_support::SimProcess;
using Clock = std::chrono::steady_clock;

namespace {

// The initialiser gives seven bytes and the language zeroes the other seven, so copying all 14
// also wipes what an earlier request left there.
constexpr std::uint8_t GmRequest[14] = {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01};
constexpr std::uint8_t GmReply[13] = {0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42,
                                      0x43, 0x44, 0x45, 0x46, 0x47, 0x48};

// The lambda holds its own copy of the path, so it does not depend on the simulator object. Other
// variables read as unset, which keeps the machine's environment out of the test.
platform::System SystemFor(const SimProcess& sim) {
    platform::System system = platform::DefaultSystem();
    system.getEnv = [path = sim.ComPath()](const std::string& name) -> std::optional<std::string> {
        if (name == "PELKAN_COM1")
            return path;
        return std::nullopt;
    };
    return system;
}

class SerialE2eTest : public ::testing::Test {
  protected:
    // The simulator has to be ready before the tester is built, because the tester's COM1 is the
    // path the simulator reports.
    void Start(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"--rs232"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        sim_ = std::make_unique<SimProcess>(all);
        ASSERT_TRUE(sim_->Ready());
        app_ = std::make_unique<CPelkanTesterApp>(SystemFor(*sim_));
        app_->OpenSerialPort();
        ASSERT_TRUE(app_->Exchange().Serial().IsOpen());
    }

    // One GM exchange; returns how long ReadResponse took.
    std::chrono::milliseconds GmExchange() {
        std::copy(std::begin(GmRequest), std::end(GmRequest), app_->Exchange().RequestBytes().begin());
        app_->FillChecksum();
        // Without this, bytes of an earlier reply would pass for new ones: the tests below count
        // non-zero bytes and expect zeros after a cut.
        app_->ClearResponse();
        app_->SendRequest();
        auto start = Clock::now();
        app_->ReadResponse();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    bool ReplyIsGm() const {
        return std::equal(std::begin(GmReply), std::end(GmReply), app_->Exchange().ResponseBytes().begin());
    }
    // Counts non-zero bytes among the first 14, so a zero that did arrive would not be counted.
    // The result is exact for the one use here, an empty response.
    int BytesReceived() const {
        return static_cast<int>(std::count_if(app_->Exchange().ResponseBytes().begin(), app_->Exchange().ResponseBytes().begin() + 14,
                                              [](std::uint8_t b) { return b != 0; }));
    }

    // Members are destroyed in reverse order, so the tester goes before the simulator whose port
    // it holds.
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<CPelkanTesterApp> app_;
};

TEST_F(SerialE2eTest, HealthyReplyArrivesInOneRead) {
    Start({});
    auto took = GmExchange();
    EXPECT_TRUE(ReplyIsGm());
    EXPECT_LT(took, 1000ms);
    EXPECT_TRUE(app_->DebugList.Lines().empty());
}

TEST_F(SerialE2eTest, AGapBelowTheIntervalKeepsOneRead) {
    // 20 ms is below the 40 ms interval, so the pause after byte 7 does not end the read.
    Start({"--scenario", "slow", "--gap-after", "7", "--gap-ms", "20"});
    GmExchange();
    EXPECT_TRUE(ReplyIsGm());
}

TEST_F(SerialE2eTest, AGapAboveTheIntervalEndsTheReadEarly) {
    Start({"--scenario", "slow", "--gap-after", "7", "--gap-ms", "100"});
    GmExchange();
    EXPECT_TRUE(std::equal(GmReply, GmReply + 7, app_->Exchange().ResponseBytes().begin()));
    EXPECT_TRUE(std::all_of(app_->Exchange().ResponseBytes().begin() + 7, app_->Exchange().ResponseBytes().begin() + 14,
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SerialE2eTest, SilentDeviceCostsTwoReadsAndAReopen) {
    Start({"--scenario", "silent"});
    app_->Exchange().RequestBytes().fill(0);
    auto took = GmExchange();
    // Two full time-outs of 1560 ms, with the port reopened between them.
    EXPECT_GE(took, 3000ms);
    // Two time-outs come to 3120 ms, which leaves 4880 ms for the reopen and a loaded machine.
    EXPECT_LT(took, 8000ms);
    EXPECT_TRUE(app_->Exchange().Serial().IsOpen());
    // GmExchange had put 0xFF and the rest into the request, so the zeros found here were written
    // during the failed exchange, in the request as well as in the response.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(app_->Exchange().RequestBytes()[i], 0);
        EXPECT_EQ(app_->Exchange().ResponseBytes()[i], 0);
    }
    EXPECT_TRUE(app_->DebugList.Lines().empty());
}

TEST_F(SerialE2eTest, DrainOfAQuietLineReturnsAtOnce) {
    Start({});
    auto start = Clock::now();
    app_->ClearRecvBuf();
    // Well under one 1560 ms read time-out, so a drain that waited one out would fail here.
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(SerialE2eTest, DrainTakesLeftoversOffTheLine) {
    Start({"--scenario", "slow", "--gap-after", "7", "--gap-ms", "100"});
    GmExchange(); // ends after 7 bytes; the other 7 follow
    // The tail follows 100 ms after the cut. Draining sooner could miss it, and the next read
    // would then begin with the old reply's last bytes.
    std::this_thread::sleep_for(200ms);
    app_->ClearRecvBuf();
    GmExchange(); // a clean line: the next reply is whole again... or split again, but starts at byte 0
    EXPECT_TRUE(std::equal(GmReply, GmReply + 7, app_->Exchange().ResponseBytes().begin()));
}

TEST_F(SerialE2eTest, UnpluggedDeviceEndsTheExchangeAtOnce) {
    Start({"--scenario", "unplug", "--unplug-after", "1"});
    GmExchange(); // answered; the device goes away after it
    std::this_thread::sleep_for(300ms);
    auto took = GmExchange();
    EXPECT_LT(took, 1500ms); // no full time-outs: the hang-up ends the read
    EXPECT_EQ(BytesReceived(), 0);
    auto lines = app_->DebugList.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "INVALID_HANDLE_VALUE"); // the zero-reply reopen finds no device
}

} // namespace
