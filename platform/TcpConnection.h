// One TCP connection to a server, as the remote serial port uses it: connect bounded in time, send and
// receive against a deadline. One backend per system (POSIX sockets, Winsock); tests may put a scripted
// stream behind the same seam.
#pragma once

#include "base/Deadline.h"
#include "base/IoResult.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class TcpConnection {
  public:
    virtual ~TcpConnection() = default;
    // Ok when all was sent; Timeout with what went first; Disconnected when the peer is gone.
    virtual base::IoResult Send(std::span<const std::uint8_t> bytes, base::Deadline deadline) = 0;
    // Waits for at least one byte: Ok with the count; Timeout with 0; Disconnected when the peer closed or
    // reset the connection.
    virtual base::IoResult Receive(std::span<std::uint8_t> buffer, base::Deadline deadline) = 0;
};

struct TcpConnectResult {
    std::unique_ptr<TcpConnection> Connection; //!< null when the connection failed
    // OsError with the nearest <cerrno> value (ECONNREFUSED, ETIMEDOUT, ENOENT for a name that does not
    // resolve, ETIMEDOUT too when the name service did not answer in time); Ok with a connection.
    base::IoResult Result;
    std::string Reason; //!< why, in words, when it failed: "connection refused", the resolver's message
};

// Connects to host:port (a name, an IPv4 address or an IPv6 one), trying each address the name resolves to
// until the deadline; the name's resolution counts against the same deadline. The connection sends at once (no Nagle delay) and is kept alive by the system, so a
// server that vanished is noticed. Defined by each backend.
TcpConnectResult ConnectTcp(const std::string& host, std::uint16_t port, base::Deadline deadline);

} // namespace platform
