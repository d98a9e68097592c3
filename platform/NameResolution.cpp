/*
 * Words the name-resolution failures, with one function building on the other so that both share
 * the same opening.
 */
#include "platform/NameResolution.h"

namespace platform {

std::string CannotResolve(const std::string& host, const std::string& why) {
    return "cannot resolve " + host + ": " + why;
}

std::string NameServiceSilent(const std::string& host, std::chrono::nanoseconds waited) {
    // Rounding up keeps a short wait from reading as 0 ms: 1.2 ms gives 2.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(waited);
    return CannotResolve(host,
                         "no answer from the name service within " + std::to_string(ms.count()) + " ms");
}

} // namespace platform
