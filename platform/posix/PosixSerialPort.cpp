#include "platform/posix/PosixSerialPort.h"

#include "base/posix/Wait.h"
#include "platform/posix/NodeAccess.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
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

// Lines this process holds, as a quick exit (ReleaseExclusiveModes) must see them: it may run in a signal
// handler, or on another thread while the lines are in use, so the table is lock-free. A slot is claimed by
// setting Fd to -1, filled, and published by storing the descriptor + 1; only Changed moves after that. A
// line beyond the slots is still put right by its own close, only not by a quick exit.
struct HeldLine {
    std::atomic<int> Fd{0}; //!< descriptor + 1; 0: a free slot; -1: being filled
    std::atomic<bool> Changed{false};
    bool ReleaseExclusive = false;
    bool PutBack = false; //!< Prior holds what to put back
    PosixPriorSettings Prior;
};
std::array<HeldLine, 8> Held{};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

int NoteHeld(int fd, bool releaseExclusive, const PosixPriorSettings* prior, bool changed) {
    for (std::size_t index = 0; index < Held.size(); ++index) {
        HeldLine& slot = Held[index];
        int free = 0;
        if (!slot.Fd.compare_exchange_strong(free, -1))
            continue;
        slot.ReleaseExclusive = releaseExclusive;
        slot.PutBack = prior != nullptr;
        slot.Prior = prior ? *prior : PosixPriorSettings{};
        slot.Changed.store(changed);
        slot.Fd.store(fd + 1);
        return static_cast<int>(index);
    }
    return -1;
}

// Async-signal-safe: tcsetattr and ioctl only. DTR and RTS as they were, where the terminal has them.
void PutBackSettings(int fd, const PosixPriorSettings& prior) {
    ::tcsetattr(fd, TCSANOW, &prior.Line);
    if (!prior.ModemLinesKnown)
        return;
    int raise = prior.ModemLines & (TIOCM_DTR | TIOCM_RTS);
    int drop = ~prior.ModemLines & (TIOCM_DTR | TIOCM_RTS);
    if (raise != 0)
        ::ioctl(fd, TIOCMBIS, &raise);
    if (drop != 0)
        ::ioctl(fd, TIOCMBIC, &drop);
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
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
        return IoResult::Failed(errno);
    // Before the change, so a quick exit in the middle of it still puts the old settings back.
    NoteChanged();
    if (::tcsetattr(fd_.Get(), TCSANOW, &tio) != 0)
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

PosixSerialLine::PosixSerialLine(base::posix::UniqueFd fd, bool releaseExclusive,
                                 std::shared_ptr<const PosixPriorSettings> prior, bool changed)
    : fd_(std::move(fd)), releaseExclusive_(releaseExclusive && fd_.Valid()), prior_(std::move(prior)),
      changed_(changed && prior_ != nullptr) {
    if (fd_.Valid())
        heldSlot_ = NoteHeld(fd_.Get(), releaseExclusive_, prior_.get(), changed_);
}

PosixSerialLine::~PosixSerialLine() {
    LetGo(true);
}

void PosixSerialLine::NoteChanged() {
    changed_ = prior_ != nullptr;
    if (heldSlot_ >= 0)
        Held[static_cast<std::size_t>(heldSlot_)].Changed.store(changed_);
}

void PosixSerialLine::LetGo(bool putBack) {
    if (!fd_.Valid())
        return;
    if (heldSlot_ >= 0)
        Held[static_cast<std::size_t>(heldSlot_)].Fd.store(0);
    heldSlot_ = -1;
    // A device that went away has nothing left to set.
    if (putBack && changed_ && !hungUp_)
        PutBackSettings(fd_.Get(), *prior_);
    if (releaseExclusive_)
        ::ioctl(fd_.Get(), TIOCNXCL);
    releaseExclusive_ = false;
}

IoResult PosixSerialLine::Close() {
    if (!fd_.Valid())
        return IoResult::Failed(EBADF);
    LetGo(true);
    return fd_.Reset() == 0 ? IoResult::Done() : IoResult::Failed(errno);
}

std::shared_ptr<const PriorLineSettings> PosixSerialLine::CloseKeepingSettings() {
    if (!fd_.Valid())
        return nullptr;
    LetGo(false);
    fd_.Reset(); // a failed close is no reason to forget the settings
    return changed_ ? prior_ : nullptr;
}

SerialOpenResult PosixSerialOpener::Open(const std::string& path) {
    return OpenLine(path, nullptr);
}

SerialOpenResult PosixSerialOpener::Reopen(const std::string& path,
                                           std::shared_ptr<const PriorLineSettings> prior) {
    return OpenLine(path, std::dynamic_pointer_cast<const PosixPriorSettings>(prior));
}

SerialOpenResult PosixSerialOpener::OpenLine(const std::string& path,
                                             std::shared_ptr<const PosixPriorSettings> prior) {
    // Only a character device can be a terminal. Anything else is refused before it is opened: opening a
    // FIFO would wake its writer, and a read-only file would be reported as a permission problem.
    struct stat node {};
    if (::stat(path.c_str(), &node) == 0 && !S_ISCHR(node.st_mode))
        return {nullptr, IoResult::Failed(ENOTTY), std::nullopt};
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        const bool refused = error == EACCES || error == EPERM;
        return {nullptr, IoResult::Failed(error), refused ? NodeAccessOf(path) : std::nullopt};
    }
    if (!::isatty(fd.Get()))
        return {nullptr, IoResult::Failed(ENOTTY), std::nullopt};
    // flock covers root and well-behaved programs; TIOCEXCL keeps other openers out (root excepted). The lock
    // first: a port another tester holds is refused before anything of it is touched.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return {nullptr, IoResult::Failed(errno == EWOULDBLOCK ? EBUSY : errno), std::nullopt};
    // Only a mode this open set is released later: root may get in while another program holds the
    // terminal exclusively, and clearing that program's mode would let everyone in.
    int alreadyExclusive = 0;
    const bool weSetIt = ::ioctl(fd.Get(), TIOCGEXCL, &alreadyExclusive) != 0 || alreadyExclusive == 0;
    if (::ioctl(fd.Get(), TIOCEXCL) != 0 && errno != ENOTTY)
        return {nullptr, IoResult::Failed(errno), std::nullopt};
    // What to put back at the close: the settings as found now, unless an earlier line of ours changed them.
    const bool changed = prior != nullptr;
    if (!prior) {
        auto found = std::make_shared<PosixPriorSettings>();
        found->ModemLinesKnown = ::ioctl(fd.Get(), TIOCMGET, &found->ModemLines) == 0;
        if (::tcgetattr(fd.Get(), &found->Line) == 0)
            prior = std::move(found);
    }
    return {std::make_unique<PosixSerialLine>(std::move(fd), weSetIt, std::move(prior), changed),
            IoResult::Done(), std::nullopt};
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
    for (const posix::HeldLine& slot : posix::Held) {
        const int held = slot.Fd.load();
        if (held <= 0)
            continue;
        if (slot.PutBack && slot.Changed.load())
            posix::PutBackSettings(held - 1, slot.Prior);
        if (slot.ReleaseExclusive)
            ::ioctl(held - 1, TIOCNXCL);
    }
}

} // namespace platform
