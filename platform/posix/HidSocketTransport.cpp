#include "platform/posix/HidSocketTransport.h"

#include "base/posix/Wait.h"

#include <algorithm>
#include <cerrno>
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

std::string LockPathOf(const std::string& socketPath) {
    const auto slash = socketPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : socketPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? socketPath : socketPath.substr(slash + 1);
    return dir + "/." + name + ".lock";
}

} // namespace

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

std::vector<std::string> HidSocketTransport::SocketPaths() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(Dir.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    // std::string compares like memcmp: byte order of the names.
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const auto& name : names) {
        const std::string path = Dir + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            paths.push_back(path);
    }
    return paths;
}

void HidSocketTransport::VisitDevices(const std::function<bool(const HidDeviceInfo&)>& visit) {
    Greeted.clear();
    const Deadline deadline = Deadline::After(HelloTimeout);
    for (const std::string& path : SocketPaths()) {
        Dialled d = Dial(path);
        if (!d.Result.Ok())
            continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline.Left());
        HidHello hello;
        if (!TakeHello(d.Fd.Get(), std::max(left, HelloGrace), hello).Ok())
            continue;
        const HidDeviceInfo info{path, hello.VendorId, hello.ProductId};
        Greeted.insert_or_assign(path, Greeting{std::move(d.Fd), std::move(hello)});
        if (!visit(info))
            return;
    }
}

std::vector<HidDeviceInfo> HidSocketTransport::Enumerate() {
    Greeted.clear();
    // Every device is dialled first and all hellos are awaited together, against one deadline: a device
    // that never says hello costs the search its bound once, however many there are.
    std::vector<std::string> paths;
    std::vector<UniqueFd> waiting;
    for (const auto& path : SocketPaths()) {
        Dialled d = Dial(path);
        if (!d.Result.Ok())
            continue;
        paths.push_back(path);
        waiting.push_back(std::move(d.Fd));
    }
    const Deadline deadline = Deadline::After(HelloTimeout);
    std::size_t left = waiting.size();
    while (left > 0) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> index;
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].Valid()) {
                fds.push_back({waiting[k].Get(), POLLIN, 0});
                index.push_back(k);
            }
        }
        if (!base::posix::WaitForAny(fds, deadline).Ok())
            break;
        for (std::size_t f = 0; f < fds.size(); ++f) {
            if (fds[f].revents == 0)
                continue;
            UniqueFd fd = std::move(waiting[index[f]]);
            --left;
            HidHello hello;
            if (TakeHello(fd.Get(), std::chrono::milliseconds(0), hello).Ok())
                Greeted.emplace(paths[index[f]], Greeting{std::move(fd), std::move(hello)});
        }
    }

    std::vector<HidDeviceInfo> devices;
    for (const auto& path : paths) {
        if (auto it = Greeted.find(path); it != Greeted.end())
            devices.push_back({path, it->second.Hello.VendorId, it->second.Hello.ProductId});
    }
    return devices;
}

HidOpenResult HidSocketTransport::Open(const std::string& path) {
    // The connection made by the search, when there is one: its hello is in already. The search is over, so
    // its other connections go.
    auto greeted = Greeted.extract(path);
    Greeted.clear();

    // A device another tester holds is not used. A folder where no lock file can be made leaves the device
    // unlocked rather than unusable.
    LockFile lock;
    if (lock.Take(LockPathOf(path)) == EBUSY)
        return {nullptr, IoResult::Failed(EBUSY)};

    UniqueFd fd;
    HidHello hello;
    if (!greeted.empty()) {
        fd = std::move(greeted.mapped().Fd);
        hello = std::move(greeted.mapped().Hello);
        DiscardQueued(fd.Get());
    } else {
        Dialled d = Dial(path);
        if (!d.Result.Ok())
            return {nullptr, d.Result};
        fd = std::move(d.Fd);
        if (const IoResult said = TakeHello(fd.Get(), HelloTimeout, hello); !said.Ok())
            return {nullptr, said};
    }
    return {std::make_unique<FdHidDevice>(std::move(fd), FdHidDevice::Kind::Socket, hello.VendorId,
                                          hello.ProductId, hello.Descriptor, std::move(lock)),
            {}};
}

} // namespace platform::posix
