// What the bench's records say about the machine: its name and its clock's offset from UTC. One backend per
// system (platform/<backend>/Station.cpp).
#pragma once

#include <chrono>
#include <string>

namespace platform {

// The machine's host name; empty when the system does not say.
std::string HostName();

// The local clock's offset from UTC at that instant (summer time included), in whole minutes.
std::chrono::minutes UtcOffsetAt(std::chrono::system_clock::time_point instant);

} // namespace platform
