#include "app/PelkanTesterApp.h"
#include "proto/Frame.h"

#include <algorithm>
#include <span>

void CPelkanTesterApp::FillChecksum() {
    Request(14) = 0;
    for (int k = 1; k <= 13; ++k)
        Request(14) = static_cast<std::uint8_t>(Request(14) + Request(k));
    if (BadChecksum)
        Request(14) = static_cast<std::uint8_t>(Request(14) - 1);
}

void CPelkanTesterApp::ClearResponse() {
    // Position 16 is left alone: it holds the tail of the last USB report, which the custom messages pane
    // shows.
    std::fill_n(ResponseFrame.begin(), 16, std::uint8_t{0});
}

void CPelkanTesterApp::SendRequest() {
    if (ConnectionMode == 1) {
        RequestFrame[0] = 0x00; // report ID
        if (AutomaticRenumeration && !UsbConnected)
            UsbConnected = FindUsbInterface();
        if (UsbConnected == 1) {
            WriteUsbReport();
        } else {
            LogLine("Could Not Connect Thru");
            LogLine("   USB Interface");
        }
    } else if (ConnectionMode == 0) {
        if (SerialHandle) {
            // A reply that came after its read had ended must never be judged as the answer to this request.
            SerialHandle->DiscardInput();
            std::size_t count = std::min<std::size_t>(RequestLength, RequestFrame.size());
            base::IoResult written =
                SerialHandle->Write(std::span<const std::uint8_t>(RequestFrame.data(), count));
            TraceFrame(true, std::span<const std::uint8_t>(RequestFrame.data(), written.Count));
        }
    }
}

namespace {

void ReadSerialReply(CPelkanTesterApp& app) {
    if (!app.SerialHandle)
        return;
    std::size_t count = std::min<std::size_t>(app.ResponseLength, app.ResponseFrame.size());
    base::IoResult read = app.SerialHandle->Read(std::span<std::uint8_t>(app.ResponseFrame.data(), count));
    app.TraceFrame(false, std::span<const std::uint8_t>(app.ResponseFrame.data(), read.Count));
}

} // namespace

void CPelkanTesterApp::ReadResponse() {
    if (ConnectionMode == 1) {
        if (UsbConnected == 1)
            ReadUsbReport();
    } else if (ConnectionMode == 0) {
        ReadSerialReply(*this);
        // Zero-reply rule: nothing but zeros means the port may have lost its state; reopen and read once
        // more.
        bool allZero = std::all_of(ResponseFrame.begin(), ResponseFrame.begin() + 14,
                                   [](std::uint8_t b) { return b == 0; });
        if (allZero) {
            OpenSerialPort();
            ReadSerialReply(*this);
        }
    }
}
