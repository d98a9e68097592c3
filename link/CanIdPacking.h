// CAN identifiers, masks and filters as the interface's set-up requests carry them. A 29-bit value packs into
// four bytes with room for the extended-frame bit in the second; an 11-bit value packs into two bytes, left
// aligned. Bits beyond the identifier width are dropped.
//
// The Put operations write request frame bytes: frame byte k lands at buffer position frameOffset + k (the
// report ID comes first on USB). Positions beyond the buffer are never written.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace links {

inline constexpr std::uint8_t ExtendedFrameBit = 0x08; //!< in the second byte of a packed 29-bit value

std::array<std::uint8_t, 4> PackEid(std::uint32_t value);
std::array<std::uint8_t, 2> PackSid(std::uint32_t value);

// 29-bit: address and filter carry the extended-frame bit, the mask does not.
void PutEidAddress(std::span<std::uint8_t> request, int frameOffset, std::uint32_t address); //!< bytes 2..5
void PutEidMask(std::span<std::uint8_t> request, int frameOffset, std::uint32_t mask);       //!< bytes 2..5
void PutEidFilter(std::span<std::uint8_t> request, int frameOffset, std::uint32_t filter);   //!< bytes 6..9
// 11-bit.
void PutSidAddress(std::span<std::uint8_t> request, int frameOffset, std::uint32_t address); //!< bytes 2, 3
void PutSidMask(std::span<std::uint8_t> request, int frameOffset, std::uint32_t mask);       //!< bytes 2, 3
void PutSidFilter(std::span<std::uint8_t> request, int frameOffset, std::uint32_t filter);   //!< bytes 4, 5


} // namespace links
