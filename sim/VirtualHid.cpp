/*
 * Builds the HID report descriptor and converts between HID reports and the bare bytes of requests
 * and replies. The descriptor fixes the report lengths, so the input length given to
 * BuildReportDescriptor must be the one later given to InputReport. BuildHello puts the IDs in
 * front of a finished descriptor. The functions keep no state and can be called in any order.
 */
#include "sim/VirtualHid.h"

#include <algorithm>

namespace sim {
namespace {

// Short items: the low two bits of the prefix give the data size (0, 1, 2 or 4 bytes).
void PutItem(std::vector<std::uint8_t>& out, std::uint8_t tagAndType, std::uint32_t value) {
    // Takes the shortest form that holds the value: a ReportCount of 16 becomes 95 10, and 300
    // becomes 96 2C 01.
    if (value <= 0xFF) {
        out.push_back(static_cast<std::uint8_t>(tagAndType | 1));
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value <= 0xFFFF) {
        out.push_back(static_cast<std::uint8_t>(tagAndType | 2));
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    } else {
        // Size code 3 means four bytes, not three.
        out.push_back(static_cast<std::uint8_t>(tagAndType | 3));
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The low two bits of these prefixes are zero, leaving room for PutItem to add the size code.
// EndCollection has no data and is pushed as it is.
constexpr std::uint8_t Usage = 0x08;
constexpr std::uint8_t Collection = 0xA0;
constexpr std::uint8_t EndCollection = 0xC0;
constexpr std::uint8_t LogicalMinimum = 0x14;
constexpr std::uint8_t LogicalMaximum = 0x24;
constexpr std::uint8_t ReportSize = 0x74;
constexpr std::uint8_t ReportCount = 0x94;
constexpr std::uint8_t Input = 0x80;
constexpr std::uint8_t Output = 0x90;
constexpr std::uint32_t DataVariableAbsolute = 0x02;

} // namespace

// Item order matters. The logical range and the 8-bit report size are global items, so they hold
// for both Input and Output, while each Usage applies only to the next main item and must be given
// again.
std::vector<std::uint8_t> BuildReportDescriptor(std::size_t inputBytes, std::size_t outputBytes) {
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {0x06, 0x00, 0xFF}); // vendor-defined usage page 0xFF00
    PutItem(out, Usage, 0x01);
    PutItem(out, Collection, 0x01); // application
    PutItem(out, LogicalMinimum, 0x00);
    out.insert(out.end(), {0x26, 0xFF, 0x00}); // logical maximum 255, two bytes so it stays positive
    PutItem(out, ReportSize, 8);
    PutItem(out, Usage, 0x02);
    PutItem(out, ReportCount, static_cast<std::uint32_t>(inputBytes));
    PutItem(out, Input, DataVariableAbsolute);
    PutItem(out, Usage, 0x03);
    PutItem(out, ReportCount, static_cast<std::uint32_t>(outputBytes));
    PutItem(out, Output, DataVariableAbsolute);
    out.push_back(EndCollection);
    return out;
}

std::vector<std::uint8_t> BuildHello(std::uint16_t vendorId, std::uint16_t productId,
                                     std::span<const std::uint8_t> descriptor) {
    // Sized once and filled in place: growing a four-byte vector by insertion trips a false array-bounds
    // warning in GCC 12 at -O2.
    std::vector<std::uint8_t> hello(4 + descriptor.size());
    hello[0] = static_cast<std::uint8_t>(vendorId);
    hello[1] = static_cast<std::uint8_t>(vendorId >> 8);
    hello[2] = static_cast<std::uint8_t>(productId);
    hello[3] = static_cast<std::uint8_t>(productId >> 8);
    std::copy(descriptor.begin(), descriptor.end(), hello.begin() + 4);
    return hello;
}

std::optional<std::array<std::uint8_t, 15>> FrameFromOutputReport(std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 15> frame{};
    // The smallest message accepted is 16 bytes, the report ID plus 15. Longer ones pass too, and
    // what follows the frame is ignored.
    if (message.size() < frame.size() + 1 || message[0] != 0x00)
        return std::nullopt;
    std::copy_n(message.begin() + 1, frame.size(), frame.begin());
    return frame;
}

std::vector<std::uint8_t> InputReport(std::span<const std::uint8_t> reply, std::size_t inputBytes) {
    std::vector<std::uint8_t> report(inputBytes, 0);
    // With a 16-byte report, a 5-byte reply is followed by 11 zeros, and a 20-byte reply loses its
    // last 4 bytes.
    std::copy_n(reply.begin(), std::min(reply.size(), inputBytes), report.begin());
    return report;
}

} // namespace sim
