// Parsing of "baud=19200 parity=N data=8 stop=1 ..." configuration strings into LineSettings.
#pragma once

#include "platform/SerialPort.h"

#include <optional>
#include <string_view>

namespace platform {

// Keys: baud, parity (N/O/E/M/S), data (5-8), stop (1/2), to, xon, odsr, octs, dtr, rts, idsr (on/off).
// Unknown keys and malformed values reject the whole string, as a strict parser should.
std::optional<LineSettings> BuildLineSettings(std::string_view configuration);

} // namespace platform
