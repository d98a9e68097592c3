/*
 * Runs the USB side of the application: the search for an interface, one request with its reply,
 * and what each kind of failure does to the link. Many tests use an in-memory transport that lists
 * devices, records opens, writes and reads, and answers from a queue. Others use socket devices or
 * a hidraw directory tree, where real time and real descriptors count. A request is written only
 * once a search, made by the test or by the send itself, has opened an interface.
 */
#include "app/PelkanTesterApp.h"
#include "link/UsbFakeTransport.h"
#include "platform/HidFakeDevice.h"
#include "platform/posix/HidSocketTransport.h"
#include "platform/posix/HidrawTransport.h"
#include "support/ScratchDir.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using Device = FakeHidTransport::Device;
using Lines = std::vector<std::string>;

// Works on its own copy of the system and stores only the address of the transport, so the
// transport must live longer than the application built from the result.
platform::System WithHid(platform::System system, platform::HidTransport& hid) {
    system.hid = &hid;
    return system;
}

// Rising values show a shift by one position that a constant fill would hide; Counting(16, 0x40)
// gives 0x40 to 0x4F. Values past 255 wrap to 0.
HidBytes Counting(std::size_t n, std::uint8_t first = 1) {
    HidBytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

class UsbLinkTest : public testing::Test {
  protected:
    // The interface taken as found, on the USB link, as the "USB" menu item leaves it.
    void Connect(std::vector<Device> devices = {{"/dev/hidraw0"}}) {
        // The list must be in place before the search, which asks the transport for its devices at
        // once. The default entry names only a path and takes the matching vendor and product from
        // the Device defaults.
        hid.Devices = std::move(devices);
        app.SelectLink(links::LinkKind::Usb);
        app.FindUsbInterface();
    }

    // One probe exchange as the checks do it.
    void Exchange(std::uint8_t reportIdBefore = 0xAA) {
        // Position 0 of the buffer is the report ID and Request(k) is position k + 1, so a value
        // planted here lies outside the frame. Frame bytes 0 to 13 are set by hand and
        // FillChecksum supplies byte 14, so it has to come after them.
        app.Exchange().RequestBytes()[0] = reportIdBefore;
        app.Request(0) = 0xFF;
        app.Request(1) = 0x83;
        for (int k = 2; k <= 13; ++k)
            app.Request(k) = 0;
        app.FillChecksum();
        app.ClearResponse();
        app.SendRequest();
        app.ReadResponse();
    }

    const Lines& Log() { return app.DebugList.Lines(); }

    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    FakeHidTransport hid;
    CPelkanTesterApp app{WithHid(ScriptedSystem(clock, serial), hid)};
};

TEST_F(UsbLinkTest, SearchTakesTheFirstInterfaceWithBothIds) {
    struct Case {
        const char* Name;
        std::vector<Device> Devices;
        std::uint8_t Found;
        std::vector<std::string> Opened;
        std::vector<std::string> Visited; //!< no device behind the one taken is looked at
    };
    const Device other{"/dev/hidraw0", 0x046D, 0xC52B};
    const Device sameVendor{"/dev/hidraw1", 0x1808, 0x1234};
    const Device match{"/dev/hidraw2"};
    const Device second{"/dev/hidraw3"};
    Device refusing = match;
    refusing.OpenFails = true;
    // Listed with 0x5555 but reporting 0x1234 once open: the IDs are checked again on the opened
    // device, so it shows up in Opened and yet is not taken.
    Device swapped = match;
    swapped.OpenedProductId = 0x1234;

    const Case cases[] = {
        {"nothing attached", {}, 0, {}, {}},
        {"other devices only", {other, sameVendor}, 0, {}, {"/dev/hidraw0", "/dev/hidraw1"}},
        {"vendor alone is not enough", {sameVendor, match}, 1, {"/dev/hidraw2"}, {"/dev/hidraw1", "/dev/hidraw2"}},
        {"two matching: the first", {other, match, second}, 1, {"/dev/hidraw2"}, {"/dev/hidraw0", "/dev/hidraw2"}},
        {"one that cannot be opened is passed over", {refusing, second}, 1, {"/dev/hidraw3"},
         {"/dev/hidraw2", "/dev/hidraw3"}},
        {"listing and device disagree", {swapped}, 0, {"/dev/hidraw2"}, {"/dev/hidraw2"}},
    };
    for (const auto& c : cases) {
        FakeHidTransport fresh;
        fresh.Devices = c.Devices;
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), fresh)};
        EXPECT_EQ(caseApp.FindUsbInterface(), c.Found) << c.Name;
        EXPECT_EQ(fresh.Opened, c.Opened) << c.Name;
        EXPECT_EQ(fresh.Visited, c.Visited) << c.Name;
        EXPECT_EQ(fresh.Live, c.Found) << c.Name << ": only the interface taken stays open";
        // An open refused with the default error 13 is passed over without a line, unlike the busy
        // device further down.
        EXPECT_TRUE(caseApp.DebugList.Lines().empty()) << c.Name;
    }
}

