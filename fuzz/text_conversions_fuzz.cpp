// The conversions against a plain reference model: 64-bit sums reduced modulo 2^32 at the end must agree with
// the 32-bit wrap-around arithmetic, for any text.
#include "app/TextConversions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::uint32_t Reference(const std::vector<std::uint16_t>& units, std::uint64_t base, bool hex) {
    std::uint64_t sum = 0;
    std::uint64_t weight = 1;
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
        std::int64_t c = *it;
        std::int64_t v = !hex                       ? c - 0x30
                         : (c >= 0x61 && c <= 0x66) ? c - 0x57
                         : c > 0x39                 ? c - 0x37
                                                    : c - 0x30;
        sum += static_cast<std::uint64_t>(v) * weight; // modulo 2^64, then 2^32: the same low bits
        weight = (weight * base) & 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(sum);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto units = ToCodeUnits(text);
    if (units.size() > size)
        __builtin_trap(); // one UTF-8 byte never yields more than one code unit
    if (static_cast<std::uint32_t>(ParseHexText(text)) != Reference(units, 16, true))
        __builtin_trap();
    if (ParseHexByte(text) != (Reference(units, 16, true) & 0xFF))
        __builtin_trap();
    if (static_cast<std::uint32_t>(ParseDecimalText(text)) != Reference(units, 10, false))
        __builtin_trap();
    if (FormatHexByte(static_cast<int>(size)).size() != 2)
        __builtin_trap();
    return 0;
}
