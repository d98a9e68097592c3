/*
 * Builds the line in two steps: a fixed-width head, then each byte appended in hex.
 */
#include "link/FrameTrace.h"

#include <cstdio>

namespace links {

std::string FormatFrameTrace(const FrameTraceEvent& event) {
    const double ms = std::chrono::duration<double, std::milli>(event.At.time_since_epoch()).count();
    // The view may lack the terminating null that %s needs.
    const std::string name(event.Link);
    char head[64];
    std::snprintf(head, sizeof head, "%12.3f ms  %-5s  %-7s ", ms, name.c_str(),
                  event.IsRequest ? "request" : "reply");
    std::string line = head;
    if (event.Bytes.empty())
        return line + " (nothing)";
    for (std::uint8_t b : event.Bytes) {
        // Holds a space, two digits and the null: 5 gives " 05".
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

} // namespace links