TEST_F(UsbLinkTest, SearchPassesOverADeviceThatCannotCarryAnExchangeAndSaysWhy) {
    // Lengths as Windows gives them: the report ID position included, 0 for a report the device lacks.
    struct Case {
        std::uint16_t input, output;
        const char* line;
    };
    // A length counts the ID position, so 9 means 8 usable bytes and 15 means 14, one short of
    // what a request needs; 16 is the smallest output length that passes. A length of 1 leaves
    // only the ID position, hence an empty report.
    const Case cases[] = {
        {0, 16, "  /dev/hidraw0 passed over: it has no input report"},
        {17, 0, "  /dev/hidraw0 passed over: it has no output report"},
        {1, 16, "  /dev/hidraw0 passed over: its input report is empty"},
        {17, 1, "  /dev/hidraw0 passed over: its output report is empty"},
        {17, 9, "  /dev/hidraw0 passed over: its output report holds 8 bytes, a request needs 15"},
        {17, 15, "  /dev/hidraw0 passed over: its output report holds 14 bytes, a request needs 15"},
    };
    for (const Case& c : cases) {
        FakeHidTransport fresh;
        Device unfit{"/dev/hidraw0"};
        unfit.Lengths = UnnumberedLengths(c.input, c.output);
        fresh.Devices = {unfit, Device{"/dev/hidraw1"}};
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), fresh)};
        EXPECT_EQ(caseApp.FindUsbInterface(), 1) << c.line;
        // The listing carries no report lengths, so the unfit device has to be opened before it
        // can be turned down. It must then be closed, leaving one device open.
        EXPECT_EQ(fresh.Opened, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1"})) << c.line;
        EXPECT_EQ(fresh.Live, 1) << c.line << ": the device passed over is closed again";
        EXPECT_EQ(caseApp.DebugList.Lines(), Lines{c.line});
    }
}

TEST_F(UsbLinkTest, DeviceAnotherTesterHoldsIsNamedAndTheSearchGoesOn) {
    Device held{"/dev/hidraw0"};
    held.OpenFails = true;
    held.OpenError = EBUSY;
    hid.Devices = {held};
    // The busy device is the only one listed, so the search ends with nothing and one log line.
    // When a free device follows it in the second search, that one is taken.
    EXPECT_EQ(app.FindUsbInterface(), 0);
    EXPECT_EQ(Log(), Lines{"  /dev/hidraw0 is in use by another program"});
    hid.Devices = {held, Device{"/dev/hidraw1"}};
    EXPECT_EQ(app.FindUsbInterface(), 1);
    EXPECT_EQ(hid.Opened, std::vector<std::string>{"/dev/hidraw1"});
}

