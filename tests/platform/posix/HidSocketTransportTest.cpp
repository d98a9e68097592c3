/*
 * Checks the socket-backed HID transport against fake devices that listen on socket files in a
 * scratch folder. A device introduces itself with a hello carrying its vendor id, product id and
 * report descriptor, and the transport builds its listing from those. A search keeps the
 * connections it made so that a following open can take one over, which is why some tests count
 * connections as well as results. Tests with silent listeners measure elapsed time, because the
 * hello timeout bounds a whole search.
 */
#include "platform/posix/HidSocketTransport.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/HidFakeDevice.h"
#include "platform/posix/HidrawTransport.h"

namespace {

using testsupport::Bytes;
using testsupport::FakeHidSocketDevice;
using namespace std::chrono_literals;

// Shared by the tests that don't look at report lengths; ReportsTravelOneMessageEach asks for its
// own descriptor because it checks them.
const Bytes Descriptor = testsupport::InterfaceDescriptor();

TEST(ParseHidHello, SplitsIdsAndDescriptor) {
    // Both ids are little-endian: 0x08, 0x18 reads as 0x1808. What follows the first four bytes is
    // the descriptor, taken as it is.
    const auto hello = platform::posix::ParseHidHello(Bytes{0x08, 0x18, 0x55, 0x55, 0xAA, 0xBB});
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->VendorId, 0x1808);
    EXPECT_EQ(hello->ProductId, 0x5555);
    EXPECT_EQ(hello->Descriptor, (Bytes{0xAA, 0xBB}));
    // Three bytes cannot hold two 16-bit ids, so there is no hello at all rather than one with a
    // partial product id.
    EXPECT_FALSE(platform::posix::ParseHidHello(Bytes{0x08, 0x18, 0x55}));
}

TEST(HidSocketTransport, EnumeratesLiveSocketsInByteOrder) {
    testsupport::ScratchDir dir;
    // Created out of order, so the sorted result cannot come from creation order. Byte order puts
    // "Dev9" first, since 'D' (0x44) is below 'd' (0x64).
    FakeHidSocketDevice b(dir / "dev1", testsupport::Hello(0x1808, 0x1234, Descriptor));
    FakeHidSocketDevice a(dir / "dev0", testsupport::Hello(0x1808, 0x5555, Descriptor));
    FakeHidSocketDevice upper(dir / "Dev9", testsupport::Hello(0x046D, 0xC52B, Descriptor));
    // Shares the "dev" prefix with the real devices, so it has to be left out for what it is, not
    // for its name.
    testsupport::WriteFile(dir / "dev00-notes.txt", "not a socket");
    {
        // A socket file nobody listens on any more: connecting is refused, so it is no device.
        FakeHidSocketDevice dead(dir / "dev2", testsupport::Hello(0x1808, 0x5555, Descriptor));
        dead.Unplug();
        testsupport::WriteFile(dir / "dev2", "");
    }

    platform::posix::HidSocketTransport transport(dir.Path());
    const auto devices = transport.Enumerate();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].Path, dir / "Dev9");
    EXPECT_EQ(devices[1].Path, dir / "dev0");
    EXPECT_EQ(devices[1].ProductId, 0x5555);
    EXPECT_EQ(devices[2].Path, dir / "dev1");
    EXPECT_EQ(devices[2].ProductId, 0x1234);
}

TEST(HidSocketTransport, ReportsTravelOneMessageEach) {
    testsupport::ScratchDir dir;
    // An input report of 64 data bytes gives an InputReportByteLength of 65, because the lengths
    // count the leading report id byte.
    FakeHidSocketDevice device(dir / "dev0",
                               testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor(64)),
                               [](std::span<const std::uint8_t> report) {
                                   Bytes reply(70, 0x11); // longer than the reader's room
                                   // Sends back byte 2 of the request (0x83 below), which ties the
                                   // reply to the report that was written.
                                   reply[0] = report[2];
                                   return reply;
                               });
    platform::posix::HidSocketTransport transport(dir.Path());
    auto opened = transport.Open(device.Path());
    ASSERT_TRUE(opened.Device) << opened.Result.Error;
    EXPECT_EQ(opened.Device->Lengths().InputReportByteLength, 65);
    EXPECT_EQ(opened.Device->Lengths().OutputReportByteLength, 16);

    const Bytes report = {0x00, 0xFF, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x83};
    EXPECT_EQ(opened.Device->WriteReport(report, 1000ms).Status, base::IoStatus::Ok);

    // Only the first 16 of these 20 bytes are offered to the read. The 70-byte reply must be cut
    // there, so guarded[16] still holds 0xEE afterwards.
    std::array<std::uint8_t, 20> guarded{};
    guarded.fill(0xEE);
    const auto read = opened.Device->ReadReport(std::span(guarded).first(16), 2000ms);
    ASSERT_EQ(read.Status, base::IoStatus::Ok);
    EXPECT_EQ(read.Count, 16u);
    EXPECT_EQ(guarded[0], 0x83);
    EXPECT_EQ(guarded[15], 0x11);
    EXPECT_EQ(guarded[16], 0xEE);
    // The reply has already been read, so the report has reached the device and no waiting is
    // needed before looking at what it received.
    ASSERT_EQ(device.Received().size(), 1u);
    EXPECT_EQ(device.Received()[0], report);
}

