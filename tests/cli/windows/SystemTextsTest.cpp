// The Windows host's help and setup check say what is true on Windows: COM ports by their device names, the
// settings folder under APPDATA, the interface among the system's HID devices; no POSIX device path, udev
// rule or dialout group.
#include "app/PelkanTesterApp.h"
#include "cli/Help.h"
#include "cli/PortMapping.h"
#include "cli/ReportFileSystem.h"
#include "cli/SetupCheck.h"
#include "link/UsbFakeTransport.h"
#include "platform/SerialDevices.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

class ListedPorts final : public platform::SerialDeviceFinder {
  public:
    std::vector<platform::SerialDeviceInfo> Devices;
    std::vector<platform::SerialDeviceInfo> Find() const override { return Devices; }
};

platform::SerialDeviceInfo Port(const std::string& name, platform::SerialDeviceInfo::Kind kind) {
    platform::SerialDeviceInfo device;
    device.DeviceKind = kind;
    device.Name = name;
    device.Node = "\\\\.\\" + name;
    return device;
}

TEST(WindowsSystemTextsTest, HelpAndSetupCheckNameWindowsThings) {
    // Every branch that names a system thing: an adapter no COM number reaches (the --map-port advice), a
    // port that refuses to open, an interface that refuses to open, the settings file.
    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    serial.OpenErrors["\\\\.\\COM3"] = EACCES;
    ListedPorts ports;
    ports.Devices = {Port("COM31", platform::SerialDeviceInfo::Kind::UsbAdapter),
                     Port("COM3", platform::SerialDeviceInfo::Kind::Uart)};
    testing_support::FakeHidTransport hid;
    hid.Devices = {{.Path = "\\\\?\\hid#vid_1808&pid_5555#1", .OpenFails = true, .OpenError = EACCES}};
    platform::System system =
        testing_support::ScriptedSystem(clock, serial, {{"APPDATA", "C:\\Users\\op\\AppData\\Roaming"}});
    system.serialDevices = &ports;
    system.hid = &hid;
    CPelkanTesterApp app{std::move(system)};
    const std::string setup = cli::reportfs::CaptureText(
        [&app](std::FILE* out) { cli::CheckSetup(app, out, cli::UdevRulePaths()); });

    const std::vector<std::string> posixWords = {"/dev/", "udev", "dialout", "hidraw", "XDG_CONFIG_HOME",
                                                 "SIGHUP"};
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"--help", cli::HelpText(), {"else \\\\.\\COMn)", "%APPDATA%\\pelkan-tester\\com-ports.conf", "\\\\.\\COM7"}},
        {"--check-setup",
         setup,
         {"Settings file: C:\\Users\\op\\AppData\\Roaming\\pelkan-tester\\",
          "--map-port COM1=\\\\.\\COM31",
          "COM3  \\\\.\\COM3",
          "in use: another program has it open",
          "the system's HID devices",
          "no permission: another program or the system holds it"}},
    };
    for (const Case& c : cases) {
        for (const std::string& word : posixWords)
            EXPECT_EQ(c.text.find(word), std::string::npos) << c.name << " names " << word << ":\n" << c.text;
        for (const std::string& words : c.named)
            EXPECT_NE(c.text.find(words), std::string::npos) << c.name << " lacks " << words << ":\n" << c.text;
    }
}

} // namespace

// The COM port names the help advises for --map-port are kept as given: they are absolute already.
TEST(WindowsSystemTextsTest, MapPortKeepsTheDeviceNamesTheHelpAdvises) {
    for (const std::string path : {"\\\\.\\COM7", "\\\\.\\COM22", "\\\\?\\COM7", "C:\\ports\\com7"}) {
        const cli::PortMappingParse parsed = cli::ParsePortMapping("COM3=" + path);
        ASSERT_TRUE(parsed.ok) << path << ": " << parsed.error;
        EXPECT_EQ(parsed.mapping.path, path);
    }
}
