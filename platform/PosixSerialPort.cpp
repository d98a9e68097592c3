#include "platform/PosixSerialPort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits for the events or the deadline (none: wait without limit). Returns revents, 0 on time-out, -1 on
// error.
int WaitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                return 0;
            timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
            timeoutPtr = &timeout;
        }
        pollfd pfd{fd, events, 0};
        int ready = ::ppoll(&pfd, 1, timeoutPtr, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        return pfd.revents;
    }
}

// Terminals this process holds in exclusive mode, each as its descriptor + 1 (0: a free slot), so that a
// quick exit can release them (ReleaseExclusiveModes). Lock-free, so a signal handler may read it; a line
// beyond the slots is still released by its own close, only not by a quick exit.
std::array<std::atomic<int>, 8> ExclusiveHeld{};

void NoteExclusive(int fd) {
    for (std::atomic<int>& slot : ExclusiveHeld) {
        int free = 0;
        if (slot.compare_exchange_strong(free, fd + 1))
            return;
    }
}

void ForgetExclusive(int fd) {
    for (std::atomic<int>& slot : ExclusiveHeld) {
        int held = fd + 1;
        if (slot.compare_exchange_strong(held, 0))
            return;
    }
}

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> room(4096);
    if (::getpwuid_r(uid, &entry, room.data(), room.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::vector<char> room(4096);
    if (::getgrgid_r(gid, &entry, room.data(), room.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::optional<NodeAccess> AccessOf(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0)
        return std::nullopt;
    return NodeAccess{UserName(node.st_uid), GroupName(node.st_gid), node.st_mode & 07777u};
}

std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

} // namespace

unsigned BaudConstant(std::uint32_t baud) {
    struct Rate {
        std::uint32_t baud;
        speed_t constant;
    };
    static constexpr Rate Rates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& rate : Rates)
        if (rate.baud == baud)
            return rate.constant;
    return 0;
}

bool PosixSerialLine::SetCommState(const LineSettings& settings, int& error) {
    termios tio{};
    if (!fd_.Valid()) {
        error = EBADF;
        return false;
    }
    if (::tcgetattr(fd_.Get(), &tio) != 0) {
        error = errno;
        return false;
    }
    speed_t speed = BaudConstant(settings.baud);
    if (speed == 0) {
        error = EINVAL;
        return false;
    }
    /* Turn off all fancy termios tricks, give us a raw channel. */
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= Sizes[std::clamp(settings.dataBits, 5, 8) - 5];
    if (settings.parity != Parity::None) {
        tio.c_cflag |= PARENB;
        if (settings.parity == Parity::Odd || settings.parity == Parity::Mark)
            tio.c_cflag |= PARODD;
        if (settings.parity == Parity::Mark || settings.parity == Parity::Space)
            tio.c_cflag |= CMSPAR;
    }
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (settings.ctsFlow)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (settings.xonXoff)
        tio.c_iflag |= IXON | IXOFF;
    // Our own deadlines decide when a read ends; with the descriptor non-blocking, VMIN 1 makes an empty line
    // answer EAGAIN, so a read of 0 bytes can only mean a hang-up (VMIN 0 would return 0 for "no data" too).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd_.Get(), TCSANOW, &tio) != 0) {
        error = errno;
        return false;
    }
    // Modem lines. A pseudo-terminal has none and answers ENOTTY (or EINVAL): not a failure of the settings.
    int lines = 0;
    int set = (settings.dtr ? TIOCM_DTR : 0) | (settings.rts ? TIOCM_RTS : 0);
    int clear = (settings.dtr ? 0 : TIOCM_DTR) | (settings.rts ? 0 : TIOCM_RTS);
    for (auto [request, mask] : {std::pair{TIOCMBIS, set}, std::pair{TIOCMBIC, clear}}) {
        if (mask == 0)
            continue;
        lines = mask;
        if (::ioctl(fd_.Get(), request, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
            error = errno;
            return false;
        }
    }
    return true;
}

bool PosixSerialLine::SetCommTimeouts(const CommTimeouts& timeouts, int& error) {
    if (!fd_.Valid()) {
        error = EBADF;
        return false;
    }
    timeouts_ = timeouts;
    return true;
}

bool PosixSerialLine::AwaitReady(short events, std::optional<std::chrono::steady_clock::time_point> deadline,
                                 IoResult& result) {
    int revents = WaitFor(fd_.Get(), events, deadline);
    if (revents == 0) {
        result.status = IoStatus::Timeout;
        return false;
    }
    if (revents < 0) {
        result.status = IoStatus::OsError;
        result.error = errno;
        return false;
    }
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & events)) {
        hungUp_ = true;
        result.status = IoStatus::Disconnected;
        return false;
    }
    return true;
}