TEST_F(UsbLinkTest, DescriptorWithAShortOutputReportIsPassedOverOnTheVirtualLink) {
    testsupport::ScratchDir dir;
    testsupport::FakeHidSocketDevice device(
        dir / "dev0", testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor(16, 8)));
    platform::posix::HidSocketTransport sockets(dir.Path());
    CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), sockets)};
    EXPECT_EQ(caseApp.FindUsbInterface(), 0);
    EXPECT_EQ(caseApp.DebugList.Lines(),
              Lines{"  " + dir.Path().string() +
                    "/dev0 passed over: its output report holds 8 bytes, a request needs 15"});
}

// Over the virtual devices a search takes the first interface and leaves the one behind it alone: neither
// opened nor locked, so another tester may take it.
TEST_F(UsbLinkTest, SearchLeavesTheVirtualDeviceBehindTheOneTakenFree) {
    testsupport::ScratchDir dir;
    const auto hello = testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor());
    testsupport::FakeHidSocketDevice first(dir / "dev0", hello);
    testsupport::FakeHidSocketDevice behind(dir / "dev1", hello);
    platform::posix::HidSocketTransport sockets(dir.Path());
    CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), sockets)};
    EXPECT_TRUE(caseApp.FindUsbInterface());
    // A second transport on the same directory plays the other tester while caseApp still holds
    // its device. The result of each Open below is a temporary, so a device that does open is
    // released at the end of its statement.
    platform::posix::HidSocketTransport otherTester(dir.Path());
    EXPECT_TRUE(otherTester.Open(behind.Path()).Device) << "the device behind the one taken was kept";
    EXPECT_FALSE(otherTester.Open(first.Path()).Device) << "the device taken was not locked";
}

// The read time-out is the link's constructor parameter: a silent interface costs what the test gives it.
TEST_F(UsbLinkTest, ReadTimeOutIsTheOneTheLinkWasGiven) {
    testsupport::ScratchDir dir;
    testsupport::FakeHidSocketDevice silent(
        dir / "dev0", testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor()),
        [](std::span<const std::uint8_t>) { return std::optional<HidBytes>(); });
    platform::posix::HidSocketTransport sockets(dir.Path());
    CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), sockets),
                             links::LinkTimeouts{std::chrono::milliseconds(150), std::chrono::milliseconds(150)}};
    caseApp.SelectLink(links::LinkKind::Usb);
    ASSERT_TRUE(caseApp.FindUsbInterface());

    // The sockets wait in real time, which the virtual clock does not measure. The lower bound of
    // 140 ms allows a little slack below the 150 ms given, and the upper bound only has to tell it
    // from the default.
    const auto start = std::chrono::steady_clock::now();
    caseApp.SendRequest();
    caseApp.ReadResponse();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(140));
    EXPECT_LT(waited, std::chrono::milliseconds(3000)) << "far below the default 6 s";
    EXPECT_EQ(caseApp.DebugList.Lines(), Lines{"Timeout occured"});
    EXPECT_FALSE(caseApp.InterfaceConnected());
    EXPECT_EQ(silent.Received().size(), 1u);
}

TEST_F(UsbLinkTest, NoTransportFindsNothing) {
    CPelkanTesterApp bare{ScriptedSystem(clock, serial)};
    EXPECT_EQ(bare.FindUsbInterface(), 0);
}

TEST_F(UsbLinkTest, NewSearchClosesTheInterfaceOfTheLastOne) {
    Connect();
    ASSERT_TRUE(app.InterfaceConnected());
    EXPECT_EQ(app.FindUsbInterface(), 1);
    // Two opens with one device live prove that the second search closed the first handle. The
    // fake does not refuse a second open, so a leaked handle would show as Live 2.
    EXPECT_EQ(hid.Opened.size(), 2u);
    EXPECT_EQ(hid.Live, 1);
}