TEST(HidSocketTransport, UnpluggedDeviceIsDisconnectedWithoutSignal) {
    testsupport::ScratchDir dir;
    FakeHidSocketDevice device(dir / "dev0", testsupport::Hello(0x1808, 0x5555, Descriptor));
    platform::posix::HidSocketTransport transport(dir.Path());
    auto opened = transport.Open(device.Path());
    ASSERT_TRUE(opened.Device);

    std::array<std::uint8_t, 16> buffer{};
    // A connected but quiet device gives Timeout, which callers must be able to tell from the
    // Disconnected that follows the unplugging.
    EXPECT_EQ(opened.Device->ReadReport(buffer, 20ms).Status, base::IoStatus::Timeout);
    device.Unplug();
    // The 2000ms is only an upper limit; the status has to be Disconnected, not a timeout after
    // waiting it out.
    EXPECT_EQ(opened.Device->ReadReport(buffer, 2000ms).Status, base::IoStatus::Disconnected);
    // Writing to the closed socket must fail quietly rather than kill the process with SIGPIPE.
    EXPECT_EQ(opened.Device->WriteReport(buffer, 1000ms).Status, base::IoStatus::Disconnected);
    EXPECT_FALSE(transport.Open(dir / "dev0").Device);
}

TEST(HidSocketTransport, SilentListenerTimesOutTheHello) {
    testsupport::ScratchDir dir;
    // Bound and listening but never accepting or greeting: the search must not hang on it.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    // Zeroed because std::copy adds no terminator to the path; the path has to be shorter than
    // sun_path for one to remain.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "dev0";
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes a connect from the backlog without an accept, so connecting succeeds
    // and only the hello is missing.
    ASSERT_EQ(::listen(listener, 1), 0);

    platform::posix::HidSocketTransport transport(dir.Path(), 50ms);
    EXPECT_TRUE(transport.Enumerate().empty());
    // Opening by path meets the same silence and reports it as Timeout, distinct from a failed
    // connect.
    const auto opened = transport.Open(path);
    EXPECT_FALSE(opened.Device);
    EXPECT_EQ(opened.Result.Status, base::IoStatus::Timeout);
    ::close(listener);
}

using testsupport::SilentListener;

TEST(HidSocketTransport, SilentDevicesCostTheSearchItsBoundOnce) {
    testsupport::ScratchDir dir;
    std::vector<std::unique_ptr<SilentListener>> silent;
    for (const char* name : {"dev0", "dev1", "dev2", "dev3", "dev4"}) {
        // Kept in the vector so that all five go on listening until the test ends. Their names
        // sort before the live device's.
        silent.push_back(std::make_unique<SilentListener>(dir / name));
        ASSERT_TRUE(silent.back()->Bound) << name;
    }
    FakeHidSocketDevice device(dir / "dev5", testsupport::Hello(0x1808, 0x5555, Descriptor));

    // One second for the whole search, not one per silent device (five seconds).
    platform::posix::HidSocketTransport transport(dir.Path(), 1000ms);
    // The clock covers the search and the open together, so an open that waited on the silent
    // sockets again would add to the time.
    const auto start = std::chrono::steady_clock::now();
    const auto devices = transport.Enumerate();
    auto opened = transport.Open(device.Path());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].Path, device.Path());
    ASSERT_TRUE(opened.Device) << opened.Result.Error;
    // Lies between one shared bound (1 s) and one bound per silent device (5 s), with room for a
    // slow machine.
    EXPECT_LT(took, 3000ms);
    EXPECT_GE(took, 950ms) << "the silent devices had their time";
    EXPECT_EQ(device.Connections(), 1) << "the open took the search's connection, hello and all";
}

