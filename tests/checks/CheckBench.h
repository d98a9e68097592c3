// A tester and its main window wired to a scripted interface on virtual time, for the checks' unit tests.
// RS232: the scripted serial device answers each request as the test's responder says. USB: the fake HID
// transport answers reads from a queue the test fills in order.
#pragma once

#include "app/PelkanTesterApp.h"
#include "link/UsbFakeTransport.h"
#include "support/ScriptedSerial.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace checks_test {

using testing_support::Bytes;
using testing_support::FakeHidRead;
using testing_support::FakeHidTransport;
using testing_support::ScriptedSerial;
using testing_support::SerialEvent;
using Lines = std::vector<std::string>;

// A reply of `size` bytes that starts with `head` and is zero after it.
inline Bytes Frame(std::initializer_list<std::uint8_t> head, std::size_t size = 14) {
    Bytes bytes(size, 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// Frame bytes 0 to 13 followed by the sum of bytes 1 to 13, as the interface checks it.
inline Bytes WithChecksum(std::initializer_list<std::uint8_t> head, int lowerBy = 0) {
    Bytes bytes = Frame(head, 15);
    unsigned sum = 0;
    for (std::size_t k = 1; k <= 13; ++k)
        sum += bytes[k];
    bytes[14] = static_cast<std::uint8_t>(sum - static_cast<unsigned>(lowerBy));
    return bytes;
}

// Healthy replies to the four checks, response bytes 0 to 13.
inline const Bytes GmPass = {0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42,
                             0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x00};
inline const Bytes FordPass = {0x40, 0x84, 0x48, 0x6B, 0xF1, 0x41, 0x42,
                               0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x00};
inline const Bytes IsoPass = {0x40, 0x81, 0x48, 0x6B, 0xF1, 0x41, 0x42,
                              0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x00};
inline const Bytes CanPass = {0x40, 0x88, 0x10, 0x14, 0x49, 0x02, 0x01,
                              0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
// The two frames that follow the CAN first frame.
inline const Bytes CanRest1 = Frame({0x40, 0x88, 0x21, 0x31, 0x47, 0x31, 0x4A, 0x43, 0x35, 0x34, 0x34});
inline const Bytes CanRest2 = Frame({0x40, 0x88, 0x22, 0x34, 0x52, 0x37, 0x32, 0x35, 0x32, 0x33, 0x36});
inline const Bytes ProbeReply = Frame({0x40, 0x83});

// What a healthy interface sends back over RS232, by command byte; the CAN answer comes as three replies.
inline Bytes HealthyRs232Reply(const Bytes& request) {
    switch (request.at(1)) {
    case 0x02:
        return GmPass;
    case 0x80:
        return FordPass;
    case 0x01:
        return IsoPass;
    case 0xA0: {
        Bytes all = CanPass;
        all.insert(all.end(), CanRest1.begin(), CanRest1.end());
        all.insert(all.end(), CanRest2.begin(), CanRest2.end());
        return all;
    }
    case 0x83:
        return ProbeReply;
    default:
        return Frame({0x40, 0x80});
    }
}

inline platform::System WithHid(platform::System system, platform::HidTransport& hid) {
    system.hid = &hid;
    return system;
}

class CheckBench {
  public:
    CheckBench() {
        app.DestinationAddress = 0xFF;
        app.AutomaticRenumeration = 1;
        hid.Devices = {{"/dev/hidraw0"}};
        dlg.Texts.SetListener([this](int control, const std::string& text) {
            TextChanges.push_back(std::to_string(control) + "=" + text);
        });
    }

    // The port open as the window leaves it, with its opening events forgotten.
    void UseRs232() {
        app.OpenSerialPort();
        serial.Events.clear();
    }

    // The interface found on USB, as the "USB" menu item leaves it; no serial port open.
    void UseUsb() {
        app.SelectLink(links::LinkKind::Usb);
        app.FindUsbInterface();
    }

    // Queues one USB input report: frame bytes 0 to 15 as the kernel hands them out.
    void QueueUsbReply(const Bytes& frame) {
        Bytes report = frame;
        report.resize(16, 0);
        hid.Reads.push_back({base::IoStatus::Ok, report});
    }

    // Requests written on RS232, each 15 bytes.
    std::vector<Bytes> SerialWrites() const { return serial.Writes(); }
    // Requests written on USB without their report ID byte; the ID must always be 0.
    std::vector<Bytes> UsbWrites() const {
        std::vector<Bytes> frames;
        for (const auto& report : hid.Writes) {
            EXPECT_EQ(report.at(0), 0x00) << "report ID";
            frames.emplace_back(report.begin() + 1, report.end());
        }
        return frames;
    }

    // Reads of a whole reply (not the one-byte reads of a drain).
    int ReplyReads() const {
        return static_cast<int>(
            std::count_if(serial.Events.begin(), serial.Events.end(), [](const SerialEvent& e) {
                return e.kind == SerialEvent::Kind::Read && e.requested == 14;
            }));
    }
    // Drains begin by switching the port to the drain time-outs.
    int Drains() const {
        return static_cast<int>(
            std::count_if(serial.Events.begin(), serial.Events.end(), [](const SerialEvent& e) {
                return e.kind == SerialEvent::Kind::SetTimeouts &&
                       e.timeouts.ReadIntervalTimeout == platform::MaxDword;
            }));
    }

    const Lines& Log() const { return app.DebugList.Lines(); }
    std::string Text(int control) const { return dlg.Texts.GetWindowText(control); }

    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    FakeHidTransport hid;
    CPelkanTesterApp app{WithHid(testing_support::ScriptedSystem(clock, serial), hid)};
    CPelkanTesterDlg dlg{app};
    std::vector<std::string> TextChanges; //!< "control=text", every text the program set, in order
};

} // namespace checks_test
