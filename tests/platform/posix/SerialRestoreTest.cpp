// The POSIX serial port puts back the settings it found, over a real pseudo-terminal: an earlier program left
// the terminal at 9600 baud, canonical, with echo; this side reads and sets the terminal through the master.
#include "platform/LineSettings.h"
#include "platform/posix/PosixSerialPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* TesterSettings =
    "baud=19200 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off";

// The fields a terminal program may have changed, in a form a failed expectation can show.
std::string Described(const termios& tio) {
    return "ispeed " + std::to_string(::cfgetispeed(&tio)) + " ospeed " +
           std::to_string(::cfgetospeed(&tio)) + " iflag " + std::to_string(tio.c_iflag) + " oflag " +
           std::to_string(tio.c_oflag) + " cflag " + std::to_string(tio.c_cflag) + " lflag " +
           std::to_string(tio.c_lflag) + " VMIN " + std::to_string(tio.c_cc[VMIN]) + " VTIME " +
           std::to_string(tio.c_cc[VTIME]);
}

class SerialRestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = base::posix::UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(master_.Valid());
        ASSERT_EQ(::grantpt(master_.Get()), 0);
        ASSERT_EQ(::unlockpt(master_.Get()), 0);
        path_ = ::ptsname(master_.Get());
        auto settings = platform::BuildLineSettings(TesterSettings);
        ASSERT_TRUE(settings);
        testerSettings_ = *settings;
    }

    // What an earlier program (a login shell, a terminal program) leaves: 9600 baud, canonical input with
    // echo and signals, CR read as NL, output post-processed. Returns the settings as they stuck.
    std::string LeaveEarlierSettings(speed_t speed = B9600) {
        termios tio{};
        EXPECT_EQ(::tcgetattr(master_.Get(), &tio), 0);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        tio.c_lflag |= ICANON | ECHO | ISIG;
        tio.c_iflag |= ICRNL;
        tio.c_oflag |= OPOST | ONLCR;
        EXPECT_EQ(::tcsetattr(master_.Get(), TCSANOW, &tio), 0);
        return Now();
    }

    std::string Now() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(master_.Get(), &tio), 0);
        return Described(tio);
    }

    std::unique_ptr<platform::SerialLine> OpenAndSet() {
        platform::SerialOpenResult opened = opener_.Open(path_);
        EXPECT_NE(opened.Line, nullptr) << opened.Result.Error;
        if (opened.Line) {
            EXPECT_TRUE(opened.Line->SetCommState(testerSettings_).Ok());
        }
        return std::move(opened.Line);
    }

    platform::posix::PosixSerialOpener opener_;
    base::posix::UniqueFd master_;
    std::string path_;
    platform::LineSettings testerSettings_;
};

TEST_F(SerialRestoreTest, TheSettingsFoundAtTheOpenAreBackWhenTheLineLetsGo) {
    struct Case {
        const char* how;
        void (*letGo)(std::unique_ptr<platform::SerialLine>&);
        bool stillOpen; //!< the line is still usable afterwards
    };
    const Case cases[] = {
        {"Close()", [](std::unique_ptr<platform::SerialLine>& line) { EXPECT_TRUE(line->Close().Ok()); },
         false},
        {"destructor", [](std::unique_ptr<platform::SerialLine>& line) { line.reset(); }, false},
        // A program about to _exit closes nothing, but must not leave the terminal as the tester set it.
        {"quick exit", [](std::unique_ptr<platform::SerialLine>&) { platform::ReleaseExclusiveModes(); },
         true},
    };
    for (const Case& c : cases) {
        const std::string before = LeaveEarlierSettings();
        std::unique_ptr<platform::SerialLine> line = OpenAndSet();
        ASSERT_NE(line, nullptr) << c.how;
        ASSERT_NE(Now(), before) << c.how << ": the tester's settings are not in force";
        c.letGo(line);
        EXPECT_EQ(Now(), before) << c.how;
        if (c.stillOpen) {
            EXPECT_TRUE(line->SetCommState(testerSettings_).Ok()) << c.how << ": the line was closed";
        }
    }
}

TEST_F(SerialRestoreTest, AReopenPutsBackWhatTheFirstOpenFoundNotTheTestersOwn) {
    // Whether the reopened line sets the tester's settings again or not (they are still in force), its close
    // puts back what the first line found.
    for (bool setsAgain : {true, false}) {
        const std::string before = LeaveEarlierSettings();
        std::unique_ptr<platform::SerialLine> first = OpenAndSet();
        ASSERT_NE(first, nullptr);
        const std::string testers = Now();
        std::shared_ptr<const platform::PriorLineSettings> prior = first->CloseKeepingSettings();
        ASSERT_NE(prior, nullptr);
        // Between the close and the reopen the line stays raw: with echo a late reply would go back to the
        // interface, and CR-to-NL would change its bytes.
        EXPECT_EQ(Now(), testers);

        platform::SerialOpenResult again = opener_.Reopen(path_, prior);
        ASSERT_NE(again.Line, nullptr) << again.Result.Error;
        if (setsAgain) {
            EXPECT_TRUE(again.Line->SetCommState(testerSettings_).Ok());
        }
        EXPECT_TRUE(again.Line->Close().Ok());
        EXPECT_EQ(Now(), before) << (setsAgain ? "set again" : "not set again");
    }
}

TEST_F(SerialRestoreTest, ALineThatChangedNothingLeavesTheSettingsAsTheyAreNow) {
    // The setup check's probe opens and closes a port; meanwhile the program that also holds it (a getty, the
    // simulator) changes the settings. Its change stays: nothing stale is put back.
    LeaveEarlierSettings();
    platform::SerialOpenResult probe = opener_.Open(path_);
    ASSERT_NE(probe.Line, nullptr) << probe.Result.Error;
    const std::string changedMeanwhile = LeaveEarlierSettings(B38400);
    EXPECT_EQ(probe.Line->CloseKeepingSettings(), nullptr);
    EXPECT_EQ(Now(), changedMeanwhile);

    probe = opener_.Open(path_);
    ASSERT_NE(probe.Line, nullptr) << probe.Result.Error;
    const std::string changedAgain = LeaveEarlierSettings(B4800);
    probe.Line.reset();
    EXPECT_EQ(Now(), changedAgain);
}

} // namespace
