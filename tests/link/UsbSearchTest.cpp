// What the USB search passes over and says so: devices whose input reports cannot hold a reply, devices that
// cannot be locked against a second tester; and a search that a stop ends. Over the in-memory transport, so
// the same cases run on every backend.
#include "app/PelkanTesterApp.h"
#include "link/UsbFakeTransport.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using testing_support::FakeHidTransport;
using testing_support::UnnumberedLengths;
using Device = FakeHidTransport::Device;
using Lines = std::vector<std::string>;

class UsbSearch : public testing::Test {
  protected:
    // A fresh application over `transport`, searched once; what it logged. `open` is how many devices were
    // open when the search had ended.
    Lines SearchOnce(FakeHidTransport& transport, bool& found, bool stopFirst = false, int* open = nullptr) {
        platform::System system = testing_support::ScriptedSystem(clock, serial);
        system.hid = &transport;
        CPelkanTesterApp app{std::move(system)};
        app.StopRequested = stopFirst;
        found = app.FindUsbInterface();
        if (open)
            *open = transport.Live;
        return app.DebugList.Lines();
    }

    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
};

// A reply is a whole response frame (14 bytes) behind the report ID position: an input report that cannot
// hold it would leave the frame's last bytes at 00, which information lines and judges read as the
// interface's answer.
TEST_F(UsbSearch, InputReportTooShortForAReplyIsPassedOverWithWhy) {
    struct Case {
        std::uint16_t Input; //!< as Windows gives it: the report ID position included
        const char* Line;    //!< empty: the device is taken
    };
    const Case cases[] = {
        {2, "  /dev/hidraw0 passed over: its input report holds 1 byte, a reply needs 14"},
        {9, "  /dev/hidraw0 passed over: its input report holds 8 bytes, a reply needs 14"},
        {14, "  /dev/hidraw0 passed over: its input report holds 13 bytes, a reply needs 14"},
        {15, ""},
        {65, ""},
    };
    for (const Case& c : cases) {
        FakeHidTransport transport;
        Device shortReports{"/dev/hidraw0"};
        shortReports.Lengths = UnnumberedLengths(c.Input, 16);
        transport.Devices = {shortReports, Device{"/dev/hidraw1"}};
        bool found = false;
        int open = 0;
        const Lines log = SearchOnce(transport, found, false, &open);
        const bool taken = std::string(c.Line).empty();
        EXPECT_TRUE(found) << c.Input;
        EXPECT_EQ(log, taken ? Lines{} : Lines{c.Line}) << c.Input;
        EXPECT_EQ(transport.Opened.back(), taken ? "/dev/hidraw0" : "/dev/hidraw1") << c.Input;
        EXPECT_EQ(open, 1) << c.Input << ": the device passed over is closed again";
    }
}

// A device that cannot be locked is never used unlocked: a second tester could not be kept out of it. One
// that another tester holds is named as before; either way the search goes on to the next device.
TEST_F(UsbSearch, DeviceThatCannotBeLockedIsPassedOverWithWhy) {
    struct Case {
        int Error;
        const char* Line;
    };
    const Case cases[] = {
        {EBUSY, "  /dev/hidraw0 is in use by another program"},
        {ENOLCK,
         "  /dev/hidraw0 passed over: it cannot be locked against a second tester (No locks available)"},
        {EMFILE,
         "  /dev/hidraw0 passed over: it cannot be locked against a second tester (Too many open files)"},
    };
    for (const Case& c : cases) {
        FakeHidTransport transport;
        Device unlockable{"/dev/hidraw0"};
        unlockable.LockFails = true;
        unlockable.OpenError = c.Error;
        transport.Devices = {unlockable};
        bool found = true;
        EXPECT_EQ(SearchOnce(transport, found), (Lines{c.Line})) << c.Error;
        EXPECT_FALSE(found) << c.Error;

        transport.Devices.push_back(Device{"/dev/hidraw1"});
        EXPECT_EQ(SearchOnce(transport, found), (Lines{c.Line})) << c.Error;
        EXPECT_TRUE(found) << c.Error;
        EXPECT_EQ(transport.Opened, Lines{"/dev/hidraw1"}) << c.Error;
    }
}

TEST_F(UsbSearch, StopEndsTheSearchBeforeTheNextDevice) {
    FakeHidTransport transport;
    transport.Devices = {Device{"/dev/hidraw0"}};
    bool found = true;
    EXPECT_EQ(SearchOnce(transport, found, true), Lines{"  USB search stopped by operator"});
    EXPECT_FALSE(found);
    EXPECT_TRUE(transport.Opened.empty());
}

} // namespace
