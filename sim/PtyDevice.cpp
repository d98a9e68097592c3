/*
 * Simulates the device on a serial line by way of a pseudo-terminal. Service reads the master;
 * TakeBytes cuts the stream into requests of fixed length, passes them to the model and schedules
 * the replies; bursts that come due move to Unsent, which Flush writes as far as the terminal
 * takes it. A valid Master stands for a plugged-in device: without one nothing is polled, and
 * Service only waits for the time to open a new terminal. For the unplug plan, the output is
 * finished when both Queue and Unsent are empty.
 */
#include "sim/PtyDevice.h"

#include "proto/Frame.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// A partial request older than this is line noise or the rest of a frame the tester gave up on.
constexpr auto ResyncGap = std::chrono::milliseconds(100);

struct BaudRate {
    speed_t speed;
    long bitsPerSecond;
};

constexpr BaudRate BaudRates[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

// Maps a termios speed code back to bits per second. A speed outside the table, B0 included,
// counts as 9600, so ByteTime never divides by zero.
long BitsPerSecond(speed_t speed) {
    for (const BaudRate& rate : BaudRates)
        if (rate.speed == speed)
            return rate.bitsPerSecond;
    return 9600;
}

} // namespace

PtyDevice::PtyDevice(const SimOptions& options, const Log& log, std::string linkPath)
    : Options(options), Trace(log), LinkPath(std::move(linkPath)), Model(options.model),
      Plan(options.unplugAfter, options.replugAfterMs) {}

PtyDevice::~PtyDevice() {
    if (!LinkPath.empty())
        ::unlink(LinkPath.c_str());
}

bool PtyDevice::Open(std::string& error) {
    base::posix::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (::ptsname_r(master.Get(), name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    base::posix::UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.Valid()) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        return false;
    }
    // Raw from the start: with the default echo the slave would send our own replies back as requests.
    termios tio{};
    if (::tcgetattr(slave.Get(), &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B19200);
        ::tcsetattr(slave.Get(), TCSANOW, &tio);
    }
    if (!LinkPath.empty()) {
        ::unlink(LinkPath.c_str());
        // symlink fails if the name already exists, so a link left there is removed first.
        if (::symlink(name, LinkPath.c_str()) != 0) {
            error = "cannot link " + LinkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    // Master is set only here, past the steps that can fail, so a valid Master means that the
    // terminal and its link are ready.
    Master = std::move(master);
    Slave = std::move(slave);
    SlaveName = name;
    Trace.Event("pty", "open " + SlaveName);
    return true;
}

void PtyDevice::Unplug(Clock::time_point now) {
    Trace.Event("pty", "unplugged");
    Master.Reset();
    Slave.Reset();
    if (!LinkPath.empty())
        ::unlink(LinkPath.c_str());
    Queue.Clear();
    Pending.clear();
    Unsent.clear();
    Plan.Left(now);
}

// POLLOUT is asked for only while Unsent holds bytes; a terminal with room would otherwise be
// ready at once, every time, and the loop would spin.
void PtyDevice::CollectPollFds(std::vector<pollfd>& fds) {
    if (Master.Valid())
        fds.push_back({Master.Get(), static_cast<short>(POLLIN | (Unsent.empty() ? 0 : POLLOUT)), 0});
}

std::optional<Clock::time_point> PtyDevice::NextDeadline() const {
    if (!Master.Valid())
        return Plan.replugAt;
    if (const auto leave = Plan.LeaveDeadline(Queue.Empty() && Unsent.empty()))
        return leave;
    return Queue.NextDue();
}

std::chrono::microseconds PtyDevice::ByteTime() const {
    // Termios requests on the master act on the slave, so this is the rate the tester set.
    termios tio{};
    long bps = 9600;
    if (::tcgetattr(Master.Get(), &tio) == 0)
        bps = BitsPerSecond(::cfgetospeed(&tio));
    // Ten bits on the line per byte: start, eight data, stop. In whole microseconds, 9600 baud
    // gives 10,000,000 / 9600 = 1041 and 38400 baud gives 260.
    return std::chrono::microseconds(10'000'000 / bps);
}

void PtyDevice::TakeBytes(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    // LastByte is compared before it moves on. Chunks 40 ms apart join into one request, while
    // after 150 ms of silence the earlier part is thrown away and the new bytes start a request of
    // their own.
    if (!Pending.empty() && now - LastByte > ResyncGap) {
        Trace.Event("pty", "dropped a partial request after an idle gap");
        Pending.clear();
    }
    LastByte = now;
    for (std::uint8_t byte : bytes) {
        Pending.push_back(byte);
        // One read may bring part of a request, a whole one or several, so the framing goes byte
        // by byte and an unfinished rest stays in Pending for the next call.
        if (Pending.size() < proto::RequestFrameBytes)
            continue;
        Trace.Frame("pty", "<-", Pending);
        if (Plan.Answers()) {
            const std::vector<ReplyAction> actions = Model.Handle(Pending, Link::Rs232);
            Queue.Schedule(actions, now, ByteTime());
            Plan.CountRequest();
        }
        Pending.clear();
    }
}

void PtyDevice::Flush() {
    while (!Unsent.empty()) {
        const ssize_t wrote = ::write(Master.Get(), Unsent.data(), Unsent.size());
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: the tester is not reading; keep the rest for POLLOUT
        }
        Unsent.erase(Unsent.begin(), Unsent.begin() + wrote);
    }
}

void PtyDevice::Service(std::span<const pollfd> fds, Clock::time_point now) {
    if (!Master.Valid()) {
        if (Plan.ReplugDue(now)) {
            std::string error;
            Model = DeviceModel(Options.model);
            if (!Open(error))
                Trace.Event("pty", "replug failed: " + error);
        }
        return;
    }
    if (!fds.empty() && (fds[0].revents & POLLIN)) {
        std::uint8_t buffer[512];
        for (;;) {
            const ssize_t got = ::read(Master.Get(), buffer, sizeof buffer);
            if (got > 0) {
                TakeBytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), now);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
    }
    // Comes after the reads so that a reply scheduled just now without delay can go out in the
    // same pass.
    for (Burst& burst : Queue.TakeDue(now)) {
        Trace.Frame("pty", burst.frameStart ? "->" : "..", burst.bytes);
        Unsent.insert(Unsent.end(), burst.bytes.begin(), burst.bytes.end());
    }
    Flush();
    if (const auto leave = Plan.LeaveTime(Queue.Empty() && Unsent.empty(), now); leave && now >= *leave)
        Unplug(now);
}

} // namespace sim
