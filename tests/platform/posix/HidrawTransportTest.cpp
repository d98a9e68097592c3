/*
 * Runs the hidraw transport on an imitation of sysfs and the device folder inside a scratch
 * directory, so no hardware is needed. The ids come from an entry's uevent text and the report
 * lengths from its report_descriptor, while reports pass through the node of the same name in the
 * device folder. The fixture creates both halves together; some tests leave one out to see how the
 * transport copes.
 */
#include "platform/posix/HidrawTransport.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/HidFakeDevice.h"

namespace {

using testsupport::Bytes;
using namespace std::chrono_literals;

TEST(ParseHidUevent, ReadsVendorAndProduct) {
    struct Case {
        const char* Text;
        bool Valid;
        std::uint16_t Vendor, Product;
    };
    // HID_ID is bus:vendor:product in hex, each id written wider than the 16 bits it may use.
    // 0000046D fits and gives 0x046D; 00011808 must be rejected, not cut down to 0x1808. The
    // second case has no final newline, so the end of the text must also end the value.
    const Case cases[] = {
        {"DRIVER=hid-generic\nHID_ID=0003:00001808:00005555\nHID_NAME=x\n", true, 0x1808, 0x5555},
        {"HID_ID=0003:0000046D:0000C52B", true, 0x046D, 0xC52B},
        {"HID_ID=0003:00011808:00005555\n", false, 0, 0}, // wider than 16 bits
        {"HID_ID=0003:00001808\n", false, 0, 0},
        {"HID_ID=0003:zz:00005555\n", false, 0, 0},
        {"HID_NAME=no id here\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto ids = platform::posix::ParseHidUevent(c.Text);
        ASSERT_EQ(ids.has_value(), c.Valid) << c.Text;
        if (ids) {
            EXPECT_EQ(ids->VendorId, c.Vendor) << c.Text;
            EXPECT_EQ(ids->ProductId, c.Product) << c.Text;
        }
    }
}

// A fake /sys/class/hidraw and /dev. Nodes are regular files unless a test needs a FIFO to wait on.
class HidrawFixture : public testing::Test {
  protected:
    std::string Sys() const { return Root / "sys"; }
    std::string Dev() const { return Root / "dev"; }

    // Builds what the transport looks for under one name: the two sysfs files and the node. hidId
    // is the bus:vendor:product text that follows "HID_ID=".
    void AddDevice(const std::string& name, const std::string& hidId, const Bytes& descriptor,
                   bool fifo = false) {
        testsupport::WriteFile(Sys() + "/" + name + "/device/uevent",
                               "DRIVER=hid-generic\nHID_ID=" + hidId + "\n");
        testsupport::WriteFile(Sys() + "/" + name + "/device/report_descriptor", descriptor);
        if (fifo) {
            ::mkdir(Dev().c_str(), 0700);
            ASSERT_EQ(::mkfifo((Dev() + "/" + name).c_str(), 0600), 0);
        } else {
            testsupport::WriteFile(Dev() + "/" + name, std::string());
        }
    }

    // Must stay declared before Transport: members are initialised in declaration order, and
    // Transport's initialiser calls Sys() and Dev(), which read Root.
    testsupport::ScratchDir Root;
    platform::posix::HidrawTransport Transport{Sys(), Dev()};
};

TEST_F(HidrawFixture, EnumeratesInNumericOrderWithIds) {
    const Bytes d = testsupport::InterfaceDescriptor();
    // Added in neither numeric nor text order. Sorting as text would place hidraw10 before
    // hidraw2; the number has to decide.
    AddDevice("hidraw10", "0003:00001808:00005555", d);
    AddDevice("hidraw2", "0003:00001808:00001234", d);
    AddDevice("hidraw1", "0003:0000046D:0000C52B", d);
    testsupport::WriteFile(Sys() + "/hidraw3/device/uevent", "HID_NAME=broken\n"); // no HID_ID: left out

    const auto devices = Transport.Enumerate();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].Path, Dev() + "/hidraw1");
    EXPECT_EQ(devices[1].Path, Dev() + "/hidraw2");
    EXPECT_EQ(devices[1].ProductId, 0x1234);
    EXPECT_EQ(devices[2].Path, Dev() + "/hidraw10");
    EXPECT_EQ(devices[2].VendorId, 0x1808);
    EXPECT_EQ(devices[2].ProductId, 0x5555);
}

TEST_F(HidrawFixture, MissingSysfsFolderEnumeratesNothing) {
    // A missing folder is an empty listing, not an exception.
    EXPECT_TRUE(platform::posix::HidrawTransport(Root / "absent", Dev()).Enumerate().empty());
}

TEST_F(HidrawFixture, OpenTakesIdsAndLengthsFromSysfs) {
    // 64 input and 15 output data bytes become lengths of 65 and 16: a byte for the report id is
    // counted even though this descriptor uses none.
    AddDevice("hidraw0", "0003:00001808:00005555", testsupport::InterfaceDescriptor(64, 15));
    auto opened = Transport.Open(Dev() + "/hidraw0");
    ASSERT_TRUE(opened.Device);
    EXPECT_EQ(opened.Device->VendorId(), 0x1808);
    EXPECT_EQ(opened.Device->ProductId(), 0x5555);
    EXPECT_EQ(opened.Device->Lengths().InputReportByteLength, 65);
    EXPECT_EQ(opened.Device->Lengths().OutputReportByteLength, 16);
    EXPECT_FALSE(opened.Device->Lengths().UsesReportIds);
}

