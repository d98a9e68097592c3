// Byte layouts of the virtual HID socket protocol: the hello a device sends on connect, its report
// descriptor, and the unwrapping of the output reports the tester writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// A vendor-defined device with one unnumbered input report and one unnumbered output report of the given
// sizes.
std::vector<std::uint8_t> BuildReportDescriptor(std::size_t inputBytes, std::size_t outputBytes);

// Vendor ID and product ID, both little endian, then the report descriptor.
std::vector<std::uint8_t> BuildHello(std::uint16_t vendorId, std::uint16_t productId,
                                     std::span<const std::uint8_t> descriptor);

// One output report as a hidraw write carries it: report ID 0 and at least the 15 frame bytes. Anything else
// is not a request this device understands.
std::optional<std::array<std::uint8_t, 15>> FrameFromOutputReport(std::span<const std::uint8_t> message);

// One input report as a hidraw read returns it: the reply padded with zeros (or cut) to the declared length.
std::vector<std::uint8_t> InputReport(std::span<const std::uint8_t> reply, std::size_t inputBytes);

} // namespace sim
