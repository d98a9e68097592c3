// "Get Interface Info": firmware versions, the address the interface answers to and, over USB, its serial
// number.
#include "app/PelkanTesterApp.h"
#include "checks/Checks.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
    app.FillRequest(destination, request.Request);
    app.FillChecksum(request.LowerChecksum ? 1 : 0);
    if (clearResponse)
        app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
}

} // namespace

void checks::GetInterfaceInfo(CheckContext& context) {
    CPelkanTesterApp& app = context.App();
    const platform::TimePoint start = app.System().clock->Now();
    const auto& requests = checks::InfoRequests;

    SendInfoRequest(app, requests[0], true);
    if (app.Response(0) != 0x40)
        app.ClearRecvBuf();

    app.ForgetLastFrames();
    SendInfoRequest(app, requests[1], true);
    // The version request decides the verdict: an interface that answers it is there.
    app::CheckRecord record{"Get Interface Info", 0, app::Outcome::Fail, {}, {}, {}, 0};
    record.Request = app.LastRequestSent();
    record.Reply = app.LastReplyRead();
    const bool answered =
        std::any_of(record.Reply.begin(), record.Reply.end(), [](auto b) { return b != 0; });
    const std::uint8_t legacy = app.Response(2);
    const std::string lgVer = HexLine("Legacy Version: %02X", legacy);
    const std::string destAddr = HexLine("Destination Address: %02X", app.Response(6));
    app.ClearRecvBuf();

    app.ClearResponse();
    SendInfoRequest(app, requests[2], true);
    std::string canVer;
    // An interface without CAN echoes the legacy byte, or nothing answers at all.
    if (app.Response(0) != 0x00 && app.Response(2) != legacy) {
        canVer = HexLine("CAN Version: %02X", app.Response(2));
    } else {
        canVer = "No CAN Connected";
        app.ClearRecvBuf();
    }

    std::vector<std::string> lines{"Inteface Information", lgVer, canVer, destAddr};
    for (const std::string& line : lines)
        app.LogLine(line);

    if (app.Link().ReachesUsbController()) {
        // Cleared before each send so that a reply that never comes reads as zeros rather than as the
        // bytes of the exchange before it.
        SendInfoRequest(app, requests[3], true);
        lines.push_back(HexLine("USB Version: %02X", app.Response(2)));
        app.LogLine(lines.back());
        SendInfoRequest(app, requests[4], true);
        lines.push_back(HexLine("Serial Number: %02X %02X", app.Response(11), app.Response(12)));
        app.LogLine(lines.back());
    }

    app.ClearRecvBuf();

    record.Result = answered ? app::Outcome::Pass : app::Outcome::Fail;
    if (answered) {
        for (std::size_t i = 1; i < lines.size(); ++i)
            record.Detail += (i > 1 ? "; " : "") + lines[i];
    } else {
        record.Detail = app.WhyUnreachable();
        if (record.Detail.empty())
            record.Detail = "no reply to the version request";
    }
    record.DurationMs = std::chrono::duration<double, std::milli>(app.System().clock->Now() - start).count();
    context.Report(record);
}
