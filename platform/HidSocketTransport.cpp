/*
 * Reaches virtual HID devices through the Unix sockets of one folder. Enumerate and Open both go
 * through Connect, which connects, waits for the hello and parses it. Enumerate keeps only the IDs
 * and lets each connection go, so Open connects afresh and reads a new hello. Open then hands the
 * descriptor to an FdHidDevice with the hello already consumed, so that the first message left to
 * read is a report.
 */
#include "platform/HidSocketTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "platform/HidFd.h"

namespace platform {
namespace {

constexpr std::size_t HelloHeaderBytes = 4;
// Room for the largest descriptor the kernel would accept; a longer hello is cut and parsed as far as it
// goes.
constexpr std::size_t MaxHelloBytes = HelloHeaderBytes + 4096;

// Outcome of one attempt. Fd and Hello count only while Result.Status is Ok, which is how Result
// stands when no step of Connect has replaced it.
struct Connection {
    HidFd Fd;
    HidHello Hello;
    HidResult Result;
};

Connection Connect(const std::string& path, std::chrono::milliseconds helloTimeout) {
    Connection c;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too, hence >=: with a sun_path of 108 bytes the longest path
    // accepted is 107.
    if (path.size() >= sizeof(address.sun_path)) {
        c.Result = {HidStatus::OsError, 0, ENAMETOOLONG};
        return c;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Non-blocking so a device that stopped accepting cannot hold the search up.
    c.Fd = HidFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!c.Fd.Valid()) {
        c.Result = {HidStatus::OsError, 0, errno};
        return c;
    }
    int rc;
    do {
        rc = ::connect(c.Fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // errno is saved before Reset, since closing a descriptor may overwrite it.
        c.Result = {HidStatus::OsError, 0, errno};
        c.Fd.Reset();
        return c;
    }

    std::vector<std::uint8_t> message(MaxHelloBytes);
    // The socket keeps message boundaries, so one read takes the hello and leaves the reports
    // behind it queued.
    const HidResult read = ReadOneReport(c.Fd.Get(), message, helloTimeout);
    if (read.Status != HidStatus::Ok) {
        c.Result = read;
        c.Fd.Reset();
        return c;
    }
    auto hello = ParseHidHello(std::span(message).first(read.Bytes));
    if (!hello) {
        c.Result = {HidStatus::OsError, 0, EPROTO};
        c.Fd.Reset();
        return c;
    }
    c.Hello = std::move(*hello);
    return c;
}

} // namespace

std::optional<HidHello> ParseHidHello(std::span<const std::uint8_t> message) {
    if (message.size() < HelloHeaderBytes)
        return std::nullopt;
    HidHello hello;
    // Low byte first: 0x34 0x12 gives 0x1234.
    hello.VendorId = static_cast<std::uint16_t>(message[0] | (message[1] << 8));
    hello.ProductId = static_cast<std::uint16_t>(message[2] | (message[3] << 8));
    // A hello of exactly four bytes is accepted and leaves the descriptor empty.
    hello.Descriptor.assign(message.begin() + HelloHeaderBytes, message.end());
    return hello;
}

HidSocketTransport::HidSocketTransport(std::string dir, std::chrono::milliseconds helloTimeout)
    : Dir(std::move(dir)), HelloTimeout(helloTimeout) {}

std::vector<HidDeviceInfo> HidSocketTransport::Enumerate() {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* dir = ::opendir(Dir.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    // std::string compares like memcmp: byte order of the names.
    std::sort(names.begin(), names.end());

    std::vector<HidDeviceInfo> devices;
    for (const auto& name : names) {
        const std::string path = Dir + "/" + name;
        struct stat info {};
        // stat follows symbolic links, so a link to a socket counts as a device; an entry gone
        // since readdir is skipped.
        if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        // Devices are tried one after another, so each silent one can delay the listing by the
        // whole HelloTimeout before it is left out.
        const Connection c = Connect(path, HelloTimeout);
        if (c.Result.Status == HidStatus::Ok)
            devices.push_back({path, c.Hello.VendorId, c.Hello.ProductId});
    }
    return devices;
}

HidOpenResult HidSocketTransport::Open(const std::string& path) {
    Connection c = Connect(path, HelloTimeout);
    if (c.Result.Status != HidStatus::Ok)
        return {nullptr, c.Result};
    return {std::make_unique<FdHidDevice>(std::move(c.Fd), FdHidDevice::Kind::Socket, c.Hello.VendorId,
                                          c.Hello.ProductId, c.Hello.Descriptor),
            {}};
}

} // namespace platform
