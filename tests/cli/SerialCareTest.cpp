// The host and the ports it must take care of: its reports say why a port never opened, its setup check
// names the system console, loops of links, paths too long and nodes only root may open, and a run leaves the
// port's settings as it found them, also when a second interrupt ends it at once.
#include "app/PelkanTesterApp.h"
#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "cli/MiniJson.h"
#include "cli/SetupCheck.h"
#include "platform/posix/PosixSerialPort.h"
#include "platform/posix/SysfsSerialDevices.h"
#include "support/FakeSerialTree.h"
#include "support/ScriptedSerial.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

using cli_test::ReadFile;
using cli_test::ScratchDir;

using cli_test::CliCall;
using cli_test::CliResult;
using cli_test::Lines;
using testing_support::FakeSerialTree;
using testing_support::SimProcess;

// A pseudo-terminal held open for the test: a path that is a terminal.
class Pty {
  public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_.Valid() && ::grantpt(master_.Get()) == 0 && ::unlockpt(master_.Get()) == 0)
            path_ = ::ptsname(master_.Get());
    }
    const std::string& Path() const { return path_; }

  private:
    base::posix::UniqueFd master_;
    std::string path_;
};

// The line of the output that starts with `head`; empty when there is none.
std::string LineOf(const std::string& output, const std::string& head) {
    for (const std::string& line : Lines(output)) {
        if (line.rfind(head, 0) == 0)
            return line;
    }
    return {};
}

