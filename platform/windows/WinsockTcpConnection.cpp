// TCP on Winsock: a non-blocking socket, select() with the time left to each call's deadline.
#include "platform/windows/WinsockTcpConnection.h"
#include "platform/TcpConnection.h"

#include "base/CallWithin.h"

#include <mstcpip.h>

#include <cerrno>
#include <mutex>
#include <optional>

namespace platform {
namespace {

using base::Deadline;
using base::IoResult;

// Winsock's codes, as the nearest <cerrno> values the layers above explain.
int NearestErrno(int wsaError) {
    // Resolver codes such as WSATRY_AGAIN have no case here, because ResolveWithin answers ENOENT
    // for any failed lookup and keeps the difference in its text.
    switch (wsaError) {
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAETIMEDOUT:
        return ETIMEDOUT;
    case WSAECONNRESET:
    case WSAECONNABORTED:
        return ECONNRESET;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
        return EHOSTUNREACH;
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
        return ENOENT;
    default:
        // WSAENOTCONN, which ConnectOne can return, ends up here as EIO.
        return EIO;
    }
}

// In the words the POSIX host uses for the same faults, so that both hosts log the same lines.
std::string Describe(int wsaError) {
    switch (wsaError) {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAETIMEDOUT:
        return "no answer (connection timed out)";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
        return "No route to host";
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
        return "Name or service not known";
    case WSATRY_AGAIN:
        return "Temporary failure in name resolution";
    case WSANO_RECOVERY:
        return "Non-recoverable failure in name resolution";
    default:
        return "Winsock error " + std::to_string(wsaError);
    }
}

// ConnectTcp calls this before its first Winsock use. The once flag makes concurrent first
// connections wait until the one start-up call has returned.
void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Waits until the socket is readable (or writable); Ok, Timeout, or OsError with the nearest errno.
IoResult WaitSocket(SOCKET socket, bool forWriting, Deadline deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    // Windows reports a failed non-blocking connect in the exception set, not the write set.
    // Without this set, a refused connection would look like silence until the deadline.
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(socket, &errors);
    timeval timeout{};
    // A deadline without a limit leaves this null, and select() then waits for as long as it
    // takes. Otherwise the time left is split, so 1,500,000 us becomes 1 s and 500,000 us.
    timeval* limit = nullptr;
    if (const auto left = deadline.Left()) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*left).count();
        timeout.tv_sec = static_cast<long>(us / 1'000'000);
        timeout.tv_usec = static_cast<long>(us % 1'000'000);
        limit = &timeout;
    }
    const int ready = ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, &errors, limit);
    if (ready == SOCKET_ERROR)
        return IoResult::Failed(NearestErrno(::WSAGetLastError()));
    if (ready == 0)
        return IoResult::TimedOut();
    // Done also covers a socket that is only in the exception set. The caller learns of the fault
    // from its next send or recv, or from SO_ERROR.
    return IoResult::Done();
}

// Owns the socket from construction on and closes it in the destructor. Copying is deleted because
// two owners would close the same handle.
class WinsockTcpConnection final : public TcpConnection {
  public:
    explicit WinsockTcpConnection(SOCKET socket) : socket_(socket) {}
    ~WinsockTcpConnection() override { ::closesocket(socket_); }
    WinsockTcpConnection(const WinsockTcpConnection&) = delete;
    WinsockTcpConnection& operator=(const WinsockTcpConnection&) = delete;

    // Sends the whole span or reports how far it got: each failure carries the count Winsock had
    // already accepted. An empty span is Done(0) without touching the socket.
    IoResult Send(std::span<const std::uint8_t> bytes, Deadline deadline) override {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + sent),
                                 static_cast<int>(bytes.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            const int error = ::WSAGetLastError();
            // WSAEWOULDBLOCK only means that the send buffer is full, so the loop waits for room
            // and goes on from the first unsent byte.
            if (error != WSAEWOULDBLOCK)
                return IoResult::Gone(sent, NearestErrno(error));
            if (const IoResult ready = WaitSocket(socket_, true, deadline); !ready.Ok())
                return {ready.Status, sent, ready.Error};
        }
        return IoResult::Done(sent);
    }

    // Returns as soon as some bytes are there, possibly fewer than the buffer holds. recv is tried
    // before waiting, so data that has already arrived is delivered without consulting the
    // deadline.
    IoResult Receive(std::span<std::uint8_t> buffer, Deadline deadline) override {
        for (;;) {
            const int n =
                ::recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
            if (n > 0)
                return IoResult::Done(static_cast<std::size_t>(n));
            // Zero is the peer's orderly close, reported as Gone without an error code, unlike a
            // broken connection.
            if (n == 0)
                return IoResult::Gone();
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK)
                return IoResult::Gone(0, NearestErrno(error));
            if (const IoResult ready = WaitSocket(socket_, false, deadline); !ready.Ok())
                return ready;
        }
    }

  private:
    SOCKET socket_;
};

