#include "platform/posix/HidSocketTransport.h"

#include "base/posix/Wait.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace platform::posix {
namespace {

using base::Deadline;
using base::IoResult;
using base::posix::UniqueFd;

constexpr std::size_t HelloHeaderBytes = 4;
// Room for the largest descriptor the kernel would accept; a longer hello is cut and parsed as far as it
// goes.
constexpr std::size_t MaxHelloBytes = HelloHeaderBytes + 4096;

// A connection whose hello has not come yet; Result says why there is none when it failed at once.
struct Dialled {
    UniqueFd Fd;
    IoResult Result;
};

Dialled Dial(const std::string& path) {
    Dialled d;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        d.Result = IoResult::Failed(ENAMETOOLONG);
        return d;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Non-blocking so a device that stopped accepting cannot hold the search up.
    d.Fd = UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!d.Fd.Valid()) {
        d.Result = IoResult::Failed(errno);
        return d;
    }
    int rc;
    do {
        rc = ::connect(d.Fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        d.Result = IoResult::Failed(errno);
        d.Fd.Reset();
    }
    return d;
}

// Reads the hello waiting on a connection (or waits for it until the time is up).
IoResult TakeHello(int fd, std::chrono::milliseconds wait, HidHello& hello) {
    std::vector<std::uint8_t> message(MaxHelloBytes);
    const IoResult read = ReadOneReport(fd, message, wait);
    if (!read.Ok())
        return read;
    auto parsed = ParseHidHello(std::span(message).first(read.Count));
    if (!parsed)
        return IoResult::Failed(EPROTO);
    hello = std::move(*parsed);
    return IoResult::Done();
}

// Throws away input reports that came on a connection before it was put to use.
void DiscardQueued(int fd) {
    std::uint8_t scratch[256];
    while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
}

HidListingProblem ProblemWith(const std::string& path, int error, bool wholeFolder = false) {
    return {path, error, wholeFolder, error == EACCES || error == EPERM ? NodeAccessOf(path) : std::nullopt};
}

int ErrorOf(const IoResult& result) {
    if (result.Error != 0)
        return result.Error;
    switch (result.Status) {
    case base::IoStatus::Timeout:
        return ETIMEDOUT;
    case base::IoStatus::Disconnected:
        return ECONNRESET;
    default:
        return EIO;
    }
}

struct SocketEntry {
    std::string Path;
    SocketIdentity Identity;
};

// The sockets in `dir`, in byte order of their names; why there are none goes to `problems`.
std::vector<SocketEntry> SocketsIn(const std::string& dir, std::vector<HidListingProblem>& problems) {
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    } else {
        problems.push_back(ProblemWith(dir, errno, true));
    }
    // std::string compares like memcmp: byte order of the names.
    std::sort(names.begin(), names.end());
    std::vector<SocketEntry> sockets;
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            sockets.push_back(
                {path, {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}});
    }
    return sockets;
}

// Every socket of a listing dialled at once, their hellos taken as they come against one deadline, and the
// devices that greeted handed out in the order of the listing.
class HelloRound {
  public:
    struct Greeted {
        std::string Path;
        UniqueFd Fd;
        HidHello Hello;
        SocketIdentity Identity;
    };

    HelloRound(std::vector<SocketEntry> sockets, Deadline deadline, std::vector<HidListingProblem>& problems)
        : HelloDeadline(deadline), Problems(problems) {
        Slots.reserve(sockets.size());
        for (SocketEntry& socket : sockets) {
            Dialled d = Dial(socket.Path);
            Slot slot{std::move(socket), std::move(d.Fd), State::Waiting, {}};
            if (!d.Result.Ok())
                Drop(slot, d.Result.Error);
            Slots.push_back(std::move(slot));
        }
    }

    // The next device in listing order that greeted, once every socket before it has greeted or been given
    // up on; none when the listing is done or a stop was asked for.
    std::optional<Greeted> Next(const StopQuery& stopRequested) {
        for (;;) {
            while (NextSlot < Slots.size() && Slots[NextSlot].Stage == State::Dropped)
                ++NextSlot;
            if (NextSlot == Slots.size() || (stopRequested && stopRequested()))
                return std::nullopt;
            Slot& slot = Slots[NextSlot];
            if (slot.Stage == State::Greeted) {
                ++NextSlot;
                return Greeted{slot.Socket.Path, std::move(slot.Fd), std::move(slot.Hello),
                               slot.Socket.Identity};
            }
            Wait(static_cast<bool>(stopRequested));
        }
    }

  private:
    enum class State : std::uint8_t { Waiting, Greeted, Dropped };
    struct Slot {
        SocketEntry Socket;
        UniqueFd Fd;
        State Stage;
        HidHello Hello;
    };

    void Drop(Slot& slot, int error) {
        slot.Fd.Reset();
        slot.Stage = State::Dropped;
        Problems.push_back(ProblemWith(slot.Socket.Path, error));
    }

