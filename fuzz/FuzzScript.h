// The fuzz input read as a script, byte by byte; zeros once it runs out, so a target never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzScript {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool More() const { return pos < size; }
    std::uint8_t Next() { return pos < size ? data[pos++] : 0; }
};