TEST_F(UsbLinkTest, ReportIdByteIsZeroAndReplyLandsBehindIt) {
    Connect();
    for (std::uint8_t before : {0xAA, 0xFF, 0x01}) {
        hid.Reads.push_back({base::IoStatus::Ok, Counting(16, 0x40)});
        Exchange(before);
        ASSERT_FALSE(hid.Writes.empty());
        const HidBytes& sent = hid.Writes.back();
        ASSERT_EQ(sent.size(), 16u);
        EXPECT_EQ(sent[0], 0x00) << "report ID position held " << int(before);
        EXPECT_EQ(HidBytes(sent.begin() + 1, sent.end()),
                  (HidBytes{0xFF, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x83}));
        // The reply comes without an ID byte; 0 stands in for it so frame byte 0 is at position 1.
        EXPECT_EQ(app.Exchange().ResponseBytes()[0], 0x00);
        EXPECT_EQ(HidBytes(app.Exchange().ResponseBytes().begin() + 1, app.Exchange().ResponseBytes().end()), Counting(16, 0x40));
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(UsbLinkTest, NumberedReportsKeepTheDevicesIdByte) {
    Device numbered{"/dev/hidraw0"};
    numbered.Lengths.UsesReportIds = true;
    Connect({numbered});
    hid.Reads.push_back({base::IoStatus::Ok, Counting(17, 0x05)});
    Exchange();
    // With numbered reports the ID is part of what arrives, so the read offers all 17 bytes and
    // the device's 0x05 stays at position 0. Without IDs the same length gives a read of 16.
    EXPECT_EQ(hid.ReadRoom.back(), 17u);
    EXPECT_EQ(HidBytes(app.Exchange().ResponseBytes().begin(), app.Exchange().ResponseBytes().end()), Counting(17, 0x05));
}

TEST_F(UsbLinkTest, ReportLengthsBeyondTheBuffersStayInside) {
    struct Case {
        const char* Name;
        std::uint16_t Input, Output;
        std::size_t ReplyBytes;
    };
    const Case cases[] = {
        {"64-byte input reports", 65, 16, 64},
        {"65-byte output reports", 17, 65, 16},
        // Reports too short for a request or a reply are passed over at the search (see below and
        // UsbSearchTest); one exactly a reply long is read whole.
        {"input reports exactly a reply long", 15, 16, 14},
    };
    for (const auto& c : cases) {
        FakeHidTransport fresh;
        Device d{"/dev/hidraw0"};
        d.Lengths = UnnumberedLengths(c.Input, c.Output);
        fresh.Devices = {d};
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), fresh)};
        caseApp.SelectLink(links::LinkKind::Usb);
        caseApp.FindUsbInterface();
        caseApp.Exchange().ResponseBytes().fill(0xEE);
        for (int k = 0; k <= 14; ++k)
            caseApp.Request(k) = static_cast<std::uint8_t>(0x10 + k);
        fresh.Reads.push_back({base::IoStatus::Ok, Counting(c.ReplyBytes)});
        caseApp.SendRequest();
        caseApp.ReadResponse();

        // Written: exactly the declared length, the frame first and zeros after it.
        ASSERT_EQ(fresh.Writes.size(), 1u) << c.Name;
        HidBytes expectedWrite(c.Output, 0);
        std::copy_n(caseApp.Exchange().RequestBytes().begin(), std::min<std::size_t>(c.Output, 16), expectedWrite.begin());
        EXPECT_EQ(fresh.Writes[0], expectedWrite) << c.Name;

        // Read: the whole report is taken, and only what fits reaches the response buffer.
        EXPECT_EQ(fresh.ReadRoom.at(0), c.Input - 1u) << c.Name;
        // One is added for the ID position: 14 reply bytes give 15 filled positions, and 64 give
        // 65, cut to the buffer's 17. Counting starts at 1, so a filled position i must hold i,
        // and the rest keep the 0xEE from before.
        const std::size_t copied = std::min<std::size_t>(c.ReplyBytes + 1, 17);
        EXPECT_EQ(caseApp.Exchange().ResponseBytes()[0], 0) << c.Name;
        for (std::size_t i = 1; i < 17; ++i)
            EXPECT_EQ(caseApp.Exchange().ResponseBytes()[i], i < copied ? i : 0xEE) << c.Name << " position " << i;
        EXPECT_TRUE(caseApp.InterfaceConnected()) << c.Name;
    }
}

