// What resolving a remote port's name ended with, the same for both socket backends, so that both hosts log
// the same lines whichever system they run on.
#pragma once

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// "cannot resolve HOST: WHY"
std::string CannotResolve(const std::string& host, const std::string& why);

// The reason when the name service did not answer within `waited` (the time the deadline left the lookup),
// in whole milliseconds rounded up.
std::string NameServiceSilent(const std::string& host, std::chrono::nanoseconds waited);

// A name's addresses, or why there are none. AddressList owns the system's list and frees it the system's
// way.
template <typename AddressList> struct NameResolution {
    AddressList Addresses; //!< null when the name did not resolve in time
    int Error = 0;      //!< <cerrno>: ENOENT (no such name), ETIMEDOUT (no answer in time), or the system's
    std::string Reason; //!< "cannot resolve HOST: " and why, when there are no addresses

    static NameResolution Resolved(AddressList addresses) { return {std::move(addresses), 0, {}}; }
    static NameResolution Unresolved(const std::string& host, int error, const std::string& why) {
        return {AddressList(), error, CannotResolve(host, why)};
    }
    // Given up on at the deadline, which left the lookup `waited`.
    static NameResolution Silent(const std::string& host, std::optional<std::chrono::nanoseconds> waited) {
        return {AddressList(), ETIMEDOUT,
                NameServiceSilent(host, waited.value_or(std::chrono::nanoseconds{}))};
    }
};

} // namespace platform
