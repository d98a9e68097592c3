// Frame layout shared by the tester and the interface simulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace proto {

inline constexpr std::size_t RequestFrameBytes = 15;  //!< frame bytes 0..14, byte 14 the checksum
inline constexpr std::size_t ResponseFrameBytes = 14; //!< what one RS232 reply carries
inline constexpr std::size_t RequestBufferBytes = 16; //!< report ID + request frame
inline constexpr std::size_t ResponseBufferBytes = 17;
inline constexpr std::size_t ChecksumIndex = 14;
inline constexpr std::size_t RequestBodyBytes = 13; //!< frame bytes 1..13: what a request says
inline constexpr std::size_t JudgedReplyBytes = 13; //!< reply bytes 0..12: what a verdict looks at

using RequestBody = std::array<std::uint8_t, RequestBodyBytes>;

inline constexpr std::uint16_t InterfaceVendorId = 0x1808;
inline constexpr std::uint16_t InterfaceProductId = 0x5555;

// The additive checksum over frame bytes 1..13; byte 0 (the address) is not covered.
constexpr std::uint8_t Checksum(std::span<const std::uint8_t> frame) {
    std::uint8_t sum = 0;
    for (std::size_t k = 1; k < ChecksumIndex && k < frame.size(); ++k)
        sum = static_cast<std::uint8_t>(sum + frame[k]);
    return sum;
}

// Reply meaning "the interface is here but nothing answered on the vehicle bus".
inline constexpr std::uint8_t NoBusReply0 = 0x40;
inline constexpr std::uint8_t NoBusReply1 = 0x80;

} // namespace proto
