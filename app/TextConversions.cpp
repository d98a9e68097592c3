/*
 * Turns typed text into numbers by decoding it to 16-bit units and summing each unit's digit value
 * times its place weight, from the last unit back. The hex and decimal parsers share that sum and
 * differ in base and digit function. Signs and spaces get no special treatment: they count as
 * digits with odd values.
 */
#include "app/TextConversions.h"

namespace {

constexpr std::uint16_t Replacement = 0xFFFD;

// 'a' (0x61) and 'A' (0x41) both give 10. Other characters fall through as well: 'g' gives 48, and
// a space wraps to the unsigned form of -16.
std::uint32_t HexDigitValue(std::uint16_t c) {
    if (c >= 0x61 && c <= 0x66)
        return static_cast<std::uint32_t>(c) - 0x57u;
    if (c > 0x39)
        return static_cast<std::uint32_t>(c) - 0x37u;
    return static_cast<std::uint32_t>(c) - 0x30u;
}

template <typename DigitValue>
std::uint32_t Positional(std::string_view text, std::uint32_t base, DigitValue value) {
    std::vector<std::uint16_t> units = ToCodeUnits(text);
    // Unsigned arithmetic keeps the low 32 bits of every product and sum, as the conversions require.
    std::uint32_t result = 0;
    std::uint32_t weight = 1; // base to the power of the position, from the last character
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
        result += value(*it) * weight;
        // In base 16 the weight wraps to 0 after eight digits, so only the last eight count.
        weight *= base;
    }
    return result;
}

} // namespace

std::vector<std::uint16_t> ToCodeUnits(std::string_view utf8) {
    std::vector<std::uint16_t> units;
    units.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0;
        std::size_t length = 0;
        if (byte < 0x80) {
            cp = byte;
            length = 1;
        } else if ((byte & 0xE0) == 0xC0) {
            cp = byte & 0x1Fu;
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            cp = byte & 0x0Fu;
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            cp = byte & 0x07u;
            length = 4;
        }
        // The length test comes first so that the loop below cannot read past the end of the text.
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Smallest code point for each length, which rejects overlong forms: C0 80 decodes to 0,
        // below 0x80.
        static constexpr std::uint32_t Minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= Minimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid) {
            units.push_back(Replacement); // one replacement per undecodable byte
            // Moves on by one byte only, so C3 41 gives the replacement and then still 'A'.
            ++i;
            continue;
        }
        // Splits into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
        i += length;
    }
    return units;
}

std::int32_t ParseHexText(std::string_view text) {
    return static_cast<std::int32_t>(Positional(text, 16, HexDigitValue));
}

std::uint8_t ParseHexByte(std::string_view text) {
    return static_cast<std::uint8_t>(Positional(text, 16, HexDigitValue) & 0xFFu);
}

// "-5" gives -25: '-' counts as -3 in the tens place, plus 5.
std::int32_t ParseDecimalText(std::string_view text) {
    return static_cast<std::int32_t>(
        Positional(text, 10, [](std::uint16_t c) { return static_cast<std::uint32_t>(c) - 0x30u; }));
}

// Only the low byte is shown: 300 (0x12C) gives "2C" and -1 gives "FF".
std::string FormatHexByte(int value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    auto byte = static_cast<unsigned>(value) & 0xFFu;
    return {Digits[byte >> 4], Digits[byte & 0xF]};
}
