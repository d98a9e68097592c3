// Remembered COM ports in the host: --map-port parsed and refused, the setup check over a fake sysfs, and a
// USB adapter (a pseudo-terminal behind a /dev/serial/by-id link) mapped once and reached on the next start.
#include "cli/PortMapping.h"
#include "app/PelkanTesterApp.h"
#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "cli/SetupCheck.h"
#include "platform/posix/SysfsSerialDevices.h"
#include "support/FakeSerialTree.h"
#include "support/ScriptedSerial.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using cli_test::ReadFile;

using cli_test::CliResult;
using cli_test::RunCli;
using testing_support::FakeSerialTree;
using UsbAdapter = FakeSerialTree::UsbAdapter;

// A pseudo-terminal held open for the test: a path that is a terminal.
class Pty {
  public:
    // grantpt and unlockpt must succeed before the slave side can be opened, so the path is taken
    // only after both. It stays empty when a step fails. O_NOCTTY keeps the terminal from becoming
    // the test's controlling one.
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    // Closing the master hangs up the slave, so the path is of use only while this object lives.
    ~Pty() {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& Path() const { return path_; }

  private:
    int master_;
    std::string path_;
};

// Runs the parser alone over a table, with no host process and no device: the paths need not
// exist, as parsing looks only at the text.
TEST(PortMapping, ParsesWhatTheOptionTakes) {
    struct Case {
        std::string text;
        bool ok;
        int port;
        // The expected path when ok is true, otherwise the expected error; the port of a refused
        // case is not compared.
        std::string pathOrError;
    };
    // A relative path is expected back absolute and normalised: "dev/../ttyUSB0" becomes this
    // folder plus "/ttyUSB0". The expectation thus follows whatever folder the test runs in.
    const std::string here = std::filesystem::current_path().string();
    // The prefix is also taken in lower case, and an empty path is valid because it is how a port
    // is forgotten. 0 and 31 lie just outside the range on either side. A line break is refused,
    // as the settings file holds one mapping to a line.
    const Case cases[] = {
        {"COM3=/dev/serial/by-id/usb-FTDI-if00-port0", true, 3, "/dev/serial/by-id/usb-FTDI-if00-port0"},
        {"com30=/dev/ttyUSB0", true, 30, "/dev/ttyUSB0"},
        {"COM1=", true, 1, ""},
        {"COM2=dev/../ttyUSB0", true, 2, here + "/ttyUSB0"},
        {"COM31=/dev/ttyUSB0", false, 0, "COM31 is not one of COM1 to COM30"},
        {"COM0=/dev/ttyUSB0", false, 0, "COM0 is not one of COM1 to COM30"},
        {"/dev/ttyUSB0", false, 0, "expected COMn=PATH"},
        {"COM3", false, 0, "expected COMn=PATH"},
        {"", false, 0, "expected COMn=PATH"},
        {"COM3=/dev/tty\nUSB0", false, 0, "the path contains a line break"},
    };
    for (const Case& c : cases) {
        const cli::PortMappingParse parse = cli::ParsePortMapping(c.text);
        EXPECT_EQ(parse.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parse.mapping.port, c.port) << c.text;
            EXPECT_EQ(parse.mapping.path, c.pathOrError) << c.text;
        } else {
            EXPECT_EQ(parse.error, c.pathOrError) << c.text;
        }
    }
}

