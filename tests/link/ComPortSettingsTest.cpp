/*
 * Checks how COM port numbers are mapped to device paths and remembered in a text file.
 * ParseSettings and SetPort are tested first, on strings alone; the fixture then runs the
 * application against a scratch configuration folder, a virtual clock and a scripted serial port.
 * There a path comes from an environment variable, else from the settings file, else from a
 * built-in default. The file's lines count once it has been read, whether through
 * ReadComPortSettings, the dialog's start-up or RememberComPort.
 */
#include "link/ComPortSettings.h"
#include "app/PelkanTesterApp.h"
#include "app/SerialMenu.h"
#include "platform/HidFakeDevice.h"
#include "support/ScratchDir.h"
#include "support/ScriptedSerial.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace testing_support;

namespace {

using links::SettingsProblem;

// A bad line costs only itself: it is reported and parsing goes on. The port name may be in lower
// case, and blanks around the name and path, as well as a carriage return, are trimmed. A '#'
// starts a comment only at the beginning of a line, so the one after /dev/ttyS29 stays in the
// path. The last line needs no line break.
TEST(ComPortSettings, ParsesPortsAndNamesEachBrokenLine) {
    const std::string text = "# remembered ports\n"
                             "\n"
                             "COM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2J3-if00-port0\n"
                             "  com12 =  /dev/ttyACM0  \r\n"
                             "COM31=/dev/ttyUSB9\n"
                             "COM0=/dev/ttyUSB9\n"
                             "COM3=/dev/ttyUSB1\n"
                             "COM4=dev/ttyUSB1\n"
                             "COM5=\n"
                             "just some words\n"
                             "PORT7=/dev/ttyUSB7\n"
                             "COM-2=/dev/ttyUSB7\n"
                             "COM99999999999999999999=/dev/x\n"
                             "COM30=/dev/ttyS29 # the last one";
    const links::Settings settings = links::ParseSettings(text);
    std::map<int, std::string> paths;
    // Paths is indexed from 0, so COMn is at n - 1. Collecting every non-empty entry also catches
    // a path stored for a port whose line should have been refused.
    for (int n = 1; n <= 30; ++n) {
        if (!settings.Paths[static_cast<std::size_t>(n - 1)].empty())
            paths[n] = settings.Paths[static_cast<std::size_t>(n - 1)];
    }
    EXPECT_EQ(paths, (std::map<int, std::string>{
                         {3, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2J3-if00-port0"},
                         {12, "/dev/ttyACM0"},
                         {30, "/dev/ttyS29 # the last one"},
                     }));
    EXPECT_EQ(settings.Problems, (std::vector<SettingsProblem>{
                                     {5, "COM31 is not one of COM1 to COM30"},
                                     {6, "COM0 is not one of COM1 to COM30"},
                                     {7, "COM3 was already set on line 3"},
                                     {8, "the path for COM4 is not absolute"},
                                     {9, "no path for COM5"},
                                     {10, "expected COMn=PATH"},
                                     {11, "expected COMn=PATH"},
                                     {12, "expected COMn=PATH"},
                                     {13, "COM99999999999999999999 is not one of COM1 to COM30"},
                                 }));
}

TEST(ComPortSettings, SettingAPortChangesOnlyItsLines) {
    struct Case {
        const char* name;
        const char* before;
        int port;
        const char* path;
        // Null stands for the header followed by the COM3 line, the result for a new file.
        const char* after;
    };
    const char* header =
        "# COM ports of pelkan-tester, one COMn=PATH a line (PATH absolute, n from 1 to 30).\n"
        "# Written by pelkan-tester-cli --map-port and the window's \"Serial Devices\"; PELKAN_COMn "
        "overrides a "
        "line.\n";
    // The first line for the port is rewritten where it stands and its later ones are removed,
    // even those the parser would refuse, such as COM2=relative. Lines of other ports, comments
    // and broken lines are kept as they are. An empty path removes the port's lines, and doing so
    // in an empty text adds no header. A missing final line break is supplied before a line is
    // appended.
    const Case cases[] = {
        {"new file", "", 3, "/dev/ttyUSB0", nullptr},
        {"replaced in place", "# mine\nCOM1=/dev/a\nCOM3=/dev/b\nbroken\n", 1, "/dev/c",
         "# mine\nCOM1=/dev/c\nCOM3=/dev/b\nbroken\n"},
        {"added at the end", "COM1=/dev/a", 2, "/dev/b", "COM1=/dev/a\nCOM2=/dev/b\n"},
        {"other lines for the port go", "com2 = /dev/a\nCOM1=/dev/x\nCOM2=relative\nCOM2=/dev/b\n", 2,
         "/dev/c", "COM2=/dev/c\nCOM1=/dev/x\n"},
        {"forgotten", "COM1=/dev/a\n# keep\nCOM2=/dev/b\nCOM1=/dev/c\n", 1, "", "# keep\nCOM2=/dev/b\n"},
        {"forgetting what is not there", "COM1=/dev/a\n", 4, "", "COM1=/dev/a\n"},
        {"forgetting in an empty file", "", 4, "", ""},
    };
    for (const Case& c : cases) {
        const std::string expected = c.after ? c.after : std::string(header) + "COM3=/dev/ttyUSB0\n";
        EXPECT_EQ(links::SetPort(c.before, c.port, c.path), expected) << c.name;
    }
    // What was written reads back as written.
    EXPECT_EQ(links::ParseSettings(links::SetPort("", 3, "/dev/ttyUSB0")).Paths[2], "/dev/ttyUSB0");
    // The header has to parse as comments, or each new file would report problems of its own.
    EXPECT_TRUE(links::ParseSettings(links::SetPort("", 3, "/dev/ttyUSB0")).Problems.empty());
}

// The application with a scripted port and a configuration folder of its own.
class RememberedComPortsTest : public testing::Test {
  protected:
    std::string File() const { return config / "pelkan-tester/com-ports.conf"; }
    void WriteSettings(const std::string& text) { testsupport::WriteFile(File(), text); }
    std::string ReadSettings() const {
        std::ifstream in(File());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // XDG_CONFIG_HOME is set last, over any value passed in, so these applications use the scratch
    // folder and not the user's own settings.
    std::unique_ptr<CPelkanTesterApp> App(std::map<std::string, std::string> environment = {}) {
        environment["XDG_CONFIG_HOME"] = config.Path();
        return std::make_unique<CPelkanTesterApp>(ScriptedSystem(clock, serial, std::move(environment)));
    }

    testsupport::ScratchDir config;
    // Must stay ahead of serial, which is constructed from it.
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
};

TEST_F(RememberedComPortsTest, EnvironmentThenSettingsThenDefault) {
    WriteSettings("COM2=/dev/serial/by-id/usb-a\nCOM3=/dev/serial/by-id/usb-b\n");
    // COM3 is both in the file and in the environment, so it shows which of the two wins.
    auto app = App({{"PELKAN_COM3", "/dev/pts/7"}, {"PELKAN_COM4", ""}});
    EXPECT_TRUE(app->ReadComPortSettings().empty());
    using Source = CPelkanTesterApp::ComPortSource;
    struct Case {
        int port;
        const char* path;
        Source source;
    };
    // The default for COMn is /dev/ttyS(n - 1): COM30 gives /dev/ttyS29.
    const Case cases[] = {
        {1, "/dev/ttyS0", Source::Default},
        {2, "/dev/serial/by-id/usb-a", Source::Settings},
        {3, "/dev/pts/7", Source::Environment},
        {4, "/dev/ttyS3", Source::Default}, // an empty variable counts as unset
        {30, "/dev/ttyS29", Source::Default},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app->ComPortPath(c.port), c.path) << c.port;
        EXPECT_EQ(app->ComPortOrigin(c.port), c.source) << c.port;
    }
    EXPECT_EQ(app->ComPortSettingsPath(), File());
}

TEST_F(RememberedComPortsTest, RememberingWritesTheFileAndCountsAtOnce) {
    auto app = App();
    EXPECT_EQ(app->RememberComPort(3, "/dev/serial/by-id/usb-a"), "");
    EXPECT_EQ(app->ComPortPath(3), "/dev/serial/by-id/usb-a");
    // The leading line break in the search makes it match a whole line, not the tail of another.
    EXPECT_NE(ReadSettings().find("\nCOM3=/dev/serial/by-id/usb-a\n"), std::string::npos) << ReadSettings();

    // An edit made by hand since start-up is kept.
    WriteSettings(ReadSettings() + "COM9=/dev/ttyACM0\n");
    // An empty path forgets the port, which then falls back to its default.
    EXPECT_EQ(app->RememberComPort(3, ""), "");
    EXPECT_EQ(app->ComPortPath(3), "/dev/ttyS2");
    // This application never called ReadComPortSettings, so COM9 can only be known because
    // RememberComPort read the file again before changing it. Working from an older copy would
    // have lost the line added by hand.
    EXPECT_EQ(app->ComPortPath(9), "/dev/ttyACM0");
    EXPECT_EQ(ReadSettings().find("COM3="), std::string::npos);

    // The next start finds what was remembered.
    auto next = App();
    next->ReadComPortSettings();
    EXPECT_EQ(next->ComPortPath(9), "/dev/ttyACM0");
}

TEST_F(RememberedComPortsTest, NoConfigurationFolderIsSaidPlainly) {
    // Built without App(), which would have supplied a configuration folder.
    CPelkanTesterApp app{ScriptedSystem(clock, serial, {})};
    EXPECT_EQ(app.ComPortSettingsPath(), "");
    EXPECT_TRUE(app.ReadComPortSettings().empty());
    EXPECT_EQ(app.RememberComPort(3, "/dev/ttyUSB0"),
              "there is no configuration folder: neither XDG_CONFIG_HOME nor HOME names one");
    // A port that could not be saved is not used for this session either.
    EXPECT_EQ(app.ComPortPath(3), "/dev/ttyS2");
}

TEST_F(RememberedComPortsTest, AFileThatCannotBeReadIsNamedAndNeverOverwritten) {
    // One long comment line, valid in itself, so only its size can be the reason to refuse it.
    WriteSettings(std::string(70 * 1024, '#'));
    auto app = App();
    EXPECT_EQ(app->ReadComPortSettings(),
              std::vector<std::string>{"Settings file " + File() + " is larger than 64 KiB: not read"});
    // Rewriting a file whose contents were not read would destroy them, so remembering fails with
    // the same message and the size below stays the same.
    EXPECT_EQ(app->RememberComPort(3, "/dev/ttyUSB0"),
              "Settings file " + File() + " is larger than 64 KiB: not read");
    EXPECT_EQ(ReadSettings().size(), 70u * 1024u);
}

// Start-up reads the file once: a broken line is in the debugging list once, before the port opens, however
// often the port is opened again.
TEST_F(RememberedComPortsTest, StartUpNamesABrokenLineOnceAndUsesTheRest) {
    WriteSettings("COM1=/dev/serial/by-id/usb-a\nCOM2 /dev/ttyUSB1\n");
    auto app = App();
    CPelkanTesterDlg dlg(*app);
    dlg.OnInitDialog();
    // Choosing COM2 and then COM1 opens ports again after start-up; if each opening read the file,
    // the notice would be listed more than once.
    dlg.OnCommand(app::ComPortCommands[1]);
    dlg.OnCommand(app::ComPortCommands[0]);
    const std::string notice = "Settings file " + File() + ", line 2 skipped: expected COMn=PATH";
    ASSERT_FALSE(app->DebugList.Lines().empty());
    EXPECT_EQ(app->DebugList.Lines().front(), notice);
    EXPECT_EQ(std::count(app->DebugList.Lines().begin(), app->DebugList.Lines().end(), notice), 1);
    ASSERT_FALSE(serial.Events.empty());
    EXPECT_EQ(serial.Events.front().path, "/dev/serial/by-id/usb-a") << "COM1 opened where the file says";
}

} // namespace
