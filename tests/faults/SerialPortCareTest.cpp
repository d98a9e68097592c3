// The tester and the ports it must take care of: a port that is the system console is not opened, a port's
// earlier settings are back once the tester lets go of it (also after the zero-reply rule reopened it), and a
// path that leads nowhere is named for what it is. Real pseudo-terminals; the sysfs tree is a fixture.
#include "faults/FaultBench.h"
#include "platform/posix/SysfsSerialDevices.h"
#include "support/FakeSerialTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace faults {
namespace {

using testing_support::FakeSerialTree;

// A pseudo-terminal whose master this test holds: the far end of "the port".
class Pty {
  public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_.Valid() && ::grantpt(master_.Get()) == 0 && ::unlockpt(master_.Get()) == 0)
            path_ = ::ptsname(master_.Get());
    }
    const std::string& Path() const { return path_; }
    int Master() const { return master_.Get(); }

    // What an earlier program left on the terminal: 9600 baud, canonical input with echo, CR read as NL.
    // Returns the settings as they stuck.
    std::string LeaveEarlierSettings() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(Master(), &tio), 0);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        tio.c_lflag |= ICANON | ECHO | ISIG;
        tio.c_iflag |= ICRNL;
        EXPECT_EQ(::tcsetattr(Master(), TCSANOW, &tio), 0);
        return Settings();
    }
    std::string Settings() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(Master(), &tio), 0);
        return "ospeed " + std::to_string(::cfgetospeed(&tio)) + " iflag " + std::to_string(tio.c_iflag) +
               " oflag " + std::to_string(tio.c_oflag) + " cflag " + std::to_string(tio.c_cflag) + " lflag " +
               std::to_string(tio.c_lflag) + " VMIN " + std::to_string(tio.c_cc[VMIN]);
    }
    // Whether anything was written to the terminal.
    bool Received() const {
        pollfd ready{Master(), POLLIN, 0};
        return ::poll(&ready, 1, 50) == 1 && (ready.revents & POLLIN);
    }

  private:
    base::posix::UniqueFd master_;
    std::string path_;
};

// A tester whose COM1 is `comPath` and whose serial devices (and so its idea of the console) come from
// `finder`; no USB devices. Keeps the records of the checks it runs.
struct CaredTester {
    CaredTester(const std::string& comPath, platform::SerialDeviceFinder* finder) {
        platform::System system = platform::DefaultSystem();
        system.getEnv = [comPath](const std::string& name) -> std::optional<std::string> {
            if (name == "PELKAN_COM1")
                return comPath;
            return std::nullopt;
        };
        system.hid = nullptr;
        system.serialDevices = finder;
        App = std::make_unique<CPelkanTesterApp>(std::move(system));
        Dlg = std::make_unique<CPelkanTesterDlg>(*App);
        Dlg->CheckListener = [this](const ui::CheckRecord& record) { Records.push_back(record); };
        Dlg->OnInitDialog();
    }
    const Lines& Log() const { return App->DebugList.Lines(); }

    std::unique_ptr<CPelkanTesterApp> App;
    std::unique_ptr<CPelkanTesterDlg> Dlg;
    std::vector<ui::CheckRecord> Records;
};

TEST(SerialPortCare, TheSystemConsoleIsNotOpened) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    const std::string before = pty.LeaveEarlierSettings();
    FakeSerialTree tree;
    tree.AddUart("ttyS0", 4, pty.Path());
    tree.SetActiveConsoles("tty0 ttyS0");
    platform::posix::SysfsSerialDeviceFinder finder{tree.SysClassTty(), tree.Dev()};

    const std::string hint = "  " + pty.Path() +
                             " is the system console (console=ttyS0): not opened; take console=ttyS0 off the "
                             "kernel command line, or choose another COM port";
    CaredTester tester(pty.Path(), &finder);
    EXPECT_EQ(tester.Log(), OpenFailure(hint));
    tester.Dlg->OnCommand(ui::IdGm);
    ASSERT_EQ(tester.Records.size(), 1u);
    EXPECT_EQ(tester.Records[0].Detail, "port not open: " + hint.substr(2));
    // Nothing reached the console, and its settings are as its owner left them.
    EXPECT_FALSE(pty.Received());
    EXPECT_EQ(pty.Settings(), before);

    // The same port once the console is elsewhere: taken as any port.
    tree.SetActiveConsoles("tty0");
    const std::size_t mark = tester.Log().size();
    tester.Dlg->OnCommand(CmdCom1);
    EXPECT_EQ(Lines(tester.Log().begin() + static_cast<long>(mark), tester.Log().end()), Lines{});
    EXPECT_NE(pty.Settings(), before);
}

