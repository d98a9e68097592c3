/*
 * Builds a throwaway sysfs and /dev tree, runs the serial device finder over it, and checks which
 * ports come back, in what order and how they are described. The fixture's tests share one
 * populated tree and pick devices by position, so the order pinned by the first of them is what
 * the indexes in the others rest on. The remaining tests work without the fixture: a finder
 * pointed at missing folders, path comparison through SameDevice, and CheckTerminal, which needs a
 * real pseudo-terminal because a plain file cannot pass for one.
 */
#include "platform/posix/SysfsSerialDevices.h"
#include "support/FakeSerialTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::SerialDeviceInfo;
using testing_support::FakeSerialTree;
using UsbAdapter = FakeSerialTree::UsbAdapter;
using Kind = SerialDeviceInfo::Kind;

// A machine with two USB adapters (numbered so that text order would be wrong), a CDC device without serial
// number or by-id link, a real UART, two ttyS nodes with no UART behind them, a virtual console, and an
// adapter that sysfs knows but /dev has no node for.
class SerialDeviceFinderTest : public testing::Test {
  protected:
    SerialDeviceFinderTest() {
        tree.AddUsbAdapter(UsbAdapter("ttyUSB10")
                               .Ids(0x067b, 0x2303)
                               .Maker("Prolific Technology Inc.", "USB-Serial Controller")
                               .Driver("pl2303")
                               .ById("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"));
        tree.AddUsbAdapter(FakeSerialTree::Ftdi("ttyUSB2"));
        tree.AddUsbAdapter(UsbAdapter("ttyACM0").Ids(0x2341, 0x0043).CdcAcm());
        // The second argument is the UART type that sysfs reports. Type 4 is listed and later
        // described as a 16550A, while the type 0 ports below must be left out.
        tree.AddUart("ttyS0", 4);
        tree.AddUart("ttyS1", 0);
        tree.AddUart("ttyS2", 0);
        tree.AddVirtualTty("tty1");
        tree.AddUsbAdapter(UsbAdapter("ttyUSB3").ById("usb-gone-if00-port0"));
        // Adding the adapter also made its node, so the node is removed afterwards; the sysfs
        // entry stays and Find() has to skip it.
        std::filesystem::remove(tree.Dev() + "/ttyUSB3");
    }

    FakeSerialTree tree;
    // Declared after the tree because its initialiser asks the tree for its paths. The constructor
    // body adds the devices only after this, so the finder has to read the folders when Find() is
    // called.
    platform::posix::SysfsSerialDeviceFinder finder{tree.SysClassTty(), tree.Dev()};
};

TEST_F(SerialDeviceFinderTest, FindsAdaptersFirstThenRealUartsInNaturalOrder) {
    const auto found = finder.Find();
    // Eight entries were added; ttyS1, ttyS2, tty1 and ttyUSB3 drop out, which leaves four. The
    // assertion also stops the test before a wrong count could index past the names.
    ASSERT_EQ(found.size(), 4u);
    // Kind outranks name: as text, ttyS0 would come before ttyUSB2. Within the adapters the number
    // is compared as a number, so 2 precedes 10.
    const std::string names[] = {"ttyACM0", "ttyUSB2", "ttyUSB10", "ttyS0"};
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].Name, names[i]);
}

