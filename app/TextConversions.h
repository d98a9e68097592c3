// Conversions of the operator's typed texts. They work on 16-bit code units (the UTF-8 text is decoded
// first), reject no character and wrap around in 32 bits: odd input gives an odd number, never an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::vector<std::uint16_t> ToCodeUnits(std::string_view utf8);

std::int32_t ParseHexText(std::string_view text);
std::uint8_t ParseHexByte(std::string_view text);
std::int32_t ParseDecimalText(std::string_view text);
std::string FormatHexByte(int value);
