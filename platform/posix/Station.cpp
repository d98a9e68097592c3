#include "platform/Station.h"

#include <ctime>
#include <unistd.h>

namespace platform {

std::string HostName() {
    // POSIX caps host names at 255 bytes; a name cut off at the buffer's end may lack its terminator.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::chrono::minutes UtcOffsetAt(std::chrono::system_clock::time_point instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return std::chrono::minutes{0};
    return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds{local.tm_gmtoff});
}

} // namespace platform
