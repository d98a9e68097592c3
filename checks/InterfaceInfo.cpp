// "Get Interface Info": firmware versions, the address the interface answers to and, over USB, its serial
// number.
#include "app/PelkanTesterApp.h"
#include "checks/Checks.h"
#include "ui/PelkanTesterDlg.h"

#include <cstdio>
#include <string>

namespace {

std::string HexLine(const char* format, unsigned first, unsigned second = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

// Fills and sends one request of the table and reads its reply. Clearing the response is the caller's
// choice, because the sequence clears at different points.
void SendInfoRequest(CPelkanTesterApp& app, const checks::InfoRequest& request, bool clearResponse) {
    std::uint8_t destination = request.Destination == checks::InfoDestination::Broadcast
                                   ? std::uint8_t{0xFF}
                                   : app.DestinationAddress;
    checks::FillRequest(app, destination, request.Request);
    app.FillChecksum();
    if (request.LowerChecksum)
        app.Request(14) = static_cast<std::uint8_t>(app.Request(14) - 1);
    if (clearResponse)
        app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
}

} // namespace

void CPelkanTesterDlg::GetInterfaceInfo() {
    CPelkanTesterApp& app = App();
    const bool rs232 = app.ConnectionMode == 0;
    const auto& requests = checks::InfoRequests;

    SendInfoRequest(app, requests[0], true);
    if (app.Response(0) != 0x40 && rs232)
        app.ClearRecvBuf();

    SendInfoRequest(app, requests[1], true);
    const std::uint8_t legacy = app.Response(2);
    const std::string lgVer = HexLine("Legacy Version: %02X", legacy);
    const std::string destAddr = HexLine("Destination Address: %02X", app.Response(6));
    if (rs232)
        app.ClearRecvBuf();

    app.ClearResponse();
    SendInfoRequest(app, requests[2], true);
    std::string canVer;
    // An interface without CAN echoes the legacy byte, or nothing answers at all.
    if (app.Response(0) != 0x00 && app.Response(2) != legacy) {
        canVer = HexLine("CAN Version: %02X", app.Response(2));
    } else {
        canVer = "No CAN Connected";
        if (rs232)
            app.ClearRecvBuf();
    }

    app.LogLine("Inteface Information");
    app.LogLine(lgVer);
    app.LogLine(canVer);
    app.LogLine(destAddr);

    if (!rs232) {
        // Cleared before each send so that a reply that never comes reads as zeros rather than as the
        // bytes of the exchange before it.
        SendInfoRequest(app, requests[3], true);
        app.LogLine(HexLine("USB Version: %02X", app.Response(2)));
        SendInfoRequest(app, requests[4], true);
        app.LogLine(HexLine("Serial Number: %02X %02X", app.Response(11), app.Response(12)));
    }

    if (rs232)
        app.ClearRecvBuf();
}
