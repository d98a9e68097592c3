// Paths from and to the store's own text, which is UTF-8 throughout (options, messages, SQLite's file names).
// A path made from a plain std::string, or read back with string(), takes the system's narrow encoding: on
// Windows the ANSI code page, which mangles every name outside it. These two go through char8_t instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace records {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Of(const std::filesystem::path& path);

} // namespace records
