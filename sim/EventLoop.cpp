/*
 * Serves all devices from one thread and writes the timestamped trace lines to stderr. Each pass
 * of the loop rebuilds the poll set from the devices, waits until a descriptor is ready or the
 * earliest device deadline comes, then hands each device its own part of the results. The set is
 * rebuilt because devices open and close descriptors while they are serviced.
 */
#include "sim/EventLoop.h"

#include "base/posix/Wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace sim {

void Log::Frame(std::string_view device, std::string_view direction,
                std::span<const std::uint8_t> bytes) const {
    if (!Enabled)
        return;
    std::string line;
    for (std::uint8_t byte : bytes) {
        // Three characters and the terminating NUL: 0x0F becomes " 0F".
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    Event(device, std::string(direction) + line);
}

void Log::Event(std::string_view device, std::string_view text) const {
    if (!Enabled)
        return;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    std::fprintf(stderr, "%lld %.*s %.*s\n", ms, static_cast<int>(device.size()), device.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void RunEventLoop(const std::vector<Device*>& devices, int signalFd, bool watchStdin) {
    std::vector<pollfd> fds;
    // Marks where each device's entries begin, with one extra mark for the end. With standard
    // input watched, a device adding three entries and another adding one, starts is 2, 5, 6 and
    // the slices are 3 and 1 long.
    std::vector<std::size_t> starts(devices.size() + 1);
    for (;;) {
        fds.clear();
        fds.push_back({signalFd, POLLIN, 0});
        if (watchStdin)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (std::size_t k = 0; k < devices.size(); ++k) {
            starts[k] = fds.size();
            devices[k]->CollectPollFds(fds);
        }
        starts[devices.size()] = fds.size();

        // The wait is in nanoseconds: whole milliseconds would make every paced byte up to a millisecond
        // late, far off the line rate at 38400 baud.
        base::Deadline next = base::Deadline::Never();
        for (const Device* device : devices) {
            if (const auto due = device->NextDeadline())
                next = next.Earliest(base::Deadline::At(*due));
        }
        const base::IoResult waited = base::posix::WaitForAny(fds, next);
        if (waited.Status == base::IoStatus::OsError)
            return;
        const bool ready = waited.Ok();
        if (ready && fds[0].revents != 0)
            return;
        if (ready && watchStdin && fds[1].revents != 0) {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                return;
        }
        const Clock::time_point after = Clock::now();
        for (std::size_t k = 0; k < devices.size(); ++k) {
            std::span<const pollfd> slice(fds.data() + starts[k], starts[k + 1] - starts[k]);
            // Called even when the wait ended without a ready descriptor, as due replies,
            // unplugging and replugging depend on the time alone.
            devices[k]->Service(slice, after);
        }
    }
}

} // namespace sim
