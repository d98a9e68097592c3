// Name resolution with a deadline, for the POSIX TCP connection. getaddrinfo has no time-out of its own: a
// dead name server holds it for resolv.conf's timeout × attempts (and more with several servers), far past
// what a check may wait. The lookup runs on a thread of its own; the caller waits only until the deadline.
#pragma once

#include "base/Deadline.h"
#include "platform/NameResolution.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <netdb.h>
#include <string>

namespace platform::posix {

// A blocking lookup with getaddrinfo's contract (the system's by default; tests hand one that stalls).
using NameLookup = std::function<int(const std::string& host, const std::string& service,
                                     const addrinfo& hints, addrinfo** found)>;
int SystemNameLookup(const std::string& host, const std::string& service, const addrinfo& hints,
                     addrinfo** found);

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

using NameResolution = platform::NameResolution<AddressList>;

// Resolves host:port for a TCP connection, giving up at the deadline. A lookup given up on finishes on its
// thread and frees what it found; nothing waits for it.
NameResolution ResolveWithin(const std::string& host, std::uint16_t port, base::Deadline deadline,
                             const NameLookup& lookup = SystemNameLookup);

} // namespace platform::posix
