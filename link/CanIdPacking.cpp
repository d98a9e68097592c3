/*
 * Packs CAN values into bytes and writes them into a request buffer. Each Put operation packs its
 * value, adds the extended-frame bit where one is due, and leaves the writing and the bounds check
 * to PutBytes.
 */
#include "link/CanIdPacking.h"

namespace links {
namespace {

template <std::size_t N>
void PutBytes(std::span<std::uint8_t> request, int frameOffset, int firstByte,
              const std::array<std::uint8_t, N>& bytes) {
    // Each byte is checked on its own: in a 5-byte buffer, frameOffset 1 and firstByte 2 write
    // positions 3 and 4 and drop 5 and 6.
    for (std::size_t i = 0; i < N; ++i) {
        long position = long{frameOffset} + firstByte + static_cast<long>(i);
        if (position >= 0 && static_cast<std::size_t>(position) < request.size())
            request[static_cast<std::size_t>(position)] = bytes[i];
    }
}

std::array<std::uint8_t, 4> WithExtendedFrameBit(std::array<std::uint8_t, 4> packed) {
    // PackEid leaves this bit clear (its masks are 0xE0 and 0x03), so the OR disturbs no
    // identifier bit.
    packed[1] = static_cast<std::uint8_t>(packed[1] | ExtendedFrameBit);
    return packed;
}

} // namespace

std::array<std::uint8_t, 4> PackEid(std::uint32_t value) {
    // Bits 18 to 20 move to the top of the second byte, 16 and 17 to its bottom: 0x18DAF110
    // becomes C6 C2 F1 10.
    return {
        static_cast<std::uint8_t>(value >> 21),
        static_cast<std::uint8_t>(((value >> 13) & 0xE0u) | ((value >> 16) & 0x03u)),
        static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value),
    };
}

std::array<std::uint8_t, 2> PackSid(std::uint32_t value) {
    // The low three bits go to the top of the second byte: 0x7DF becomes FB E0.
    return {
        static_cast<std::uint8_t>(value >> 3),
        static_cast<std::uint8_t>((value << 5) & 0xE0u),
    };
}

void PutEidAddress(std::span<std::uint8_t> request, int frameOffset, std::uint32_t address) {
    PutBytes(request, frameOffset, 2, WithExtendedFrameBit(PackEid(address)));
}

void PutEidMask(std::span<std::uint8_t> request, int frameOffset, std::uint32_t mask) {
    PutBytes(request, frameOffset, 2, PackEid(mask));
}

void PutEidFilter(std::span<std::uint8_t> request, int frameOffset, std::uint32_t filter) {
    PutBytes(request, frameOffset, 6, WithExtendedFrameBit(PackEid(filter)));
}

void PutSidAddress(std::span<std::uint8_t> request, int frameOffset, std::uint32_t address) {
    PutBytes(request, frameOffset, 2, PackSid(address));
}

void PutSidMask(std::span<std::uint8_t> request, int frameOffset, std::uint32_t mask) {
    PutBytes(request, frameOffset, 2, PackSid(mask));
}

void PutSidFilter(std::span<std::uint8_t> request, int frameOffset, std::uint32_t filter) {
    PutBytes(request, frameOffset, 4, PackSid(filter));
}

} // namespace links
