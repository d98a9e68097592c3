/*
 * Plays the device end of a Unix socket, so that tests can exercise HID code without hardware. A
 * background thread sits in one poll loop over a wake pipe, the listener and the open connections;
 * it greets newcomers, records what they send and passes on the test's replies. The test reads the
 * record and the connection count under a lock, and ends the loop by writing to the pipe and
 * joining the thread. A second, threadless kind of socket only listens, for clients that must cope
 * with silence.
 */
#include "platform/HidFakeDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

Bytes InterfaceDescriptor(std::uint8_t inputBytes, std::uint8_t outputBytes) {
    // The Report Size of 8 bits (75 08) carries over from the input to the output item, so both
    // Report Counts (95) are lengths in bytes.
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1,        0x01, 0x75, 0x08, 0x95, inputBytes,
            0x09, 0x02, 0x81, 0x02, 0x95, outputBytes, 0x09, 0x03, 0x91, 0x02, 0xC0};
}

Bytes Hello(std::uint16_t vendorId, std::uint16_t productId, const Bytes& descriptor) {
    // Sized once and filled in place (growing a four-byte vector trips a false warning in GCC 12 at -O2).
    Bytes hello(4 + descriptor.size());
    // Both IDs go low byte first: vendor 0x1808 becomes 08 18.
    hello[0] = static_cast<std::uint8_t>(vendorId);
    hello[1] = static_cast<std::uint8_t>(vendorId >> 8);
    hello[2] = static_cast<std::uint8_t>(productId);
    hello[3] = static_cast<std::uint8_t>(productId >> 8);
    std::copy(descriptor.begin(), descriptor.end(), hello.begin() + 4);
    return hello;
}

FakeHidSocketDevice::FakeHidSocketDevice(std::string path, Bytes hello, Responder responder)
    : SocketPath(std::move(path)), HelloMessage(std::move(hello)), Respond(std::move(responder)) {
    Listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath.c_str(), sizeof(address.sun_path) - 1);
    if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(Listener, 8) != 0)
        throw std::runtime_error("fake device socket: " + std::string(std::strerror(errno)));
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    WakeRead = wake[0];
    WakeWrite = wake[1];
    // Started last, because the thread uses the listener and the pipe from its first poll.
    Server = std::thread([this] { Serve(); });
}

FakeHidSocketDevice::~FakeHidSocketDevice() {
    // Joins the thread before the pipe it polls is closed.
    Unplug();
    ::close(WakeRead);
    ::close(WakeWrite);
}

void FakeHidSocketDevice::Unplug() {
    // A second call, such as the destructor's after a test's own, finds the thread already joined
    // and does nothing.
    if (!Server.joinable())
        return;
    const char stop = 1;
    (void)!::write(WakeWrite, &stop, 1);
    Server.join();
    ::unlink(SocketPath.c_str());
}

std::vector<Bytes> FakeHidSocketDevice::Received() const {
    std::lock_guard guard(Lock);
    return ReceivedReports;
}

int FakeHidSocketDevice::Connections() const {
    std::lock_guard guard(Lock);
    return AcceptedCount;
}

void FakeHidSocketDevice::Serve() {
    std::vector<int> connections;
    for (;;) {
        // Rebuilt each round: entry 0 is the wake pipe, 1 the listener, and clients start at 2.
        std::vector<pollfd> fds = {{WakeRead, POLLIN, 0}, {Listener, POLLIN, 0}};
        for (int c : connections)
            fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        // Collects the connections that live on into the next round; one that has ended is closed
        // and left out.
        std::vector<int> open;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                ::send(c, HelloMessage.data(), HelloMessage.size(), MSG_NOSIGNAL);
                open.push_back(c);
                std::lock_guard guard(Lock);
                ++AcceptedCount;
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int c = fds[i].fd;
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                open.push_back(c);
                continue;
            }
            // A SOCK_SEQPACKET receive yields one whole message, so nothing has to be reassembled;
            // the buffer is then cut to the length received.
            Bytes message(4096);
            const ssize_t n = ::recv(c, message.data(), message.size(), 0);
            if (n <= 0) {
                ::close(c);
                continue;
            }
            message.resize(static_cast<std::size_t>(n));
            {
                // Recorded before the reply goes out, so a client that has its reply finds the
                // report in Received(). The lock ends before Respond runs, which may therefore
                // call Received() itself.
                std::lock_guard guard(Lock);
                ReceivedReports.push_back(message);
            }
            if (Respond) {
                if (auto reply = Respond(message))
                    ::send(c, reply->data(), reply->size(), MSG_NOSIGNAL);
            }
            open.push_back(c);
        }
        connections = std::move(open);
    }
    for (int c : connections)
        ::close(c);
    ::close(Listener);
    Listener = -1;
}

SilentListener::SilentListener(const std::string& path) : Fd(::socket(AF_UNIX, SOCK_SEQPACKET, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    Bound = ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(Fd, 4) == 0;
}

SilentListener::~SilentListener() {
    ::close(Fd);
}

bool SilentListener::Dialled() const {
    pollfd queued{Fd, POLLIN, 0};
    // A waiting connection makes a listening socket readable. The zero timeout returns at once,
    // and the connection stays queued.
    return ::poll(&queued, 1, 0) > 0;
}

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace testsupport
