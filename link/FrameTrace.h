// One traced frame as a line of text, the same in the window and on the host's standard error:
// "  12345.678 ms  RS232  request  FF 02 05 ...". The time is the monotonic clock in milliseconds, so lines
// can be set beside the simulator's log.
#pragma once

#include "link/Link.h"

#include <string>

namespace links {

std::string FormatFrameTrace(const FrameTraceEvent& event);

} // namespace links
