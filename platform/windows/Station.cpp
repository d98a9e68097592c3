#include "platform/Station.h"
#include "platform/windows/WideText.h"

#include <windows.h>

#include <ctime>

namespace platform {

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return {};
    return windows::Narrow(std::wstring_view(name, size));
}

std::chrono::minutes UtcOffsetAt(std::chrono::system_clock::time_point instant) {
    // The local broken-down time read back as if it were UTC is ahead of the instant by the offset then,
    // summer time included.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    if (::localtime_s(&local, &seconds) != 0)
        return std::chrono::minutes{0};
    const std::time_t asUtc = ::_mkgmtime(&local);
    if (asUtc == static_cast<std::time_t>(-1))
        return std::chrono::minutes{0};
    return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds{asUtc - seconds});
}

} // namespace platform
