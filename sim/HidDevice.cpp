/*
 * Simulates one HID device behind a local sequenced-packet socket. Service drives it: incoming
 * messages go to TakeOutputReport along with the model and the queue, then new clients are
 * accepted, replies that are due are broadcast, and last of all the unplug plan is checked. A
 * valid Listener stands for a plugged-in device; without one, Service only waits for the replug
 * time. CollectPollFds has to run before each Service call, because the slice is matched to
 * Connections by position.
 */
#include "sim/HidDevice.h"

#include "proto/Frame.h"
#include "sim/VirtualHid.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

HidDevice::HidDevice(std::string socketPath, std::string name, const SimOptions& options, const Log& log)
    : SocketPath(std::move(socketPath)), Name(std::move(name)), Options(options), Trace(log),
      Model(options.model), Plan(options.unplugAfter, options.replugAfterMs) {
    const std::vector<std::uint8_t> descriptor =
        BuildReportDescriptor(options.inputReportBytes, proto::RequestFrameBytes);
    Hello = BuildHello(proto::InterfaceVendorId, options.productId, descriptor);
}

HidDevice::~HidDevice() {
    if (Listener.Valid())
        ::unlink(SocketPath.c_str());
}

bool HidDevice::Listen(std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has to hold the terminating NUL too: with the 108 bytes of Linux, a path of 107
    // characters fits and one of 108 is refused.
    if (SocketPath.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + SocketPath;
        return false;
    }
    std::memcpy(address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
    base::posix::UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::unlink(SocketPath.c_str());
    // bind fails with EADDRINUSE if the path already exists, hence the unlink before it.
    if (!listener.Valid() ||
        ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 16) != 0) {
        error = "cannot listen on " + SocketPath + ": " + std::strerror(errno);
        return false;
    }
    Listener = std::move(listener);
    Trace.Event(Name, "listening on " + SocketPath);
    return true;
}

void HidDevice::Unplug(Clock::time_point now) {
    Trace.Event(Name, "unplugged");
    Connections.clear();
    Listener.Reset();
    ::unlink(SocketPath.c_str());
    Queue.Clear();
    Plan.Left(now);
}

void HidDevice::CollectPollFds(std::vector<pollfd>& fds) {
    if (!Listener.Valid())
        return;
    fds.push_back({Listener.Get(), POLLIN, 0});
    for (const base::posix::UniqueFd& connection : Connections)
        fds.push_back({connection.Get(), POLLIN, 0});
}

std::optional<Clock::time_point> HidDevice::NextDeadline() const {
    if (!Listener.Valid())
        return Plan.replugAt;
    if (const auto leave = Plan.LeaveDeadline(Queue.Empty()))
        return leave;
    return Queue.NextDue();
}

void HidDevice::Accept() {
    // Takes every waiting client in one go. EINTR and ECONNABORTED concern a single attempt; any
    // other error, EAGAIN included, ends the round.
    for (;;) {
        base::posix::UniqueFd connection(
            ::accept4(Listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!connection.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The hello goes out before the connection joins the list, so a client gets it ahead of
        // any report. A client that cannot be sent all of it is not added.
        if (::send(connection.Get(), Hello.data(), Hello.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(Hello.size()))
            continue;
        Trace.Event(Name, "connected");
        Connections.push_back(std::move(connection));
    }
}

bool HidDevice::TakeMessage(int fd, Clock::time_point now) {
    std::uint8_t buffer[4096];
    for (;;) {
        // Sequenced packets keep their boundaries, so each recv yields at most one message. A
        // result of 0 is taken as the peer having closed.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        TakeOutputReport(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), Name, Trace,
                         Model, Queue, Plan, now);
    }
}

void HidDevice::Broadcast(const std::vector<std::uint8_t>& reply) {
    const std::vector<std::uint8_t> report = InputReport(reply, Options.inputReportBytes);
    Trace.Frame(Name, "->", report);
    for (const base::posix::UniqueFd& connection : Connections) {
        // A handle nobody reads from loses reports, as a full hidraw queue does; it must not stall the
        // others.
        ::send(connection.Get(), report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

void HidDevice::Service(std::span<const pollfd> fds, Clock::time_point now) {
    if (!Listener.Valid()) {
        if (Plan.ReplugDue(now)) {
            Model = DeviceModel(Options.model);
            std::string error;
            if (!Listen(error))
                Trace.Event(Name, "replug failed: " + error);
        }
        return;
    }
    // The slice matches the connections as they were when it was collected.
    std::vector<bool> gone(Connections.size(), false);
    for (std::size_t k = 1; k < fds.size() && k - 1 < Connections.size(); ++k) {
        const short events = fds[k].revents;
        // POLLIN is tested first because a peer that wrote and then closed can raise it together
        // with POLLHUP; its last messages are still read before the connection goes.
        if (events & POLLIN)
            gone[k - 1] = !TakeMessage(fds[k].fd, now);
        else if (events & (POLLHUP | POLLERR | POLLNVAL))
            gone[k - 1] = true;
    }
    // Erasing from the back keeps the lower indices in step with gone: with 0 and 2 gone, erasing
    // 2 leaves 0 where it was.
    for (std::size_t k = gone.size(); k-- > 0;) {
        if (gone[k]) {
            Trace.Event(Name, "disconnected");
            Connections.erase(Connections.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    // Comes after the loops above, as new connections have neither an entry in fds nor a flag in
    // gone.
    if (!fds.empty() && (fds[0].revents & POLLIN))
        Accept();

    for (const Burst& burst : Queue.TakeDue(now))
        Broadcast(burst.bytes);
    if (const auto leave = Plan.LeaveTime(Queue.Empty(), now); leave && now >= *leave)
        Unplug(now);
}

} // namespace sim