// The setup check over a fake machine: two adapters (one remembered as COM3), a real UART, a ttyS node with
// no UART, and a settings file with a broken line. The default COM paths are the real /dev's, where this fake
// machine has nothing.
TEST(PortMapping, SetupCheckListsAdaptersFirstWithTheirComPorts) {
    FakeSerialTree tree;
    // The returned path is the stable by-id name, which the report prints beneath the device and
    // uses in its suggested command.
    const std::string prolific =
        tree.AddUsbAdapter(UsbAdapter("ttyUSB0")
                               .Ids(0x067b, 0x2303)
                               .Maker("Prolific Technology Inc.", "USB-Serial Controller")
                               .Driver("pl2303")
                               .ById("usb-Prolific-if00-port0"));
    const std::string ftdi = tree.AddUsbAdapter(FakeSerialTree::Ftdi("ttyUSB2"));
    // The number is the UART type: 4 is reported as 16550A, while ttyS1 with type 0 must not
    // appear in the list at all.
    tree.AddUart("ttyS0", 4);
    tree.AddUart("ttyS1", 0);
    const std::string config = tree.Root() + "/config";
    const std::string file = config + "/pelkan-tester/com-ports.conf";
    // The folders must exist first, because ofstream creates a file but no directories.
    std::filesystem::create_directories(config + "/pelkan-tester");
    std::ofstream(file) << "COM3=" << ftdi << "\nCOM4 " << prolific << "\n";

    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    platform::posix::SysfsSerialDeviceFinder finder{tree.SysClassTty(), tree.Dev()};
    // The settings folder is handed over in the scripted environment, so the user's own
    // com-ports.conf plays no part.
    platform::System system = testing_support::ScriptedSystem(clock, serial, {{"XDG_CONFIG_HOME", config}});
    // Set before system is moved into the app. The app gets only a pointer, so finder is declared
    // ahead of it and outlives it.
    system.serialDevices = &finder;
    CPelkanTesterApp app{std::move(system)};

    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    ASSERT_TRUE(out);
    // A rules path that does not exist fixes the last line of the report, whatever is installed on
    // the machine.
    cli::CheckSetup(app, out, {"/nonexistent/70-pelkan-tester.rules"});
    // open_memstream guarantees text and size only after a flush or close, so the stream is closed
    // before they are read. The buffer comes from malloc and is released with free.
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);

    const std::string d = tree.Dev();
    // The complete report, compared as one string, so order and spacing count. Only ttyUSB0 gets a
    // --map-port hint: ttyUSB2 already has COM3, and ttyS0 is no USB adapter.
    const std::string expected =
        "Serial devices (USB adapters first, then UARTs the kernel found):\n"
        "  " +
        d +
        "/ttyUSB0 Prolific Technology Inc. USB-Serial Controller, USB 067b:2303, pl2303  ->  no COM port\n"
        "  " +
        std::string(14, ' ') + " " + prolific +
        "\n"
        "  " +
        d +
        "/ttyUSB2 FTDI FT232R USB UART, USB 0403:6001, serial A10K2J3, ftdi_sio  ->  COM3\n"
        "  " +
        std::string(14, ' ') + " " + ftdi +
        "\n"
        "  " +
        d +
        "/ttyS0 UART 16550A  ->  no COM port\n"
        "  To reach " +
        d +
        "/ttyUSB0 as COM1 from now on, in the window and here:\n"
        "    pelkan-tester-cli --map-port COM1=" +
        prolific +
        "\n"
        "COM ports (PELKAN_COMn when set, else the settings file, else /dev/ttyS<n-1>):\n"
        "  COM3  " +
        ftdi +
        " settings file exists, opens\n"
        "  COM1, COM2, COM4 to COM30: /dev/ttyS<n-1>, no UART there\n"
        "Settings file: " +
        file +
        "\n"
        "  Settings file " +
        file +
        ", line 2 skipped: expected COMn=PATH\n"
        "USB interfaces (vendor 1808, product 5555, hidraw devices):\n"
        "  none found\n"
        "udev rule: not installed (looked for /nonexistent/70-pelkan-tester.rules)\n";
    EXPECT_EQ(printed, expected);
}