// The same keep-alive as on POSIX: probes after 10 s of silence, every 5 s.
void TuneSocket(SOCKET socket) {
    // TCP_NODELAY sends small writes at once instead of holding them back to be merged with later
    // ones.
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // The fields are on/off, idle time and probe interval, both times in milliseconds.
    tcp_keepalive keepAlive{1, 10000, 5000};
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned, nullptr,
               nullptr);
}

// Tries one address and returns 0 or a Winsock code. `connected` is written only on success, and
// the caller then owns the socket; on failure it is closed here.
int ConnectOne(const addrinfo& address, Deadline deadline, SOCKET& connected) {
    SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET)
        return ::WSAGetLastError();
    // Must come before connect(), which would otherwise block for the system's own time-out and
    // ignore the deadline.
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    TuneSocket(socket);
    int error = 0;
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == SOCKET_ERROR) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            // The wait only tells that the attempt has ended; SO_ERROR tells how. For a refused
            // connection select() reports ready and SO_ERROR holds WSAECONNREFUSED.
            const IoResult ready = WaitSocket(socket, true, deadline);
            int soError = 0;
            int length = sizeof soError;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length);
            // A select() that failed leaves SO_ERROR at 0: that is no connection either.
            if (ready.Status == base::IoStatus::Timeout)
                error = WSAETIMEDOUT;
            else
                error = soError != 0 || ready.Ok() ? soError : WSAENOTCONN;
        }
    }
    if (error != 0) {
        ::closesocket(socket);
        return error;
    }
    connected = socket;
    return 0;
}

} // namespace

namespace windows {

NameService SystemNameService() {
    return {[](const std::string& host, const std::string& service, const addrinfo& hints, addrinfo** found) {
                return ::getaddrinfo(host.c_str(), service.c_str(), &hints, found);
            },
            [](addrinfo* list) { ::freeaddrinfo(list); }};
}

NameResolution ResolveWithin(const std::string& host, std::uint16_t port, Deadline deadline,
                             const NameService& service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string serviceName = std::to_string(port);
    // Status and list travel together, so an outcome nobody collects still frees its list through
    // the deleter.
    struct Outcome {
        int Status = 0; //!< 0, or the Winsock code getaddrinfo answered
        AddressList Found;
    };
    // Read before the lookup starts, since afterwards it would no longer be the full time allowed
    // that the message for a silent name server needs.
    const auto waited = deadline.Left();
    // Captures by value: the lookup may outlive this call, and references to its arguments or
    // locals would then dangle.
    std::optional<Outcome> outcome = base::CallWithin(deadline, [host, serviceName, hints, service] {
        addrinfo* found = nullptr;
        const int status = service.Lookup(host, serviceName, hints, &found);
        return Outcome{status, AddressList(found, service.Free)};
    });
    if (!outcome)
        return NameResolution::Silent(host, waited);
    if (outcome->Status != 0)
        return NameResolution::Unresolved(host, ENOENT, Describe(outcome->Status));
    return NameResolution::Resolved(std::move(outcome->Found));
}

} // namespace windows

// One deadline covers the lookup and all connection attempts together, so a slow lookup leaves
// less time for connecting.
TcpConnectResult ConnectTcp(const std::string& host, std::uint16_t port, Deadline deadline) {
    StartWinsock();
    windows::NameResolution resolved = windows::ResolveWithin(host, port, deadline);
    if (!resolved.Addresses)
        return {nullptr, IoResult::Failed(resolved.Error), std::move(resolved.Reason)};
    // Stands as the answer if the address list is empty and the loop never runs.
    int error = WSAHOST_NOT_FOUND;
    SOCKET connected = INVALID_SOCKET;
    // Tries the addresses in the resolver's order. If the first refuses and the second accepts,
    // the result is a connection; if none accepts, the last error tried is the one reported.
    for (const addrinfo* address = resolved.Addresses.get(); address; address = address->ai_next) {
        error = ConnectOne(*address, deadline, connected);
        if (error == 0 || deadline.Passed())
            break;
    }
    if (error != 0)
        return {nullptr, IoResult::Failed(NearestErrno(error)),
                "cannot connect to " + host + ":" + std::to_string(port) + ": " + Describe(error)};
    return {std::make_unique<WinsockTcpConnection>(connected), IoResult::Done(), {}};
}

} // namespace platform
