// What an operation on a device tells its caller, which decides what (if anything) to log: one small result
// for every open, setting, read, write and wait of the platform layer and the simulator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

enum class IoStatus : std::uint8_t {
    Ok,           //!< done; Count says how much moved
    Timeout,      //!< the time given ran out; Count says how much moved first (a time-out is a short count)
    Disconnected, //!< the device went away: hang-up, EIO, ENODEV, a closed socket
    OsError,      //!< any other failure; Error holds the code captured at the failing call
};

struct IoResult {
    IoStatus Status = IoStatus::Ok;
    std::size_t Count = 0; //!< bytes moved (a wait: descriptors ready)
    // The failing call's error as a <cerrno> value, captured before anything else could change it: errno on
    // POSIX; a system with codes of its own hands over the nearest one, so a caller explains EACCES or EBUSY
    // the same way everywhere. 0 when there is none.
    int Error = 0;

    bool Ok() const { return Status == IoStatus::Ok; }
    bool operator==(const IoResult&) const = default;

    static constexpr IoResult Done(std::size_t count = 0) { return {IoStatus::Ok, count, 0}; }
    static constexpr IoResult TimedOut(std::size_t count = 0) { return {IoStatus::Timeout, count, 0}; }
    static constexpr IoResult Gone(std::size_t count = 0, int error = 0) {
        return {IoStatus::Disconnected, count, error};
    }
    static constexpr IoResult Failed(int error, std::size_t count = 0) {
        return {IoStatus::OsError, count, error};
    }
};

} // namespace base