    // One wait for any hello still to come: until the deadline, or one slice when a stop may come. Past the
    // deadline, what has come is taken without waiting and the rest are given up.
    void Wait(bool stoppable) {
        const bool last = HelloDeadline.Passed();
        const Deadline until = last ? Deadline::After(std::chrono::nanoseconds(0))
                               : stoppable
                                   ? HelloDeadline.Earliest(Deadline::After(HidSocketTransport::StopSlice))
                                   : HelloDeadline;
        std::vector<pollfd> fds;
        std::vector<Slot*> waiting;
        for (Slot& slot : Slots) {
            if (slot.Stage == State::Waiting) {
                fds.push_back({slot.Fd.Get(), POLLIN, 0});
                waiting.push_back(&slot);
            }
        }
        const IoResult waited = base::posix::WaitForAny(fds, until);
        for (std::size_t k = 0; k < fds.size(); ++k) {
            Slot& slot = *waiting[k];
            if (!waited.Ok() || fds[k].revents == 0) {
                if (last || waited.Status == base::IoStatus::OsError)
                    Drop(slot, waited.Status == base::IoStatus::OsError ? waited.Error : ETIMEDOUT);
                continue;
            }
            if (const IoResult said = TakeHello(slot.Fd.Get(), std::chrono::milliseconds(0), slot.Hello);
                said.Ok())
                slot.Stage = State::Greeted;
            else
                Drop(slot, ErrorOf(said));
        }
    }

    Deadline HelloDeadline;
    std::vector<HidListingProblem>& Problems;
    std::vector<Slot> Slots;
    std::size_t NextSlot = 0;
};

int BindLockName(const SocketIdentity& identity, UniqueFd& held) {
    const std::string name = DeviceLockName(identity);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name: a NUL byte first, and exactly the name's bytes after it (no terminator counts).
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return errno;
    // Bound and never listened on: nobody can connect to it, it only holds the name.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return errno == EADDRINUSE ? EBUSY : errno;
    held = std::move(fd);
    return 0;
}

} // namespace

std::string DeviceLockName(const SocketIdentity& identity) {
    return "pelkan-hid-" + std::to_string(identity.Device) + "-" + std::to_string(identity.Inode);
}

std::optional<HidHello> ParseHidHello(std::span<const std::uint8_t> message) {
    if (message.size() < HelloHeaderBytes)
        return std::nullopt;
    HidHello hello;
    hello.VendorId = static_cast<std::uint16_t>(message[0] | (message[1] << 8));
    hello.ProductId = static_cast<std::uint16_t>(message[2] | (message[3] << 8));
    hello.Descriptor.assign(message.begin() + HelloHeaderBytes, message.end());
    return hello;
}

HidSocketTransport::HidSocketTransport(std::string dir, std::chrono::milliseconds helloTimeout)
    : Dir(std::move(dir)), HelloTimeout(helloTimeout) {}

void HidSocketTransport::VisitDevices(const std::function<bool(const HidDeviceInfo&)>& visit,
                                      const StopQuery& stopRequested) {
    Greeted.clear();
    const Deadline deadline = Deadline::After(HelloTimeout);
    std::vector<HidListingProblem> unreported;
    HelloRound round(SocketsIn(Dir, unreported), deadline, unreported);
    while (auto device = round.Next(stopRequested)) {
        const HidDeviceInfo info{device->Path, device->Hello.VendorId, device->Hello.ProductId};
        Greeted.insert_or_assign(device->Path,
                                 Greeting{std::move(device->Fd), std::move(device->Hello), device->Identity});
        if (!visit(info))
            return;
    }
}

std::vector<HidDeviceInfo> HidSocketTransport::Enumerate() {
    Greeted.clear();
    Problems.clear();
    const Deadline deadline = Deadline::After(HelloTimeout);
    HelloRound round(SocketsIn(Dir, Problems), deadline, Problems);
    std::vector<HidDeviceInfo> devices;
    while (auto device = round.Next({})) {
        devices.push_back({device->Path, device->Hello.VendorId, device->Hello.ProductId});
        Greeted.insert_or_assign(device->Path,
                                 Greeting{std::move(device->Fd), std::move(device->Hello), device->Identity});
    }
    return devices;
}

HidOpenResult HidSocketTransport::Open(const std::string& path) {
    // The connection made by the search, when there is one: its hello is in already. The search is over, so
    // its other connections go.
    auto greeted = Greeted.extract(path);
    Greeted.clear();

    SocketIdentity identity;
    if (!greeted.empty()) {
        identity = greeted.mapped().Identity;
    } else {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            const int error = errno;
            return HidOpenResult::Failed(IoResult::Failed(error),
                                         error == EACCES ? NodeAccessOf(path) : std::nullopt);
        }
        if (!S_ISSOCK(info.st_mode))
            return HidOpenResult::Failed(IoResult::Failed(ENOTSOCK));
        identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    }

    // A device another tester holds is not used, and neither is one that cannot be locked at all.
    UniqueFd lock;
    if (const int error = BindLockName(identity, lock); error != 0)
        return HidOpenResult::NotLocked(error);

    UniqueFd fd;
    HidHello hello;
    if (!greeted.empty()) {
        fd = std::move(greeted.mapped().Fd);
        hello = std::move(greeted.mapped().Hello);
        DiscardQueued(fd.Get());
    } else {
        Dialled d = Dial(path);
        if (!d.Result.Ok()) {
            const int error = d.Result.Error;
            return HidOpenResult::Failed(d.Result, error == EACCES || error == EPERM ? NodeAccessOf(path)
                                                                                     : std::nullopt);
        }
        fd = std::move(d.Fd);
        if (const IoResult said = TakeHello(fd.Get(), HelloTimeout, hello); !said.Ok())
            return HidOpenResult::Failed(said);
    }
    return HidOpenResult::Opened(std::make_unique<FdHidDevice>(std::move(fd), FdHidDevice::Kind::Socket,
                                                               hello.VendorId, hello.ProductId,
                                                               hello.Descriptor, std::move(lock)));
}

} // namespace platform::posix