TEST_F(SerialDeviceFinderTest, ReadsWhatSysfsAndUdevSayAboutEach) {
    const auto found = finder.Find();
    ASSERT_EQ(found.size(), 4u);

    const SerialDeviceInfo& ftdi = found[1];
    EXPECT_EQ(ftdi.DeviceKind, Kind::UsbAdapter);
    EXPECT_EQ(ftdi.Node, tree.Dev() + "/ttyUSB2");
    EXPECT_EQ(ftdi.StableName, tree.Dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2J3-if00-port0");
    // The by-id name wins over the node because ttyUSB numbers can change when adapters are
    // plugged in again.
    EXPECT_EQ(ftdi.PreferredPath(), ftdi.StableName);
    EXPECT_EQ(ftdi.VendorId, 0x0403);
    EXPECT_EQ(ftdi.ProductId, 0x6001);
    EXPECT_EQ(ftdi.Manufacturer, "FTDI");
    EXPECT_EQ(ftdi.Product, "FT232R USB UART");
    EXPECT_EQ(ftdi.SerialNumber, "A10K2J3");
    EXPECT_EQ(ftdi.Driver, "ftdi_sio");

    const SerialDeviceInfo& acm = found[0];
    EXPECT_EQ(acm.DeviceKind, Kind::UsbAdapter);
    EXPECT_EQ(acm.VendorId, 0x2341);
    EXPECT_EQ(acm.Driver, "cdc_acm");
    EXPECT_EQ(acm.StableName, "");
    EXPECT_EQ(acm.PreferredPath(), tree.Dev() + "/ttyACM0") << "no by-id link: the node is what there is";

    const SerialDeviceInfo& uart = found[3];
    EXPECT_EQ(uart.DeviceKind, Kind::Uart);
    EXPECT_EQ(uart.UartType, 4);
    EXPECT_EQ(uart.Node, tree.Dev() + "/ttyS0");
}

TEST_F(SerialDeviceFinderTest, DescribesEachForPeople) {
    const auto found = finder.Find();
    ASSERT_EQ(found.size(), 4u);
    // Without maker and product a general phrase stands in. The ids are padded to four hex digits,
    // so 0x0043 shows as 0043, and a missing serial number leaves no gap.
    EXPECT_EQ(found[0].Description(), "USB serial device, USB 2341:0043, cdc_acm");
    EXPECT_EQ(found[1].Description(), "FTDI FT232R USB UART, USB 0403:6001, serial A10K2J3, ftdi_sio");
    EXPECT_EQ(found[2].Description(),
              "Prolific Technology Inc. USB-Serial Controller, USB 067b:2303, pl2303");
    EXPECT_EQ(found[3].Description(), "UART 16550A");

    // Filled by hand with no kind, ids, serial number or driver: the default kind is described as
    // USB, and unset ids print as zeros.
    SerialDeviceInfo sameMaker;
    sameMaker.Manufacturer = "Silicon Labs";
    sameMaker.Product = "Silicon Labs CP2102 USB to UART Bridge Controller";
    EXPECT_EQ(sameMaker.Description(), "Silicon Labs CP2102 USB to UART Bridge Controller, USB 0000:0000")
        << "a product name that starts with the maker's is not prefixed again";
    // A type without a known chip name falls back to its number.
    SerialDeviceInfo odd;
    odd.DeviceKind = Kind::Uart;
    odd.UartType = 41;
    EXPECT_EQ(odd.Description(), "UART type 41");
}

TEST(SerialDeviceFinder, FindsNothingWhereThereIsNoSysfs) {
    platform::posix::SysfsSerialDeviceFinder finder{"/nonexistent/sys/class/tty", "/nonexistent/dev"};
    EXPECT_TRUE(finder.Find().empty());
}

TEST(SameDevice, FollowsLinksAndComparesMissingPathsAsWritten) {
    FakeSerialTree tree;
    const std::string path = tree.AddUsbAdapter(UsbAdapter("ttyUSB0").ById("usb-x-if00-port0"));
    tree.AddUsbAdapter(UsbAdapter("ttyUSB1"));
    EXPECT_TRUE(platform::SameDevice(path, tree.Dev() + "/ttyUSB0"));
    EXPECT_FALSE(platform::SameDevice(path, tree.Dev() + "/ttyUSB1"));
    // Neither path exists, so there is no link to follow and only the text counts: "." drops out
    // and "b/.." cancels, giving /nonexistent/a/c.
    EXPECT_TRUE(platform::SameDevice("/nonexistent/a/./b/../c", "/nonexistent/a/c"));
    EXPECT_FALSE(platform::SameDevice("/nonexistent/a", "/nonexistent/b"));
}

TEST(CheckTerminal, TellsATerminalFromEverythingElse) {
    FakeSerialTree tree;
    // The master stays open until all cases have run, since the terminal side goes away with it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied into a string at once, as ptsname may reuse its buffer.
    const std::string pty = ::ptsname(master);
    const std::string linked =
        tree.AddUsbAdapter(UsbAdapter("ttyUSB0").ById("usb-pty-if00-port0").LinkedTo(pty));
    const std::string file = tree.Root() + "/plain";
    std::ofstream(file) << "x";
    const std::string fifo = tree.Root() + "/fifo";
    // Nobody opens the other end, so a check that did a blocking open for reading would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    using Verdict = platform::TerminalCheck::Verdict;
    struct Case {
        std::string path;
        Verdict verdict;
        const char* reason;
    };
    // /dev/null shows that being a character device is not enough; the path has to behave as a
    // terminal.
    const Case cases[] = {
        {pty, Verdict::Terminal, ""},
        {linked, Verdict::Terminal, ""},
        {"/dev/null", Verdict::NotTerminal, "a character device but not a terminal"},
        {tree.Root(), Verdict::NotTerminal, "a directory"},
        {file, Verdict::NotTerminal, "not a device"},
        {fifo, Verdict::NotTerminal, "a FIFO"},
        {tree.Root() + "/missing", Verdict::NotTerminal, "no such file"},
        {tree.Dev() + "/serial/by-id/usb-pty-if00-port0-gone", Verdict::NotTerminal, "no such file"},
    };
    for (const Case& c : cases) {
        const platform::TerminalCheck check = platform::CheckTerminal(c.path);
        EXPECT_EQ(check.Result, c.verdict) << c.path;
        EXPECT_EQ(check.Reason, c.reason) << c.path;
    }
    ::close(master);
}

} // namespace