IoResult PosixSerialLine::Read(std::span<std::uint8_t> buffer) {
    IoResult result;
    if (!fd_.Valid()) {
        result.status = IoStatus::OsError;
        result.error = EBADF;
        return result;
    }
    if (hungUp_) {
        result.status = IoStatus::Disconnected;
        return result;
    }
    const auto start = Clock::now();
    const CommTimeouts& t = timeouts_;
    const bool drain = t.ReadIntervalTimeout == MaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                       t.ReadTotalTimeoutConstant == 0;
    std::optional<Clock::time_point> totalDeadline;
    const std::uint64_t totalMs =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * buffer.size() + t.ReadTotalTimeoutConstant;
    if (!drain && totalMs > 0)
        totalDeadline = start + milliseconds(totalMs);
    const bool useInterval = !drain && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MaxDword;
    std::optional<Clock::time_point> lastByte;
    // Each read takes all that is there, so the next bytes are not there yet: wait first, then read (a drain
    // never waits). Saves the system call of a read that would only say "not yet".
    const bool waitFirst = !drain;

    while (result.count < buffer.size()) {
        if (waitFirst) {
            std::optional<Clock::time_point> deadline = totalDeadline;
            if (useInterval && lastByte)
                deadline = Earliest(deadline, *lastByte + milliseconds(t.ReadIntervalTimeout));
            if (!AwaitReady(POLLIN, deadline, result))
                return result;
        }
        ssize_t n = ::read(fd_.Get(), buffer.data() + result.count, buffer.size() - result.count);
        if (n > 0) {
            result.count += static_cast<std::size_t>(n);
            lastByte = Clock::now();
            continue;
        }
        if (n == 0 || (n < 0 && errno == EIO)) {
            // The adapter was unplugged (or the far side of a pseudo-terminal closed).
            hungUp_ = true;
            result.status = IoStatus::Disconnected;
            return result;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            result.status = IoStatus::OsError;
            result.error = errno;
            return result;
        }
        if (drain) {
            result.status = IoStatus::Timeout;
            return result;
        }
    }
    return result;
}

IoResult PosixSerialLine::Write(std::span<const std::uint8_t> bytes) {
    IoResult result;
    if (!fd_.Valid()) {
        result.status = IoStatus::OsError;
        result.error = EBADF;
        return result;
    }
    if (hungUp_) {
        result.status = IoStatus::Disconnected;
        return result;
    }
    const std::uint64_t totalMs = std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * bytes.size() +
                                  timeouts_.WriteTotalTimeoutConstant;
    std::optional<Clock::time_point> deadline;
    if (totalMs > 0)
        deadline = Clock::now() + milliseconds(totalMs);
    while (result.count < bytes.size()) {
        ssize_t n = ::write(fd_.Get(), bytes.data() + result.count, bytes.size() - result.count);
        if (n > 0) {
            result.count += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            hungUp_ = true;
            result.status = IoStatus::Disconnected;
            return result;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result.status = IoStatus::OsError;
            result.error = errno;
            return result;
        }
        if (!AwaitReady(POLLOUT, deadline, result))
            return result;
    }
    return result;
}

void PosixSerialLine::DiscardInput() {
    if (fd_.Valid() && !hungUp_)
        ::tcflush(fd_.Get(), TCIFLUSH);
}

PosixSerialLine::PosixSerialLine(UniqueFd fd, bool releaseExclusive)
    : fd_(std::move(fd)), releaseExclusive_(releaseExclusive && fd_.Valid()) {
    if (releaseExclusive_)
        NoteExclusive(fd_.Get());
}

PosixSerialLine::~PosixSerialLine() {
    ReleaseExclusive();
}

void PosixSerialLine::ReleaseExclusive() {
    if (releaseExclusive_ && fd_.Valid()) {
        ForgetExclusive(fd_.Get());
        ::ioctl(fd_.Get(), TIOCNXCL);
    }
    releaseExclusive_ = false;
}

int PosixSerialLine::Close() {
    if (!fd_.Valid())
        return EBADF;
    ReleaseExclusive();
    return fd_.Reset() == 0 ? 0 : errno;
}

std::unique_ptr<SerialLine> PosixSerialOpener::Open(const std::string& path, OpenError& error) {
    // Only a character device can be a terminal. Anything else is refused before it is opened: opening a
    // FIFO would wake its writer, and a read-only file would be reported as a permission problem.
    struct stat node {};
    if (::stat(path.c_str(), &node) == 0 && !S_ISCHR(node.st_mode)) {
        error.error = ENOTTY;
        return nullptr;
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        error.error = errno;
        if (error.error == EACCES || error.error == EPERM)
            error.access = AccessOf(path);
        return nullptr;
    }
    if (!::isatty(fd.Get())) {
        error.error = ENOTTY;
        return nullptr;
    }
    // TIOCEXCL keeps other openers out (root excepted); flock also covers root and well-behaved programs.
    // Only a mode this open set is released later: root may get in while another program holds the
    // terminal exclusively, and clearing that program's mode would let everyone in.
    int alreadyExclusive = 0;
    const bool weSetIt = ::ioctl(fd.Get(), TIOCGEXCL, &alreadyExclusive) != 0 || alreadyExclusive == 0;
    if (::ioctl(fd.Get(), TIOCEXCL) != 0 && errno != ENOTTY) {
        error.error = errno;
        return nullptr;
    }
    auto line = std::make_unique<PosixSerialLine>(std::move(fd), weSetIt);
    if (::flock(line->Fd(), LOCK_EX | LOCK_NB) != 0) {
        error.error = (errno == EWOULDBLOCK) ? EBUSY : errno;
        return nullptr; // the line's destructor releases the mode it set
    }
    return line;
}

PosixSerialOpener& DefaultSerialOpener() {
    static PosixSerialOpener opener;
    return opener;
}

void ReleaseExclusiveModes() {
    for (const std::atomic<int>& slot : ExclusiveHeld) {
        if (const int held = slot.load(); held != 0)
            ::ioctl(held - 1, TIOCNXCL);
    }
}

} // namespace platform