TEST_F(UsbLinkTest, TimeoutLosesTheLinkUntilTheNextSearch) {
    for (std::uint8_t automatic : {1, 0}) {
        FakeHidTransport fresh;
        fresh.Devices = {{"/dev/hidraw0"}};
        CPelkanTesterApp caseApp{WithHid(ScriptedSystem(clock, serial), fresh)};
        caseApp.AutomaticRenumeration = automatic;
        caseApp.SelectLink(links::LinkKind::Usb);
        caseApp.FindUsbInterface();

        caseApp.ClearResponse();
        caseApp.SendRequest();
        caseApp.ReadResponse(); // nothing scripted: the wait times out
        EXPECT_FALSE(caseApp.InterfaceConnected());
        EXPECT_EQ(fresh.Live, 0);
        EXPECT_EQ(caseApp.DebugList.Lines(), Lines{"Timeout occured"});
        EXPECT_TRUE(std::all_of(caseApp.Exchange().ResponseBytes().begin(), caseApp.Exchange().ResponseBytes().begin() + 16,
                                [](std::uint8_t b) { return b == 0; }));

        fresh.Reads.push_back({base::IoStatus::Ok, Counting(16)});
        caseApp.SendRequest();
        caseApp.ReadResponse();
        // With renumeration on, the new send opens the device again before writing, hence two
        // opens, two writes and no new log line. With it off, nothing is written or read, the
        // queued reply stays where it is, and the two connection lines are logged.
        if (automatic) {
            EXPECT_EQ(fresh.Opened.size(), 2u);
            EXPECT_EQ(fresh.Writes.size(), 2u);
            EXPECT_EQ(caseApp.Response(0), 1);
            EXPECT_EQ(caseApp.DebugList.Lines(), Lines{"Timeout occured"});
        } else {
            EXPECT_EQ(fresh.Opened.size(), 1u);
            EXPECT_EQ(fresh.Writes.size(), 1u);
            EXPECT_EQ(fresh.ReadRoom.size(), 1u) << "no read without an interface";
            EXPECT_EQ(caseApp.DebugList.Lines(),
                      (Lines{"Timeout occured", "Could Not Connect Thru", "   USB Interface"}));
        }
    }
}

