#include "platform/posix/PosixSerialPort.h"

#include "base/posix/Wait.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <vector>

namespace platform::posix {
namespace {

using base::Deadline;
using base::IoResult;
using std::chrono::milliseconds;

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

IoResult PosixSerialLine::SetCommState(const LineSettings& settings) {
    termios tio{};
    if (!fd_.Valid())
        return IoResult::Failed(EBADF);
    if (::tcgetattr(fd_.Get(), &tio) != 0)
        return IoResult::Failed(errno);
    speed_t speed = BaudConstant(settings.baud);
    if (speed == 0)
        return IoResult::Failed(EINVAL);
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
        ::tcsetattr(fd_.Get(), TCSANOW, &tio) != 0)
        return IoResult::Failed(errno);
    // Modem lines. A pseudo-terminal has none and answers ENOTTY (or EINVAL): not a failure of the settings.
    int lines = 0;
    int set = (settings.dtr ? TIOCM_DTR : 0) | (settings.rts ? TIOCM_RTS : 0);
    int clear = (settings.dtr ? 0 : TIOCM_DTR) | (settings.rts ? 0 : TIOCM_RTS);
    for (auto [request, mask] : {std::pair{TIOCMBIS, set}, std::pair{TIOCMBIC, clear}}) {
        if (mask == 0)
            continue;
        lines = mask;
        if (::ioctl(fd_.Get(), request, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
            return IoResult::Failed(errno);
    }
    return IoResult::Done();
}

IoResult PosixSerialLine::SetCommTimeouts(const CommTimeouts& timeouts) {
    if (!fd_.Valid())
        return IoResult::Failed(EBADF);
    timeouts_ = timeouts;
    return IoResult::Done();
}

IoResult PosixSerialLine::AwaitReady(short events, Deadline deadline) {
    const IoResult ready = base::posix::WaitFor(fd_.Get(), events, deadline);
    if (ready.Status == base::IoStatus::Disconnected)
        hungUp_ = true;
    return ready;
}

IoResult PosixSerialLine::Read(std::span<std::uint8_t> buffer) {
    if (!fd_.Valid())
        return IoResult::Failed(EBADF);
    if (hungUp_)
        return IoResult::Gone();
    const CommTimeouts& t = timeouts_;
    const bool drain = t.ReadIntervalTimeout == MaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                       t.ReadTotalTimeoutConstant == 0;
    Deadline total = Deadline::Never();
    const std::uint64_t totalMs =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * buffer.size() + t.ReadTotalTimeoutConstant;
    if (!drain && totalMs > 0)
        total = Deadline::After(milliseconds(totalMs));
    const bool useInterval = !drain && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MaxDword;
    std::optional<Deadline::TimePoint> lastByte;
    // Each read takes all that is there, so the next bytes are not there yet: wait first, then read (a drain
    // never waits). Saves the system call of a read that would only say "not yet".
    const bool waitFirst = !drain;

    std::size_t count = 0;
    while (count < buffer.size()) {
        if (waitFirst) {
            Deadline deadline = total;
            if (useInterval && lastByte)
                deadline = deadline.Earliest(Deadline::At(*lastByte + milliseconds(t.ReadIntervalTimeout)));
            if (const IoResult ready = AwaitReady(POLLIN, deadline); !ready.Ok())
                return {ready.Status, count, ready.Error};
        }
        ssize_t n = ::read(fd_.Get(), buffer.data() + count, buffer.size() - count);
        if (n > 0) {
            count += static_cast<std::size_t>(n);
            lastByte = base::MonotonicClock::now();
            continue;
        }
        if (n == 0 || (n < 0 && errno == EIO)) {
            // The adapter was unplugged (or the far side of a pseudo-terminal closed).
            hungUp_ = true;
            return IoResult::Gone(count);
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return IoResult::Failed(errno, count);
        if (drain)
            return IoResult::TimedOut(count);
    }
    return IoResult::Done(count);
}

IoResult PosixSerialLine::Write(std::span<const std::uint8_t> bytes) {
    if (!fd_.Valid())
        return IoResult::Failed(EBADF);
    if (hungUp_)
        return IoResult::Gone();
    const std::uint64_t totalMs = std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * bytes.size() +
                                  timeouts_.WriteTotalTimeoutConstant;
    const Deadline deadline = totalMs > 0 ? Deadline::After(milliseconds(totalMs)) : Deadline::Never();
    std::size_t count = 0;
    while (count < bytes.size()) {
        ssize_t n = ::write(fd_.Get(), bytes.data() + count, bytes.size() - count);
        if (n > 0) {
            count += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            hungUp_ = true;
            return IoResult::Gone(count);
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return IoResult::Failed(errno, count);
        if (const IoResult ready = AwaitReady(POLLOUT, deadline); !ready.Ok())
            return {ready.Status, count, ready.Error};
    }
    return IoResult::Done(count);
}

void PosixSerialLine::DiscardInput() {
    if (fd_.Valid() && !hungUp_)
        ::tcflush(fd_.Get(), TCIFLUSH);
}

PosixSerialLine::PosixSerialLine(base::posix::UniqueFd fd, bool releaseExclusive)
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

IoResult PosixSerialLine::Close() {
    if (!fd_.Valid())
        return IoResult::Failed(EBADF);
    ReleaseExclusive();
    return fd_.Reset() == 0 ? IoResult::Done() : IoResult::Failed(errno);
}

SerialOpenResult PosixSerialOpener::Open(const std::string& path) {
    // Only a character device can be a terminal. Anything else is refused before it is opened: opening a
    // FIFO would wake its writer, and a read-only file would be reported as a permission problem.
    struct stat node {};
    if (::stat(path.c_str(), &node) == 0 && !S_ISCHR(node.st_mode))
        return {nullptr, IoResult::Failed(ENOTTY), std::nullopt};
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        const bool refused = error == EACCES || error == EPERM;
        return {nullptr, IoResult::Failed(error), refused ? AccessOf(path) : std::nullopt};
    }
    if (!::isatty(fd.Get()))
        return {nullptr, IoResult::Failed(ENOTTY), std::nullopt};
    // TIOCEXCL keeps other openers out (root excepted); flock also covers root and well-behaved programs.
    // Only a mode this open set is released later: root may get in while another program holds the
    // terminal exclusively, and clearing that program's mode would let everyone in.
    int alreadyExclusive = 0;
    const bool weSetIt = ::ioctl(fd.Get(), TIOCGEXCL, &alreadyExclusive) != 0 || alreadyExclusive == 0;
    if (::ioctl(fd.Get(), TIOCEXCL) != 0 && errno != ENOTTY)
        return {nullptr, IoResult::Failed(errno), std::nullopt};
    auto line = std::make_unique<PosixSerialLine>(std::move(fd), weSetIt);
    if (::flock(line->Fd(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        return {nullptr, IoResult::Failed(error),
                std::nullopt}; // the line's destructor releases the mode it set
    }
    return {std::move(line), IoResult::Done(), std::nullopt};
}

PosixSerialOpener& DefaultSerialOpener() {
    static PosixSerialOpener opener;
    return opener;
}

} // namespace platform::posix

namespace platform {

std::string DefaultComPortPath(int n) {
    return "/dev/ttyS" + std::to_string(n - 1);
}

void ReleaseExclusiveModes() {
    for (const std::atomic<int>& slot : posix::ExclusiveHeld) {
        if (const int held = slot.load(); held != 0)
            ::ioctl(held - 1, TIOCNXCL);
    }
}

} // namespace platform
