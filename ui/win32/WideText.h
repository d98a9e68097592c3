// UTF-8, as the dialogs keep their texts, to and from the UTF-16 the Win32 calls take.
#pragma once

#include <string>
#include <string_view>

namespace ui::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

} // namespace ui::win32