// Plays an interface that answers every request with zeros, and once more a little later: the zero-reply
// rule reopens the port in between and reads again.
class ZeroAnswers {
  public:
    explicit ZeroAnswers(int master) : master_(master), thread_([this] { Run(); }) {}
    ~ZeroAnswers() {
        stop_ = true;
        thread_.join();
    }
    int Requests() const { return requests_.load(); }

  private:
    void Run() {
        std::size_t got = 0;
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 20) != 1)
                continue;
            std::uint8_t buffer[64];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            got += static_cast<std::size_t>(n);
            for (; got >= 15; got -= 15) {
                ++requests_;
                const std::uint8_t zeros[14] = {};
                EXPECT_EQ(::write(master_, zeros, sizeof zeros), 14);
                std::this_thread::sleep_for(100ms);
                EXPECT_EQ(::write(master_, zeros, sizeof zeros), 14);
            }
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST(SerialPortCare, ThePortsEarlierSettingsAreBackWhenTheTesterLetsGo) {
    struct Case {
        const char* how;
        void (*letGo)(std::unique_ptr<CaredTester>&);
    };
    const Case cases[] = {
        {"choosing USB", [](std::unique_ptr<CaredTester>& tester) { tester->Dlg->OnCommand(ui::CmdUsb); }},
        {"the program ending", [](std::unique_ptr<CaredTester>& tester) { tester.reset(); }},
    };
    for (const Case& c : cases) {
        Pty pty;
        ASSERT_FALSE(pty.Path().empty());
        const std::string before = pty.LeaveEarlierSettings();
        auto tester = std::make_unique<CaredTester>(pty.Path(), nullptr);
        ASSERT_EQ(tester->Log(), Lines{}) << c.how;
        const std::string testers = pty.Settings();
        ASSERT_NE(testers, before) << c.how;
        {
            ZeroAnswers interface(pty.Master());
            tester->Dlg->OnCommand(ui::IdGm);
            EXPECT_GE(interface.Requests(), 1) << c.how;
        }
        // All zeros: the port was closed and opened again, and is still the tester's.
        EXPECT_EQ(tester->Records.at(0).Reply, std::vector<std::uint8_t>(14, 0)) << c.how;
        EXPECT_EQ(pty.Settings(), testers) << c.how;
        c.letGo(tester);
        EXPECT_EQ(pty.Settings(), before) << c.how;
    }
}

TEST(SerialPortCare, PathsThatLeadNowhereAreNamedForWhatTheyAre) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("pelkan-paths-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string loop = (dir / "a").string();
    std::filesystem::create_symlink(dir / "b", dir / "a");
    std::filesystem::create_symlink(dir / "a", dir / "b");
    const std::string file = (dir / "file").string();
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    const std::string longName = (dir / std::string(300, 'x')).string();
    const std::string longPath = "/dev/" + std::string(5000, 'y');

    struct Case {
        std::string path;
        std::string hint;
    };
    const Case cases[] = {
        {loop, "  " + loop + " is a loop of symbolic links: point the COM port at the device itself"},
        {longName, "  Path too long for the system (at most 4095 bytes, 255 in one name): " +
                       longName.substr(0, 80) + "..."},
        {longPath, "  Path too long for the system (at most 4095 bytes, 255 in one name): /dev/" +
                       std::string(75, 'y') + "..."},
        {file + "/ttyS0", "  No such device: " + file + "/ttyS0"}, // a file where a folder should be
    };
    for (const Case& c : cases) {
        CaredTester tester(c.path, nullptr);
        EXPECT_EQ(tester.Log(), OpenFailure(c.hint)) << c.path.substr(0, 100);
        tester.Dlg->OnCommand(ui::IdGm);
        ASSERT_EQ(tester.Records.size(), 1u);
        EXPECT_EQ(tester.Records[0].Detail, "port not open: " + c.hint.substr(2)) << c.path.substr(0, 100);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace faults
