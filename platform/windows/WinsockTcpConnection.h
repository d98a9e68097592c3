// Name resolution with a deadline, for the Winsock TCP connection. getaddrinfo has no time-out of its own: a
// dead name server holds it for as long as the system's resolver keeps retrying, far past what a check may
// wait. The lookup runs on a thread of its own; the caller waits only until the deadline.
#pragma once

#include "base/Deadline.h"
#include "platform/NameResolution.h"

// winsock2.h first: ws2tcpip.h builds on it.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::windows {

// The name service as getaddrinfo and freeaddrinfo offer it (the system's by default; tests hand a lookup
// that stalls and a free that counts). Lookup answers 0 or a Winsock code (WSAHOST_NOT_FOUND, ...); what it
// finds is handed to Free, once, by whoever holds it last.
struct NameService {
    std::function<int(const std::string& host, const std::string& service, const addrinfo& hints,
                      addrinfo** found)>
        Lookup;
    std::function<void(addrinfo* list)> Free;
};
NameService SystemNameService();

using AddressList = std::unique_ptr<addrinfo, std::function<void(addrinfo*)>>;

// Error is ENOENT for any name the system could not resolve; the reason says why in the POSIX host's words.
using NameResolution = platform::NameResolution<AddressList>;

// Resolves host:port for a TCP connection, giving up at the deadline. A lookup given up on finishes on its
// thread and frees what it found; nothing waits for it. Winsock must have been started.
NameResolution ResolveWithin(const std::string& host, std::uint16_t port, base::Deadline deadline,
                             const NameService& service = SystemNameService());

} // namespace platform::windows
