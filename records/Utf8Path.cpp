/*
 * Copies bytes one for one between char and char8_t strings, leaving encoding conversion to
 * std::filesystem::path.
 */
#include "records/Utf8Path.h"

namespace records {

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace records