// --map-port refuses what is no terminal: exit 2, the reason on stderr, and no settings file written.
TEST(PortMapping, HostRefusesWhatIsNoTerminal) {
    FakeSerialTree tree;
    // Only named, never created here, so its existence after a run would mean that the host wrote
    // something.
    const std::string config = tree.Root() + "/config";
    const std::string plain = tree.Root() + "/plain";
    std::ofstream(plain) << "x";
    Pty pty;
    // With an empty path the last case would begin with "COM1=", which asks to forget a port and
    // is no good mapping.
    ASSERT_FALSE(pty.Path().empty());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Both spellings of the option appear, "--map-port X" and "--map-port=X". The cases part a
    // directory, a plain file, a character device that is no terminal and a missing path, as each
    // has its own reason in the message.
    const Case cases[] = {
        {{"--map-port", "COM3=" + tree.Root()},
         "COM3 cannot lead to " + tree.Root() + ": it is no terminal (a directory); nothing was remembered"},
        {{"--map-port=COM3=" + plain},
         "COM3 cannot lead to " + plain + ": it is no terminal (not a device); nothing was remembered"},
        {{"--map-port", "COM3=/dev/null"},
         "COM3 cannot lead to /dev/null: it is no terminal (a character device but not a terminal); nothing "
         "was remembered"},
        {{"--map-port", "COM3=" + tree.Dev() + "/serial/by-id/usb-unplugged-if00-port0"},
         "COM3 cannot lead to " + tree.Dev() +
             "/serial/by-id/usb-unplugged-if00-port0: it is no terminal (no "
             "such file); nothing was remembered"},
        {{"--map-port", "COM31=/dev/null"},
         "cannot parse option '--map-port COM31=/dev/null': COM31 is not one of COM1 to COM30"},
        {{"--map-port"}, "cannot parse option '--map-port ': expected COMn=PATH"},
        // The first mapping is good, the second is refused: neither is remembered.
        {{"--map-port", "COM1=" + pty.Path(), "--map-port", "COM2=" + plain},
         "COM2 cannot lead to " + plain + ": it is no terminal (not a device); nothing was remembered"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli({c.args, {{"XDG_CONFIG_HOME", config}}, {}});
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        // Compared whole, so a second message or a warning would fail the case as well.
        EXPECT_EQ(run.err, "pelkan-tester-cli: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        // Checks the folder and not just the file: a refusal must not even create the directories.
        EXPECT_FALSE(std::filesystem::exists(config)) << c.args.back();
    }
}

// The adapter is mapped once, then reached on the next start with no environment variable: COM1, which the
// host opens at start-up, leads to it through its stable name, and the GM check passes over it. Forgetting
// it gives COM1 its default again.
TEST(PortMapping, AdapterMappedOnceIsReachedOnTheNextStart) {
    testing_support::SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    FakeSerialTree tree;
    // The by-id link leads to the simulator's terminal, so opening the stable name talks to the
    // simulator.
    const std::string stable = tree.AddUsbAdapter(FakeSerialTree::Ftdi().LinkedTo(sim.ComPath()));
    // The same environment serves all three runs and holds no PELKAN_COM1; the settings file is
    // all that carries the mapping from one run to the next.
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", tree.Root() + "/config"}};
    const std::string file = tree.Root() + "/config/pelkan-tester/com-ports.conf";

    const CliResult mapped = RunCli({{"--map-port", "COM1=" + stable}, env, {}});
    ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
    EXPECT_EQ(mapped.out, "COM1 = " + stable + "\nRemembered in " + file + "\n");
    // The line breaks on both sides make this match a whole line, not a part of a longer one.
    EXPECT_NE(ReadFile(file).find("\nCOM1=" + stable + "\n"), std::string::npos) << ReadFile(file);

    const CliResult next = RunCli({{"--json", "gm"}, env, {}});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.out.find(R"({"event":"text","window":"main","control":1014,"text":"Pass"})"),
              std::string::npos)
        << next.out;
    EXPECT_EQ(next.out.find("INVALID_HANDLE_VALUE"), std::string::npos) << next.out;

    // An empty path after "=" forgets the port.
    const CliResult forgotten = RunCli({{"--map-port", "COM1="}, env, {}});
    ASSERT_EQ(forgotten.exitCode, 0) << forgotten.err;
    EXPECT_EQ(forgotten.out, "COM1 forgotten: it leads to /dev/ttyS0 again\nRemembered in " + file + "\n");
    EXPECT_EQ(ReadFile(file).find("COM1="), std::string::npos) << ReadFile(file);
}

// The environment still decides for one run, and the host says so when it remembers a port it overrides.
TEST(PortMapping, EnvironmentOverridesWhatIsRemembered) {
    testing_support::SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    FakeSerialTree tree;
    // The variable leads to the simulator, while the mapping below leads to a bare terminal on
    // which nobody answers. A Pass can therefore only come from the variable's path.
    std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", tree.Root() + "/config"},
                                              {"PELKAN_COM1", sim.ComPath()}};
    Pty pty;
    const CliResult mapped = RunCli({{"--map-port", "COM1=" + pty.Path()}, env, {}});
    ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
    EXPECT_NE(mapped.out.find("  PELKAN_COM1 is set here and overrides it while it is set\n"),
              std::string::npos)
        << mapped.out;
    // The same environment again, now with the mapping stored: the variable must win.
    const CliResult run = RunCli({{"--json", "gm"}, env, {}});
    EXPECT_NE(run.out.find(R"({"event":"text","window":"main","control":1014,"text":"Pass"})"),
              std::string::npos)
        << run.out;
}

} // namespace