TEST(HostSerialCare, ReportsSayWhyThePortNeverOpened) {
    ScratchDir dir;
    Pty held;
    ASSERT_FALSE(held.Path().empty());
    // Another program holds the terminal, as a second tester or a terminal program would.
    platform::SerialOpenResult holder = platform::posix::DefaultSerialOpener().Open(held.Path());
    ASSERT_TRUE(holder.Line) << holder.Result.Error;
    const std::string missing = dir / "ttyUSB7";

    struct Case {
        std::string path;
        std::string cause; //!< as the debugging list's line after INVALID_HANDLE_VALUE says it
    };
    const Case cases[] = {
        {missing, "No such device: " + missing},
        {held.Path(), held.Path() + " is in use by another program"},
    };
    for (const Case& c : cases) {
        const std::string json = dir / "verdicts.json";
        const std::string junit = dir / "verdicts.xml";
        CliResult run = cli_test::RunCli(
            {{"--report=json:" + json, "--report=junit:" + junit, "gm", "test-all=1", "info"},
             {{"PELKAN_COM1", c.path}},
             {}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The debugging list says it as before.
        EXPECT_NE(run.out.find("INVALID_HANDLE_VALUE\n  " + c.cause + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("***No Power Applied\n"), std::string::npos) << run.out;

        auto report = minijson::Parse(ReadFile(json));
        ASSERT_TRUE(report) << ReadFile(json);
        // Auto-detection too (tests/checks/UnreachableReasonTest.cpp); here it would wait 14 s for nothing.
        const char* commands[] = {"gm", "test-all=1", "info"};
        ASSERT_EQ((*report)["commands"].size(), std::size(commands)) << ReadFile(json);
        for (std::size_t i = 0; i < std::size(commands); ++i) {
            const minijson::Value& command = (*report)["commands"][i];
            EXPECT_EQ(command["command"].str(), commands[i]);
            ASSERT_EQ(command["checks"].size(), 1u) << commands[i];
            EXPECT_EQ(command["checks"][0]["result"].str(), "fail") << commands[i];
            EXPECT_EQ(command["checks"][0]["detail"].str(), "port not open: " + c.cause) << commands[i];
        }
        const std::string xml = ReadFile(junit);
        EXPECT_NE(xml.find("<failure message=\"port not open: " + c.cause + "\""), std::string::npos) << xml;
    }
}

TEST(HostSerialCare, SetupCheckNamesLoopsOfLinksAndPathsTooLong) {
    ScratchDir dir;
    const std::string loop = dir / "a";
    std::filesystem::create_symlink(dir / "b", loop);
    std::filesystem::create_symlink(loop, dir / "b");
    const std::string longName = dir / std::string(300, 'x');
    CliResult run =
        cli_test::RunCli({{"--check-setup"}, {{"PELKAN_COM2", loop}, {"PELKAN_COM3", longName}}, {}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(LineOf(run.out, "  COM2  " + loop)
                  .find("a loop of symbolic links: point the COM port at the device "
                        "itself"),
              std::string::npos)
        << run.out;
    EXPECT_NE(LineOf(run.out, "  COM3  " + longName)
                  .find("path too long for the system (at most 4095 bytes, 255 in one name)"),
              std::string::npos)
        << run.out;
}

// The setup check over a scripted machine: ports that refuse the user, told apart by who may open them, and
// a port that is the system console (from a fixture sysfs tree), which is not even opened.
TEST(HostSerialCare, SetupCheckSaysWhoMayOpenAPortAndKeepsOffTheConsole) {
    FakeSerialTree tree;
    Pty console;
    ASSERT_FALSE(console.Path().empty());
    tree.AddUart("ttyS0", 4, console.Path());
    tree.SetActiveConsoles("tty0 ttyS0");
    // The refusing ports are plain files: only the scripted opener looks at them.
    const std::string rootOnly = tree.Root() + "/rootonly";
    const std::string dialout = tree.Root() + "/dialout";
    const std::string uucp = tree.Root() + "/uucp";
    const std::string seat = tree.Root() + "/seat";
    for (const std::string& path : {rootOnly, dialout, uucp, seat})
        std::ofstream(path) << "";

    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    for (const std::string& path : {rootOnly, dialout, uucp, seat})
        serial.OpenErrors[path] = EACCES;
    serial.OpenAccess[rootOnly] = {"root", "root", 0600};
    serial.OpenAccess[dialout] = {"root", "dialout", 0660};
    serial.OpenAccess[uucp] = {"root", "uucp", 0660};
    serial.OpenAccess[seat] = {"alice", "tty", 0620};
    platform::posix::SysfsSerialDeviceFinder finder{tree.SysClassTty(), tree.Dev()};
    platform::System system = testing_support::ScriptedSystem(clock, serial,
                                                              {{"PELKAN_COM1", rootOnly},
                                                               {"PELKAN_COM2", dialout},
                                                               {"PELKAN_COM3", uucp},
                                                               {"PELKAN_COM4", seat},
                                                               {"PELKAN_COM5", tree.Dev() + "/ttyS0"}});
    system.serialDevices = &finder;
    CPelkanTesterApp app{std::move(system)};

    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    ASSERT_TRUE(out);
    cli::CheckSetup(app, out, {});
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);

    auto stateOf = [&printed](int n, const std::string& path) {
        const std::string line = LineOf(printed, "  COM" + std::to_string(n) + "  " + path);
        const std::string origin = "PELKAN_COM" + std::to_string(n);
        const std::size_t at = line.find(origin);
        return at == std::string::npos ? "(no line for COM" + std::to_string(n) + ")"
                                       : line.substr(line.find_first_not_of(' ', at + origin.size()));
    };
    EXPECT_EQ(
        stateOf(1, rootOnly),
        "exists, no permission (owner root, group root, mode 0600): only root may open it; the administrator "
        "can give it to the dialout group with a udev rule (GROUP=\"dialout\", MODE=\"0660\"), or for now: "
        "sudo chgrp dialout " +
            rootOnly + " && sudo chmod 0660 " + rootOnly);
    EXPECT_EQ(stateOf(2, dialout),
              "exists, no permission: add the user to the dialout group (sudo usermod -aG "
              "dialout $USER), then log in again");
    EXPECT_EQ(stateOf(3, uucp),
              "exists, no permission (owner root, group uucp, mode 0660): add the user to the uucp "
              "group (sudo usermod -aG uucp $USER), then log in again");
    EXPECT_NE(stateOf(4, seat).find("(owner alice, group tty, mode 0620): only alice and root may open it;"),
              std::string::npos)
        << printed;
    EXPECT_EQ(
        stateOf(5, tree.Dev() + "/ttyS0"),
        "exists, the system console (console=ttyS0): the tester keeps off it; take console=ttyS0 off the "
        "kernel command line, or choose another port");
    EXPECT_NE(printed.find(tree.Dev() + "/ttyS0 UART 16550A, system console  ->  COM5\n"), std::string::npos)
        << printed;
    for (const testing_support::SerialEvent& event : serial.Events)
        EXPECT_NE(event.path, tree.Dev() + "/ttyS0") << "the console was opened";
}

// The settings of a terminal as text, read through its path without taking it.
std::string SettingsOf(const std::string& path) {
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios tio{};
    if (!fd.Valid() || ::tcgetattr(fd.Get(), &tio) != 0)
        return "cannot be read";
    return "ospeed " + std::to_string(::cfgetospeed(&tio)) + " iflag " + std::to_string(tio.c_iflag) +
           " oflag " + std::to_string(tio.c_oflag) + " cflag " + std::to_string(tio.c_cflag) + " lflag " +
           std::to_string(tio.c_lflag) + " VMIN " + std::to_string(tio.c_cc[VMIN]);
}

// What a terminal program left on the line before the tester came: 9600 baud, canonical input with echo.
std::string LeaveEarlierSettings(const std::string& path) {
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios tio{};
    EXPECT_TRUE(fd.Valid() && ::tcgetattr(fd.Get(), &tio) == 0);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    tio.c_lflag |= ICANON | ECHO | ISIG;
    tio.c_iflag |= ICRNL;
    EXPECT_EQ(::tcsetattr(fd.Get(), TCSANOW, &tio), 0);
    return SettingsOf(path);
}

TEST(HostSerialCare, ARunLeavesThePortAsItFoundIt) {
    struct Case {
        const char* how;
        std::vector<std::string> simArgs;
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"a run to its end", {"--rs232"}, {"--json", "gm"}, 0},
        // Every reply comes 1.7 s late, so the exchange under way at the first interrupt is still going at
        // the second, which ends the program at once without closing the port.
        {"a second interrupt", {"--rs232", "--scenario", "late"}, {"--json", "test-all=100"}, 130},
    };
    for (const Case& c : cases) {
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.Ready());
        const std::string before = LeaveEarlierSettings(sim.ComPath());
        bool first = false;
        bool second = false;
        CliCall call{c.args, {{"PELKAN_COM1", sim.ComPath()}}, {}};
        cli_test::CliExtras extras;
        if (c.exitCode == 130) {
            call.onOutput = [&first](const std::string& out, pid_t pid) {
                if (!first && out.find("Running Test# 1") != std::string::npos) {
                    ::kill(pid, SIGINT);
                    first = true;
                }
            };
            // The second once the first has been taken: two sent at once would be one.
            extras.onError = [&second](const std::string& err, pid_t pid) {
                if (!second && err.find("stopping after the exchange") != std::string::npos) {
                    ::kill(pid, SIGINT);
                    second = true;
                }
            };
        }
        CliResult run = cli_test::RunCli(call, extras);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.how << "\n" << run.err;
        if (c.exitCode == 0) {
            EXPECT_NE(run.out.find("\"Pass\""), std::string::npos) << run.out;
        } else {
            EXPECT_TRUE(second) << run.err;
            EXPECT_EQ(run.out.find("Stopped by operator"), std::string::npos)
                << "the second interrupt did not wait";
        }
        EXPECT_EQ(SettingsOf(sim.ComPath()), before) << c.how;
    }
}

} // namespace
