// Command-line settings of pelkan-interface-sim.
#pragma once

#include "sim/DeviceModel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct SimOptions {
    ModelOptions model;
    bool rs232 = true;
    bool usb = true;
    bool uhid = false;                 //!< a kernel HID device through /dev/uhid (served only when named)
    std::string hidDir;                //!< empty: a fresh temporary folder
    int devices = 1;                   //!< HID devices of each kind served, each with its own device model
    std::size_t inputReportBytes = 16; //!< declared input report length
    std::uint16_t productId = 0x5555;
    std::optional<int> unplugAfter;   //!< requests answered before the device goes away
    std::optional<int> replugAfterMs; //!< the device comes back this long after going away
    bool log = false;
    bool untilStdinEof = false;
    bool help = false;
};

struct ParseResult {
    SimOptions options;
    std::string error; //!< empty when the arguments were understood
};

ParseResult ParseArguments(const std::vector<std::string_view>& args);

std::string UsageText();

} // namespace sim
