#include "link/FrameTrace.h"

#include "app/TextConversions.h"

#include <cstdio>

std::string FormatFrameTrace(const CPelkanTesterApp::FrameTraceEvent& event) {
    const double ms = std::chrono::duration<double, std::milli>(event.At.time_since_epoch()).count();
    char head[64];
    std::snprintf(head, sizeof head, "%12.3f ms  %-5s  %-7s ", ms, event.Link == 1 ? "USB" : "RS232",
                  event.IsRequest ? "request" : "reply");
    std::string line = head;
    if (event.Bytes.empty())
        return line + " (nothing)";
    for (std::uint8_t b : event.Bytes) {
        line += ' ';
        line += FormatHexByte(b);
    }
    return line;
}