TEST(HidSocketTransport, VisitStopsWithTheVisitorAndTheOpenTakesItsConnection) {
    testsupport::ScratchDir dir;
    FakeHidSocketDevice a(dir / "dev0", testsupport::Hello(0x046D, 0xC52B, Descriptor));
    FakeHidSocketDevice b(dir / "dev1", testsupport::Hello(0x1808, 0x5555, Descriptor));
    FakeHidSocketDevice c(dir / "dev2", testsupport::Hello(0x1808, 0x5555, Descriptor));
    platform::posix::HidSocketTransport transport(dir.Path());
    std::vector<std::string> seen;
    // The visitor returns true to go on and false to stop. dev0 has product 0xC52B and continues;
    // dev1 has 0x5555 and stops, so dev2 is not reported although it would match too.
    transport.VisitDevices(
        [&](const platform::HidDeviceInfo& info) {
            seen.push_back(info.Path);
            return info.ProductId != 0x5555;
        },
        {});
    EXPECT_EQ(seen, (std::vector<std::string>{dir / "dev0", dir / "dev1"}));
    auto opened = transport.Open(b.Path());
    ASSERT_TRUE(opened.Device);
    const std::array<std::uint8_t, 16> report{};
    ASSERT_EQ(opened.Device->WriteReport(report, 1000ms).Status, base::IoStatus::Ok);
    // A finished write doesn't mean the device has read the report yet, so poll for up to 100 x 10
    // ms, about one second.
    for (int wait = 0; wait < 100 && b.Received().empty(); ++wait)
        ::usleep(10000);
    EXPECT_EQ(b.Connections(), 1) << "the open took the visit's connection";
}

// Silent sockets ahead of a live device cost the visit its bound once, all of them together.
TEST(HidSocketTransport, VisitFindsALiveDeviceBehindSilentOnes) {
    testsupport::ScratchDir dir;
    std::vector<std::unique_ptr<SilentListener>> silent;
    for (const char* name : {"dev0", "dev1", "dev2"}) {
        silent.push_back(std::make_unique<SilentListener>(dir / name));
        ASSERT_TRUE(silent.back()->Bound) << name;
    }
    FakeHidSocketDevice device(dir / "dev3", testsupport::Hello(0x1808, 0x5555, Descriptor));
    platform::posix::HidSocketTransport transport(dir.Path(), 300ms);
    std::vector<std::string> seen;
    const auto start = std::chrono::steady_clock::now();
    // Stopping at the first device doesn't shorten the wait: the silent sockets come earlier in
    // the order and get their 300 ms before dev3 is reported.
    transport.VisitDevices(
        [&](const platform::HidDeviceInfo& info) {
            seen.push_back(info.Path);
            return false;
        },
        {});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(seen, std::vector<std::string>{device.Path()});
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 300ms + 2000ms);
}

TEST(HidSocketTransport, SecondOpenOfOneDeviceIsRefusedUntilTheFirstCloses) {
    testsupport::ScratchDir dir;
    FakeHidSocketDevice device(dir / "dev0", testsupport::Hello(0x1808, 0x5555, Descriptor));
    // Two testers: each has its own transport over the same folder.
    platform::posix::HidSocketTransport first(dir.Path()), second(dir.Path());
    auto held = first.Open(device.Path());
    ASSERT_TRUE(held.Device) << held.Result.Error;

    // Listing must work without the lock; only opening needs it.
    ASSERT_EQ(second.Enumerate().size(), 1u) << "a held device is still listed";
    const auto refused = second.Open(device.Path());
    EXPECT_FALSE(refused.Device);
    EXPECT_EQ(refused.Result.Error, EBUSY);

    // Close alone must release the lock, as the device object still exists here.
    held.Device->Close();
    auto taken = second.Open(device.Path());
    EXPECT_TRUE(taken.Device) << taken.Result.Error;
    taken.Device.reset();
    // The lock leaves nothing in the folder: it holds only the device.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"dev0"});
}

TEST(MakeHidTransport, SocketFolderWhenGivenElseHidraw) {
    // Only the type of the transport is checked, so the folder need not exist.
    EXPECT_NE(dynamic_cast<platform::posix::HidSocketTransport*>(platform::MakeHidTransport("/tmp/x").get()),
              nullptr);
    // An empty string counts as no folder, just like a null pointer.
    EXPECT_NE(dynamic_cast<platform::posix::HidrawTransport*>(platform::MakeHidTransport("").get()), nullptr);
    EXPECT_NE(dynamic_cast<platform::posix::HidrawTransport*>(platform::MakeHidTransport(nullptr).get()),
              nullptr);
}

} // namespace
