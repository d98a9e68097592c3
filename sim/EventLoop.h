// One thread serves every device: poll() over all descriptors, with the next due reply as the time-out.
#pragma once

#include "sim/Device.h"

#include <vector>

namespace sim {

// Runs until a signal arrives on `signalFd` or, with `watchStdin`, standard input reaches its end.
void RunEventLoop(const std::vector<Device*>& devices, int signalFd, bool watchStdin);

} // namespace sim