TEST_F(HidrawFixture, OpenFailuresCarryErrno) {
    // Neither the node nor a sysfs entry exists; the caller gets the system's own ENOENT along
    // with the OsError status.
    auto missing = Transport.Open(Dev() + "/hidraw7");
    EXPECT_FALSE(missing.Device);
    EXPECT_EQ(missing.Result.Status, base::IoStatus::OsError);
    EXPECT_EQ(missing.Result.Error, ENOENT);

    // A node without its sysfs entry cannot be examined, so it is not opened either.
    testsupport::WriteFile(Dev() + "/hidraw8", std::string());
    EXPECT_FALSE(Transport.Open(Dev() + "/hidraw8").Device);
}

TEST_F(HidrawFixture, SecondOpenOfOneNodeIsRefusedUntilTheFirstCloses) {
    AddDevice("hidraw0", "0003:00001808:00005555", testsupport::InterfaceDescriptor());
    // A second tester: a transport of its own on the same node.
    platform::posix::HidrawTransport other{Sys(), Dev()};
    // Both opens happen in one process, so the lock has to belong to the individual open. A lock
    // owned by the process would let the second one through.
    auto held = Transport.Open(Dev() + "/hidraw0");
    ASSERT_TRUE(held.Device);
    const auto refused = other.Open(Dev() + "/hidraw0");
    EXPECT_FALSE(refused.Device);
    EXPECT_EQ(refused.Result.Error, EBUSY);
    // Destroying the device is enough to release the lock, without an explicit Close.
    held.Device.reset();
    EXPECT_TRUE(other.Open(Dev() + "/hidraw0").Device);
}

TEST_F(HidrawFixture, WriteGivesTheNodeExactlyTheReport) {
    AddDevice("hidraw0", "0003:00001808:00005555", testsupport::InterfaceDescriptor());
    auto opened = Transport.Open(Dev() + "/hidraw0");
    ASSERT_TRUE(opened.Device);
    // The leading zero is the report id byte. It must reach the node too, and this short report
    // must not be padded.
    const Bytes report = {0x00, 0xFF, 0x83, 0x00, 0x83};
    const auto result = opened.Device->WriteReport(report, 1000ms);
    EXPECT_EQ(result.Status, base::IoStatus::Ok);
    EXPECT_EQ(result.Count, report.size());

    // Larger than the report, so extra bytes written to the node would be read back and make the
    // comparison fail.
    Bytes onDisk(64);
    const int fd = ::open((Dev() + "/hidraw0").c_str(), O_RDONLY);
    onDisk.resize(static_cast<std::size_t>(::read(fd, onDisk.data(), onDisk.size())));
    ::close(fd);
    EXPECT_EQ(onDisk, report);
}

TEST_F(HidrawFixture, ReadWaitsCutsToBufferAndTimesOut) {
    // Needs a FIFO: reading an empty regular file returns end of file at once, so there would be
    // nothing to wait for.
    AddDevice("hidraw0", "0003:00001808:00005555", testsupport::InterfaceDescriptor(), true);
    auto opened = Transport.Open(Dev() + "/hidraw0");
    ASSERT_TRUE(opened.Device);

    std::array<std::uint8_t, 4> empty{};
    EXPECT_EQ(opened.Device->ReadReport(empty, 20ms).Status, base::IoStatus::Timeout);

    // Opening a FIFO for writing with O_NONBLOCK fails unless a reader has it open, so this must
    // come after the transport's Open.
    const int writer = ::open((Dev() + "/hidraw0").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const Bytes incoming = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(::write(writer, incoming.data(), incoming.size()), 8);

    // Room for 4 bytes inside a guarded buffer: the rest must not land past it.
    std::array<std::uint8_t, 8> guarded{};
    guarded.fill(0xEE);
    // Offers positions 2 to 5 only. Of the 8 bytes waiting, 1 to 4 land there, and the 0xEE on
    // both sides shows that nothing was written outside.
    const auto result = opened.Device->ReadReport(std::span(guarded).subspan(2, 4), 1000ms);
    EXPECT_EQ(result.Status, base::IoStatus::Ok);
    EXPECT_EQ(result.Count, 4u);
    EXPECT_EQ(guarded, (std::array<std::uint8_t, 8>{0xEE, 0xEE, 1, 2, 3, 4, 0xEE, 0xEE}));
    ::close(writer);
}

TEST_F(HidrawFixture, ClosedDeviceReportsDisconnected) {
    AddDevice("hidraw0", "0003:00001808:00005555", testsupport::InterfaceDescriptor());
    auto opened = Transport.Open(Dev() + "/hidraw0");
    ASSERT_TRUE(opened.Device);
    // The object outlives its Close, and later calls on it must answer Disconnected instead of an
    // OS error about a closed descriptor.
    opened.Device->Close();
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(opened.Device->ReadReport(buffer, 10ms).Status, base::IoStatus::Disconnected);
    EXPECT_EQ(opened.Device->WriteReport(buffer, 10ms).Status, base::IoStatus::Disconnected);
}

} // namespace
