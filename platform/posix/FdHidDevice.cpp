/*
 * Moves HID reports over a file descriptor, one report per system call. Reading and writing follow
 * the same path: fix a deadline, wait until the descriptor is ready, make the call, and go back to
 * waiting on EINTR or EAGAIN. Errno values that mean a lost peer become Gone and the others
 * Failed, so a caller can tell an unplugged device from a bad call.
 */
#include "platform/posix/FdHidDevice.h"

#include "base/posix/Wait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::posix {
namespace {

using base::Deadline;
using base::IoResult;
using base::posix::UniqueFd;

bool MeansGone(int error) {
    return error == EIO || error == ENODEV || error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

IoResult Failure(int error) {
    return MeansGone(error) ? IoResult::Gone(0, error) : IoResult::Failed(error);
}

} // namespace

// The lock belongs to the open file description, so a second open of the same node conflicts even
// within this process.
int LockExclusive(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    return 0;
}

IoResult ReadOneReport(int fd, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
    if (fd < 0)
        return IoResult::Gone(0, EBADF);
    // A read into no space could return 0, which together with POLLHUP would pass for the end of
    // the stream.
    if (buffer.empty())
        return IoResult::Failed(EINVAL);
    // Set once before the loop: with a 100 ms timeout, a retry after 60 ms has 40 ms left, not a
    // fresh 100.
    const Deadline deadline = Deadline::After(timeout);
    for (;;) {
        short revents = 0;
        if (const IoResult ready = base::posix::WaitFor(fd, POLLIN, deadline, &revents); !ready.Ok())
            return ready;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Failure(errno);
        }
        // End of stream on a socket; an empty message without hang-up is just an empty report.
        if (n == 0 && (revents & POLLHUP))
            return IoResult::Gone();
        return IoResult::Done(static_cast<std::size_t>(n));
    }
}

FdHidDevice::FdHidDevice(UniqueFd fd, Kind kind, std::uint16_t vendorId, std::uint16_t productId,
                         std::span<const std::uint8_t> descriptor, UniqueFd lock)
    : Fd(std::move(fd)), Lock(std::move(lock)), DeviceKind(kind), Vendor(vendorId), Product(productId),
      ReportLengths(proto::ParseReportDescriptor(descriptor)) {}

IoResult FdHidDevice::WriteReport(std::span<const std::uint8_t> report, std::chrono::milliseconds timeout) {
    if (!Fd.Valid())
        return IoResult::Gone(0, EBADF);
    const Deadline deadline = Deadline::After(timeout);
    for (;;) {
        if (const IoResult ready = base::posix::WaitFor(Fd.Get(), POLLOUT, deadline); !ready.Ok())
            return ready;
        // A socket must not raise SIGPIPE when the device has gone, nor block after poll said it had room.
        const ssize_t n = DeviceKind == Kind::Socket
                              ? ::send(Fd.Get(), report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::write(Fd.Get(), report.data(), report.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Failure(errno);
        }
        // A short count is returned as it is, because sending the rest would start a second
        // report.
        return IoResult::Done(static_cast<std::size_t>(n));
    }
}

IoResult FdHidDevice::ReadReport(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
    // ReadOneReport itself turns away a negative descriptor with EBADF, so no check is needed
    // here.
    return ReadOneReport(Fd.Get(), buffer, timeout);
}

} // namespace platform::posix
