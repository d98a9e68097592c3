// UTF-8 (the tester's own text) to and from UTF-16 (the text of the Win32 calls).
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

} // namespace platform::windows
