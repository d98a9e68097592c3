// Request frames as the tester builds them, for driving the device model.
#pragma once

#include "proto/Frame.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace simtest {

using Frame = std::array<std::uint8_t, proto::RequestFrameBytes>;

// Frame bytes 1..13 as given (the rest zero), byte 0 the destination, byte 14 the checksum lowered by
// `lower`.
inline Frame Request(std::initializer_list<std::uint8_t> bytes1To13, int lower = 0,
                     std::uint8_t destination = 0xFF) {
    Frame frame{};
    frame[0] = destination;
    std::size_t k = 1;
    for (std::uint8_t byte : bytes1To13)
        frame[k++] = byte;
    frame[proto::ChecksumIndex] = static_cast<std::uint8_t>(proto::Checksum(frame) - lower);
    return frame;
}

inline std::vector<std::uint8_t> Head(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
}

} // namespace simtest