TEST_F(UsbLinkTest, FailedWriteLosesTheLinkQuietly) {
    Connect();
    // The fault is set after the search, so the interface is open when the write fails. The link
    // then closes it and the read is skipped, because there is nothing left to read from.
    hid.WriteStatus = base::IoStatus::OsError;
    Exchange();
    EXPECT_FALSE(app.InterfaceConnected());
    EXPECT_EQ(hid.Live, 0);
    EXPECT_TRUE(hid.ReadRoom.empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(UsbLinkTest, UnknownReadErrorKeepsTheLink) {
    Connect();
    // An OsError on a read is logged but leaves the interface open, unlike a time-out or a
    // disconnect; the next exchange works without a new search.
    hid.Reads.push_back({base::IoStatus::OsError, {}});
    Exchange();
    EXPECT_EQ(Log(), Lines{"Unknown error occured"});
    EXPECT_TRUE(app.InterfaceConnected());
    EXPECT_EQ(hid.Live, 1);

    // The failed read left nothing behind: the next one gets its own reply.
    hid.Reads.push_back({base::IoStatus::Ok, Counting(16, 0x40)});
    Exchange();
    EXPECT_EQ(app.Response(0), 0x40);
}

TEST_F(UsbLinkTest, UnplugDuringReadLosesTheLinkSoTheNextSendSearches) {
    app.AutomaticRenumeration = 1;
    Connect();
    // A disconnect closes the interface without a log line. The second exchange then starts with a
    // search, which opens the same device again and brings the count of opens to 2.
    hid.Reads.push_back({base::IoStatus::Disconnected, {}});
    Exchange();
    EXPECT_FALSE(app.InterfaceConnected());
    EXPECT_EQ(hid.Live, 0);
    EXPECT_TRUE(Log().empty());

    hid.Reads.push_back({base::IoStatus::Ok, Counting(16, 0x40)});
    Exchange();
    EXPECT_EQ(hid.Opened.size(), 2u);
    EXPECT_EQ(app.Response(0), 0x40);
}

std::size_t OpenFdCount() {
    std::size_t n = 0;
    // The iterator holds a descriptor of its own on this directory and counts it too. The extra
    // one is in every result, so comparing two counts still works.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Serves the two virtual devices from a child process, so that only the tester's descriptors are counted
// here.
class DeviceProcess {
  public:
    explicit DeviceProcess(const std::string& dir) {
        // ready carries one byte from the child once both devices exist; stop carries nothing and
        // signals by being closed. A failed pipe call leaves Ready false, which the test asserts
        // on.
        int ready[2], stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0)
            return;
        Child = ::fork();
        if (Child == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            {
                // The inner block ends before _exit, which runs no destructors, so the devices are
                // taken down first. The first device has the wrong product, so each search passes
                // over one and takes the other.
                const auto d = testsupport::InterfaceDescriptor();
                testsupport::FakeHidSocketDevice wrong(dir + "/dev0", testsupport::Hello(0x1808, 0x1234, d));
                testsupport::FakeHidSocketDevice right(dir + "/dev1", testsupport::Hello(0x1808, 0x5555, d));
                (void)!::write(ready[1], "r", 1);
                char c;
                (void)!::read(stop[0], &c, 1); // returns when the test closes its end
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        char c;
        // The parent has closed its copy of the write end, so if the child dies early the read
        // returns 0 instead of blocking, and Ready stays false.
        Ready = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        Stop = stop[1];
    }
    // Closing the pipe ends the child's blocking read, so it must come before the wait; the other
    // way round both would wait for each other. The Child check matters because waitpid with -1
    // would wait for any child.
    ~DeviceProcess() {
        ::close(Stop);
        if (Child > 0)
            ::waitpid(Child, nullptr, 0);
    }
    bool Ready = false;

  private:
    pid_t Child = -1;
    int Stop = -1;
};

// Real transports: every search opens and closes real descriptors, and a thousand of them must leave none
// behind.
TEST(UsbLinkHandles, ThousandSearchesLeaveTheDescriptorCountFlat) {
    testsupport::ScratchDir root;
    const auto descriptor = testsupport::InterfaceDescriptor();
    for (const char* name : {"hidraw0", "hidraw1"}) {
        // The character at index 6 is the digit after "hidraw", so hidraw0 gets the wrong product
        // and hidraw1 the matching one.
        const std::string product = name[6] == '0' ? "00001234" : "00005555";
        testsupport::WriteFile((root / "sys").string() + "/" + name + "/device/uevent",
                               "HID_ID=0003:00001808:" + product + "\n");
        testsupport::WriteFile((root / "sys").string() + "/" + name + "/device/report_descriptor",
                               descriptor);
        testsupport::WriteFile((root / "dev").string() + "/" + name, std::string());
    }
    platform::posix::HidrawTransport hidraw(root / "sys", root / "dev");

    testsupport::ScratchDir socketDir;
    DeviceProcess devices(socketDir.Path());
    ASSERT_TRUE(devices.Ready);
    platform::posix::HidSocketTransport sockets(socketDir.Path());

    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    for (platform::HidTransport* transport :
         {static_cast<platform::HidTransport*>(&hidraw), static_cast<platform::HidTransport*>(&sockets)}) {
        CPelkanTesterApp app{WithHid(ScriptedSystem(clock, serial), *transport)};
        ASSERT_EQ(app.FindUsbInterface(), 1);
        // Taken after the first search, so the one interface that stays open is part of the
        // baseline. Each later search closes it and opens it anew, and a single leaked descriptor
        // per search would raise the count by 1000.
        const std::size_t settled = OpenFdCount();
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(app.FindUsbInterface(), 1) << i;
        EXPECT_EQ(OpenFdCount(), settled);
    }
}

} // namespace
