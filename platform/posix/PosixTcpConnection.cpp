// TCP on POSIX sockets: non-blocking, one deadline per call, ppoll for the waits.
#include "platform/posix/PosixTcpConnection.h"
#include "platform/TcpConnection.h"

#include "base/CallWithin.h"
#include "base/posix/UniqueFd.h"
#include "base/posix/Wait.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <sys/types.h>

namespace platform {
namespace {

using base::Deadline;
using base::IoResult;

class PosixTcpConnection final : public TcpConnection {
  public:
    explicit PosixTcpConnection(base::posix::UniqueFd fd) : fd_(std::move(fd)) {}

    IoResult Send(std::span<const std::uint8_t> bytes, Deadline deadline) override {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL: a peer that went away is a result, not a SIGPIPE that ends the program.
            const ssize_t n = ::send(fd_.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN))
                return IoResult::Gone(sent, errno);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return IoResult::Failed(errno, sent);
            if (const IoResult ready = base::posix::WaitFor(fd_.Get(), POLLOUT, deadline); !ready.Ok())
                return {ready.Status, sent, ready.Error};
        }
        return IoResult::Done(sent);
    }

    IoResult Receive(std::span<std::uint8_t> buffer, Deadline deadline) override {
        for (;;) {
            const ssize_t n = ::recv(fd_.Get(), buffer.data(), buffer.size(), 0);
            if (n > 0) {
                // Acknowledge at once, every time (the system drops back to delayed acknowledgements on its
                // own): a server that sends a reply in two segments with Nagle's algorithm on holds the
                // second until the first is acknowledged, and a delayed acknowledgement costs 40 ms a reply.
                const int on = 1;
                ::setsockopt(fd_.Get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
                return IoResult::Done(static_cast<std::size_t>(n));
            }
            if (n == 0)
                return IoResult::Gone();
            if (errno == EINTR)
                continue;
            if (errno == ECONNRESET || errno == ETIMEDOUT || errno == EHOSTUNREACH || errno == ENOTCONN)
                return IoResult::Gone(0, errno);
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return IoResult::Failed(errno);
            short revents = 0;
            const IoResult ready = base::posix::WaitFor(fd_.Get(), POLLIN, deadline, &revents);
            // A hang-up with data still queued: read the data first, the close after it.
            if (!ready.Ok() && !(revents & POLLIN) && ready.Status != base::IoStatus::Disconnected)
                return ready;
        }
    }

  private:
    base::posix::UniqueFd fd_;
};

// Keep-alive probes after 10 s of silence, every 5 s, 3 unanswered ones end the connection: a bench PC that
// was switched off is noticed within half a minute rather than the system's two hours.
void TuneSocket(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = 10, interval = 5, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// One address: Ok with the connected descriptor in `fd`, or the error of this try.
IoResult ConnectOne(const addrinfo& address, Deadline deadline, base::posix::UniqueFd& fd) {
    fd.Reset(
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!fd.Valid())
        return IoResult::Failed(errno);
    TuneSocket(fd.Get());
    if (::connect(fd.Get(), address.ai_addr, address.ai_addrlen) == 0)
        return IoResult::Done();
    if (errno != EINPROGRESS && errno != EINTR)
        return IoResult::Failed(errno);
    short revents = 0;
    const IoResult ready = base::posix::WaitFor(fd.Get(), POLLOUT, deadline, &revents);
    if (ready.Status == base::IoStatus::Timeout)
        return IoResult::Failed(ETIMEDOUT);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    return error == 0 ? IoResult::Done() : IoResult::Failed(error);
}

} // namespace

namespace posix {

int SystemNameLookup(const std::string& host, const std::string& service, const addrinfo& hints,
                     addrinfo** found) {
    return ::getaddrinfo(host.c_str(), service.c_str(), &hints, found);
}

NameResolution ResolveWithin(const std::string& host, std::uint16_t port, Deadline deadline,
                             const NameLookup& lookup) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    const std::string service = std::to_string(port);
    struct Outcome {
        int Status = 0;
        int Error = 0; //!< errno right after the lookup, for EAI_SYSTEM
        AddressList Found;
    };
    const auto waited = deadline.Left();
    std::optional<Outcome> outcome = base::CallWithin(deadline, [host, service, hints, lookup] {
        addrinfo* found = nullptr;
        const int status = lookup(host, service, hints, &found);
        return Outcome{status, errno, AddressList(found)};
    });
    if (!outcome)
        return NameResolution::Silent(host, waited);
    if (outcome->Status == EAI_SYSTEM)
        return NameResolution::Unresolved(host, outcome->Error, std::strerror(outcome->Error));
    if (outcome->Status != 0)
        return NameResolution::Unresolved(host, ENOENT, ::gai_strerror(outcome->Status));
    return NameResolution::Resolved(std::move(outcome->Found));
}

} // namespace posix

TcpConnectResult ConnectTcp(const std::string& host, std::uint16_t port, Deadline deadline) {
    posix::NameResolution resolved = posix::ResolveWithin(host, port, deadline);
    if (!resolved.Addresses)
        return {nullptr, IoResult::Failed(resolved.Error), std::move(resolved.Reason)};
    const addrinfo* found = resolved.Addresses.get();
    IoResult last = IoResult::Failed(ENOENT);
    base::posix::UniqueFd fd;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        last = ConnectOne(*address, deadline, fd);
        if (last.Ok() || deadline.Passed())
            break;
    }
    if (!last.Ok()) {
        const std::string why =
            last.Error == ETIMEDOUT ? "no answer (connection timed out)" : std::strerror(last.Error);
        return {nullptr, last, "cannot connect to " + host + ":" + std::to_string(port) + ": " + why};
    }
    return {std::make_unique<PosixTcpConnection>(std::move(fd)), IoResult::Done(), {}};
}

} // namespace platform
