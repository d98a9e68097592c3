#include "platform/HidFd.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

bool MeansGone(int error) {
    return error == EIO || error == ENODEV || error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

HidResult Failure(int error) {
    return {MeansGone(error) ? HidStatus::Disconnected : HidStatus::OsError, 0, error};
}

// poll() for `events` until the deadline; EINTR is retried with the time that is left.
HidResult WaitFor(int fd, short events, Clock::time_point deadline, short& revents) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Failure(errno);
        }
        if (ready == 0)
            return {HidStatus::Timeout, 0, 0};
        revents = p.revents;
        if (revents & events)
            return {};
        if (revents & POLLNVAL)
            return {HidStatus::OsError, 0, EBADF};
        // POLLHUP or POLLERR without the event asked for: the device has gone.
        return {HidStatus::Disconnected, 0, 0};
    }
}

} // namespace

HidFd& HidFd::operator=(HidFd&& other) noexcept {
    if (this != &other) {
        Reset();
        Fd = other.Release();
    }
    return *this;
}

int HidFd::Release() {
    const int fd = Fd;
    Fd = -1;
    return fd;
}

void HidFd::Reset() {
    if (Fd >= 0) {
        // Don't retry close on EINTR: the descriptor is gone either way on Linux.
        ::close(Fd);
        Fd = -1;
    }
}

int LockExclusive(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    return 0;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        Release();
        Fd = std::move(other.Fd);
        Path = std::move(other.Path);
    }
    return *this;
}

int LockFile::Take(const std::string& path) {
    Release();
    // The holder removes the file before it lets go: a lock taken on a file that is no longer the one at the
    // path is worth nothing, so look again (a few times: a file replaced for ever means the device is busy).
    for (int attempt = 0; attempt < 8; ++attempt) {
        HidFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.Valid())
            return errno;
        if (const int error = LockExclusive(fd.Get()); error != 0)
            return error;
        struct stat held {
        }, named{};
        if (::fstat(fd.Get(), &held) != 0)
            return errno;
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            Fd = std::move(fd);
            Path = path;
            return 0;
        }
    }
    return EBUSY;
}

void LockFile::Release() {
    if (!Fd.Valid())
        return;
    ::unlink(Path.c_str());
    Fd.Reset();
    Path.clear();
}

HidResult ReadOneReport(int fd, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
    if (fd < 0)
        return {HidStatus::Disconnected, 0, EBADF};
    if (buffer.empty())
        return {HidStatus::OsError, 0, EINVAL};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        short revents = 0;
        const HidResult ready = WaitFor(fd, POLLIN, deadline, revents);
        if (ready.Status != HidStatus::Ok)
            return ready;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Failure(errno);
        }
        // End of stream on a socket; an empty message without hang-up is just an empty report.
        if (n == 0 && (revents & POLLHUP))
            return {HidStatus::Disconnected, 0, 0};
        return {HidStatus::Ok, static_cast<std::size_t>(n), 0};
    }
}

FdHidDevice::FdHidDevice(HidFd fd, Kind kind, std::uint16_t vendorId, std::uint16_t productId,
                         std::span<const std::uint8_t> descriptor, LockFile lock)
    : Fd(std::move(fd)), Lock(std::move(lock)), DeviceKind(kind), Vendor(vendorId), Product(productId),
      ReportLengths(proto::ParseReportDescriptor(descriptor)) {}

HidResult FdHidDevice::WriteReport(std::span<const std::uint8_t> report, std::chrono::milliseconds timeout) {
    if (!Fd.Valid())
        return {HidStatus::Disconnected, 0, EBADF};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        short revents = 0;
        const HidResult ready = WaitFor(Fd.Get(), POLLOUT, deadline, revents);
        if (ready.Status != HidStatus::Ok)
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
        return {HidStatus::Ok, static_cast<std::size_t>(n), 0};
    }
}

HidResult FdHidDevice::ReadReport(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
    return ReadOneReport(Fd.Get(), buffer, timeout);
}

} // namespace platform
