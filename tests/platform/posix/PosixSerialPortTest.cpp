// The POSIX serial port over a real pseudo-terminal: this side plays the device on the master.
#include "platform/posix/PosixSerialPort.h"
#include "platform/LineSettings.h"
#include "support/SignalStorm.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr platform::CommTimeouts Normal{40, 40, 1000, 40, 40};
constexpr platform::CommTimeouts Drain{platform::MaxDword, 0, 0, 40, 40};

class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = base::posix::UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(master_.Valid());
        ASSERT_EQ(::grantpt(master_.Get()), 0);
        ASSERT_EQ(::unlockpt(master_.Get()), 0);
        path_ = ::ptsname(master_.Get());
        platform::SerialOpenResult opened = opener_.Open(path_);
        line_ = std::move(opened.Line);
        ASSERT_NE(line_, nullptr) << opened.Result.Error;
        auto settings = platform::BuildLineSettings(
            "baud=19200 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off");
        ASSERT_TRUE(settings);
        const base::IoResult set = line_->SetCommState(*settings);
        ASSERT_TRUE(set.Ok()) << set.Error;
        ASSERT_TRUE(line_->SetCommTimeouts(Normal).Ok());
    }

    void DeviceSends(std::size_t count, std::uint8_t value = 0x40) {
        std::vector<std::uint8_t> bytes(count, value);
        ASSERT_EQ(::write(master_.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(count));
    }

    // Reads 14 bytes and measures how long the read took.
    std::pair<base::IoResult, std::chrono::milliseconds> TimedRead() {
        std::array<std::uint8_t, 14> buffer{};
        auto start = Clock::now();
        auto result = line_->Read(buffer);
        return {result, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
    }

    platform::posix::PosixSerialOpener opener_;
    base::posix::UniqueFd master_;
    std::string path_;
    std::unique_ptr<platform::SerialLine> line_;
};

TEST_F(PtyTest, LineSettingsReadBackThroughTheMaster) {
    termios tio{};
    ASSERT_EQ(::tcgetattr(master_.Get(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG)); // raw
    EXPECT_FALSE(tio.c_oflag & OPOST);
}

TEST_F(PtyTest, SecondOpenIsRefusedWhileTheFirstHoldsThePort) {
    const platform::SerialOpenResult second = opener_.Open(path_);
    EXPECT_EQ(second.Line, nullptr);
    EXPECT_EQ(second.Result.Error, EBUSY);
    line_.reset();
    EXPECT_NE(opener_.Open(path_).Line, nullptr);
}

// Whether the terminal at `path` is in exclusive mode, seen through a descriptor of our own: a user who is
// not root is refused by the mode itself (EBUSY), root reads it with TIOCGEXCL.
bool Exclusive(const std::string& path) {
    base::posix::UniqueFd probe(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!probe.Valid())
        return errno == EBUSY;
    int exclusive = 0;
    EXPECT_EQ(::ioctl(probe.Get(), TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
    return exclusive != 0;
}

TEST_F(PtyTest, ExclusiveModeIsReleasedWhenTheLineLetsGo) {
    // The master stays open all along, as the simulator (or a getty, or a modem manager) keeps the terminal:
    // a mode left set would lock every user but root out of the port.
    struct Case {
        const char* how;
        void (*letGo)(std::unique_ptr<platform::SerialLine>&);
    };
    const Case cases[] = {
        {"Close()",
         [](std::unique_ptr<platform::SerialLine>& line) {
             EXPECT_EQ(line->Close(), base::IoResult::Done());
         }},
        {"destructor", [](std::unique_ptr<platform::SerialLine>& line) { line.reset(); }},
    };
    for (const Case& c : cases) {
        platform::SerialOpenResult opened;
        if (!line_) {
            opened = opener_.Open(path_);
            line_ = std::move(opened.Line);
        }
        ASSERT_NE(line_, nullptr) << c.how << ": " << opened.Result.Error;
        EXPECT_TRUE(Exclusive(path_)) << c.how << ": the open sets exclusive mode";
        c.letGo(line_);
        line_.reset();
        EXPECT_FALSE(Exclusive(path_)) << c.how << ": exclusive mode outlived the line";
    }
}

TEST_F(PtyTest, AQuickExitReleasesExclusiveModeWithoutClosing) {
    // What a program about to _exit calls: the line stays open and usable, the terminal no longer exclusive.
    // (It also puts back the terminal's earlier settings, so the line is set again before it is read.)
    ASSERT_TRUE(Exclusive(path_));
    platform::ReleaseExclusiveModes();
    EXPECT_FALSE(Exclusive(path_));
    auto settings = platform::BuildLineSettings(
        "baud=19200 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(line_->SetCommState(*settings).Ok());
    DeviceSends(14);
    EXPECT_EQ(TimedRead().first.Count, 14u);
}

TEST_F(PtyTest, ARefusedSecondOpenLeavesTheHoldersExclusiveModeAlone) {
    const platform::SerialOpenResult second = opener_.Open(path_);
    EXPECT_EQ(second.Line, nullptr);
    EXPECT_EQ(second.Result.Error, EBUSY);
    EXPECT_TRUE(Exclusive(path_)) << "the refused open cleared the mode of the line that holds the port";
}

TEST_F(PtyTest, AWholeReplyEndsTheReadAtOnce) {
    DeviceSends(14);
    auto [result, took] = TimedRead();
    EXPECT_EQ(result.Status, base::IoStatus::Ok);
    EXPECT_EQ(result.Count, 14u);
    EXPECT_LT(took, 500ms);
}

TEST_F(PtyTest, GapsDecideWhetherTheReadGoesOn) {
    struct Case {
        std::chrono::milliseconds gap;
        std::size_t expected;
    };
    // Below the 40 ms interval the read waits for the rest; well above it, the read ends with what came.
    for (auto c : {Case{15ms, 14}, Case{150ms, 7}}) {
        DeviceSends(7);
        std::thread rest([&] {
            std::this_thread::sleep_for(c.gap);
            DeviceSends(7);
        });
        auto [result, took] = TimedRead();
        rest.join();
        EXPECT_EQ(result.Count, c.expected) << c.gap.count();
        // Take what is left off the line before the next case.
        std::this_thread::sleep_for(20ms);
        line_->SetCommTimeouts(Drain);
        std::array<std::uint8_t, 32> scratch{};
        line_->Read(scratch);
        line_->SetCommTimeouts(Normal);
    }
}

TEST_F(PtyTest, SilenceEndsTheReadAfterTheTotalTimeout) {
    auto [result, took] = TimedRead();
    EXPECT_EQ(result.Status, base::IoStatus::Timeout);
    EXPECT_EQ(result.Count, 0u);
    // 1000 + 40 x 14 = 1560 ms; generous on the high side for loaded machines.
    EXPECT_GE(took, 1550ms);
    EXPECT_LT(took, 4000ms);
}

TEST_F(PtyTest, SignalsNeitherCutAReadShortNorStretchItsTimeout) {
    // Every blocking call of the line fails with EINTR again and again while it waits.
    testing_support::SignalStorm storm(200us);
    ASSERT_TRUE(storm.Armed());
    const long before = testing_support::SignalStorm::Count();

    DeviceSends(7);
    std::thread rest([&] {
        std::this_thread::sleep_for(15ms);
        DeviceSends(7);
    });
    auto [whole, tookWhole] = TimedRead();
    rest.join();
    EXPECT_EQ(whole.Status, base::IoStatus::Ok);
    EXPECT_EQ(whole.Count, 14u);

    auto [silent, tookSilent] = TimedRead();
    EXPECT_EQ(silent.Status, base::IoStatus::Timeout);
    EXPECT_GE(tookSilent, 1550ms);
    EXPECT_LT(tookSilent, 4000ms);

    std::array<std::uint8_t, 15> request{};
    const base::IoResult written = line_->Write(request);
    EXPECT_EQ(written.Status, base::IoStatus::Ok);
    EXPECT_EQ(written.Count, request.size());
    EXPECT_GT(testing_support::SignalStorm::Count() - before, 100) << "the storm never reached the reads";
}

TEST_F(PtyTest, DrainReturnsWhatIsBufferedAtOnce) {
    ASSERT_TRUE(line_->SetCommTimeouts(Drain).Ok());
    std::array<std::uint8_t, 1> one{};
    auto start = Clock::now();
    EXPECT_EQ(line_->Read(one).Count, 0u);
    DeviceSends(3);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(line_->Read(one).Count, 1u);
    EXPECT_LT(Clock::now() - start, 1000ms);
}

TEST_F(PtyTest, HangUpMidReadEndsTheReadAndStaysEnded) {
    DeviceSends(3);
    std::thread unplug([&] {
        std::this_thread::sleep_for(20ms);
        master_.Reset();
    });
    auto [result, took] = TimedRead();
    unplug.join();
    EXPECT_EQ(result.Status, base::IoStatus::Disconnected);
    EXPECT_EQ(result.Count, 3u);
    EXPECT_LT(took, 1000ms);
    // Later reads and writes end at once instead of spinning or blocking.
    auto [again, tookAgain] = TimedRead();
    EXPECT_EQ(again.Status, base::IoStatus::Disconnected);
    EXPECT_LT(tookAgain, 100ms);
    std::array<std::uint8_t, 15> request{};
    EXPECT_EQ(line_->Write(request).Status, base::IoStatus::Disconnected);
}

TEST_F(PtyTest, WritesAreBoundedByTheirRecord) {
    // Nobody reads the master: the pty's buffer fills, and the write gives up when its record says so.
    ASSERT_TRUE(line_->SetCommTimeouts({40, 40, 1000, 0, 200}).Ok());
    std::vector<std::uint8_t> big(1 << 20, 0x55);
    auto start = Clock::now();
    auto result = line_->Write(big);
    auto took = Clock::now() - start;
    EXPECT_EQ(result.Status, base::IoStatus::Timeout);
    EXPECT_LT(result.Count, big.size());
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 3000ms);
}

TEST(LineSettingsTest, ParsesTheConfigurationStrings) {
    auto settings = platform::BuildLineSettings(
        "baud=38400 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->baud, 38400u);
    EXPECT_EQ(settings->dataBits, 8);
    EXPECT_EQ(settings->parity, platform::Parity::None);
    EXPECT_FALSE(settings->dtr || settings->rts || settings->xonXoff || settings->ctsFlow ||
                 settings->dsrFlow);
    for (const char* bad : {"", "baud=", "baud=x", "parity=N", "baud=9600 data=9", "baud=9600 dtr=maybe",
                            "baud=9600 colour=blue"})
        EXPECT_FALSE(platform::BuildLineSettings(bad)) << bad;
}

} // namespace

TEST(PosixSerialPort, ComPortsDefaultToTheUartNodesCountedFromZero) {
    EXPECT_EQ(platform::DefaultComPortPath(1), "/dev/ttyS0");
    EXPECT_EQ(platform::DefaultComPortPath(22), "/dev/ttyS21");
    EXPECT_EQ(platform::DefaultComPortPath(30), "/dev/ttyS29");
}
