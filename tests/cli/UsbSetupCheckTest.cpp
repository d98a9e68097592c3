// --check-setup on USB: when no interface is found, the lines say why, for the virtual devices' folder and
// for hidraw alike. The setup check runs in this process over the real transports, pointed at fixtures.
#include "app/PelkanTesterApp.h"
#include "cli/SetupCheck.h"
#include "platform/HidFakeDevice.h"
#include "platform/posix/HidSocketTransport.h"
#include "platform/posix/HidrawTransport.h"
#include "support/ScratchDir.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// One line of the USB part that names a path: the path in a column 28 wide, then what is the matter.
std::string Row(const std::string& path, const std::string& text) {
    return "  " + path + std::string(path.size() < 28 ? 28 - path.size() : 0, ' ') + " " + text;
}

// The lines of the setup check's USB part (after its heading), for the transport given; `hidDir` is what
// PELKAN_HID_DIR says, if anything.
Lines UsbSection(platform::HidTransport& transport, const std::optional<std::string>& hidDir) {
    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    std::map<std::string, std::string> environment;
    if (hidDir)
        environment["PELKAN_HID_DIR"] = *hidDir;
    platform::System system = testing_support::ScriptedSystem(clock, serial, environment);
    system.hid = &transport;
    CPelkanTesterApp app{std::move(system)};

    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    if (!out)
        return {"open_memstream failed"};
    cli::CheckSetup(app, out, {});
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);

    Lines lines;
    bool inUsb = false;
    for (std::size_t start = 0, end; (end = printed.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = printed.substr(start, end - start);
        if (inUsb)
            lines.push_back(line);
        inUsb = inUsb || line.rfind("USB interfaces (", 0) == 0;
    }
    return lines;
}

Lines SocketFolderSection(const std::string& dir, std::chrono::milliseconds helloBound = 2000ms) {
    platform::posix::HidSocketTransport transport(dir, helloBound);
    return UsbSection(transport, dir);
}

// A socket bound in a short folder and then given a path too long to connect to: the folder is renamed.
std::string SocketBehindALongPath(const testsupport::ScratchDir& root, int& listener) {
    const std::string shortFolder = root / "s";
    std::filesystem::create_directory(shortFolder);
    listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string shortPath = shortFolder + "/dev0";
    shortPath.copy(address.sun_path, shortPath.size());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0)
        return {};
    const std::string longFolder = (root.Path() / std::string(120, 'x')).string();
    std::filesystem::rename(shortFolder, longFolder);
    return longFolder;
}

TEST(UsbSetupCheck, SaysWhyNoVirtualDeviceWasFound) {
    testsupport::ScratchDir root;
    const testsupport::Bytes descriptor = testsupport::InterfaceDescriptor();

    // A folder that is not there, and a file where a folder should be.
    const std::string absent = root / "absent";
    EXPECT_EQ(
        SocketFolderSection(absent),
        Lines{"  none found: " + absent +
              " does not exist: start the simulator, or unset PELKAN_HID_DIR to search the real interface"});
    testsupport::WriteFile(root / "file", "not a folder");
    EXPECT_EQ(SocketFolderSection(root / "file"), Lines{"  none found: " + (root / "file").string() +
                                                        " is not a folder: PELKAN_HID_DIR must name one"});

    // A socket whose path a socket address cannot hold.
    int listener = -1;
    const std::string longFolder = SocketBehindALongPath(root, listener);
    ASSERT_FALSE(longFolder.empty());
    const std::string longPath = longFolder + "/dev0";
    EXPECT_EQ(SocketFolderSection(longFolder),
              (Lines{Row(longPath, "cannot be reached: its path is " + std::to_string(longPath.size()) +
                                       " bytes, too long for a socket address (choose a shorter folder)"),
                     "  none found"}));
    ::close(listener);

    // A socket file left behind by a device that ended, one that never says hello, and a device that is not
    // the interface.
    testsupport::ScratchDir dir;
    const int staleSocket = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string dev0 = (dir / "dev0").string();
    dev0.copy(address.sun_path, dev0.size());
    ASSERT_EQ(::bind(staleSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(staleSocket); // the file stays, nothing listens
    testsupport::SilentListener silent(dir / "dev1");
    ASSERT_TRUE(silent.Bound);
    testsupport::FakeHidSocketDevice other(dir / "dev2", testsupport::Hello(0x046D, 0xC52B, descriptor));
    EXPECT_EQ(
        SocketFolderSection(dir.Path(), 200ms),
        (Lines{Row(dir / "dev0", "cannot be reached: nothing listens there (left behind by a program "
                                 "that ended?)"),
               Row(dir / "dev1", "said no hello in time: not a virtual HID device, or one that is stuck"),
               "  none found: 1 other HID device, not with these IDs"}));
}

TEST(UsbSetupCheck, SaysWhyNoHidrawDeviceWasFound) {
    testsupport::ScratchDir root;
    const std::string sys = root / "sys", dev = root / "dev";
    {
        platform::posix::HidrawTransport hidraw(sys, dev);
        EXPECT_EQ(UsbSection(hidraw, std::nullopt),
                  Lines{"  none found: " + sys +
                        " does not exist: this kernel has no hidraw support, or no sysfs here"});
    }
    testsupport::WriteFile(sys + "/hidraw0/device/uevent", "HID_ID=0003:0000046D:0000C52B\n");
    testsupport::WriteFile(sys + "/hidraw1/device/uevent", "HID_NAME=no ids\n");
    platform::posix::HidrawTransport hidraw(sys, dev);
    EXPECT_EQ(UsbSection(hidraw, std::nullopt),
              (Lines{Row(sys + "/hidraw1/device/uevent",
                         "does not say which device it is (no vendor and product ID)"),
                     "  none found: 1 other HID device, not with these IDs"}));
}

// The lines a setup check prints as uid 65534 (nobody), in a child process; nullopt when it cannot drop to
// it.
std::optional<Lines> UsbSectionAsNobody(const std::function<Lines()>& check) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string report;
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::geteuid() != 0)
            for (const std::string& line : check())
                report += line + "\n";
        const ssize_t wrote = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(!report.empty() && wrote == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    Lines lines;
    for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.substr(start, end - start));
    return lines;
}

TEST(UsbSetupCheck, NamesOwnerGroupAndModeWhereThePermissionIsMissing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders and nodes another user may not use";
    testsupport::ScratchDir root;
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);

    // The virtual devices' folder, root's alone.
    const std::string closed = root / "closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    const auto folder = UsbSectionAsNobody([&] { return SocketFolderSection(closed); });
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, Lines{"  none found: no permission to list " + closed +
                             " (owner root, group root, mode 0700)"});

    // The interface's hidraw node, root's alone: found, and why it does not open.
    const std::string sys = root / "sys", dev = root / "dev";
    testsupport::WriteFile(sys + "/hidraw0/device/uevent", "HID_ID=0003:00001808:00005555\n");
    testsupport::WriteFile(sys + "/hidraw0/device/report_descriptor", testsupport::InterfaceDescriptor());
    testsupport::WriteFile(dev + "/hidraw0", std::string());
    ASSERT_EQ(::chmod(dev.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dev + "/hidraw0").c_str(), 0600), 0);
    const auto node = UsbSectionAsNobody([&] {
        platform::posix::HidrawTransport hidraw(sys, dev);
        return UsbSection(hidraw, std::nullopt);
    });
    ASSERT_TRUE(node);
    EXPECT_EQ(*node,
              Lines{Row(dev + "/hidraw0", "no permission: install the udev rule (below) and plug the "
                                          "interface in again (now owner root, group root, mode 0600)")});
}

} // namespace
