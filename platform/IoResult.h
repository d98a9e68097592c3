// What a platform read or write tells the link layer, which decides which line (if any) to log.
#pragma once

#include <cstddef>

namespace platform {

enum class IoStatus {
    Ok,           //!< the whole count moved
    Timeout,      //!< the record's time ran out; count says how much moved (a time-out is a short count)
    Disconnected, //!< the device went away (hang-up, EIO, closed socket)
    OsError,      //!< any other failure; error holds errno from the failing call
};

struct IoResult {
    IoStatus status = IoStatus::Ok;
    std::size_t count = 0;
    int error = 0;
};

} // namespace platform
