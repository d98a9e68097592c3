// The words both socket backends use when a remote port's name does not resolve, so that both hosts log the
// same lines whichever system they run on.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// "cannot resolve HOST: WHY"
std::string CannotResolve(const std::string& host, const std::string& why);

// The reason when the name service did not answer within `waited` (the time the deadline left the lookup),
// in whole milliseconds rounded up.
std::string NameServiceSilent(const std::string& host, std::chrono::nanoseconds waited);

} // namespace platform
