// The serial port on POSIX: termios for the line, poll with one monotonic deadline for the time-out record.
#pragma once

#include "platform/SerialPort.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <optional>

namespace platform {

class PosixSerialLine final : public SerialLine {
  public:
    // releaseExclusive: this line put the terminal in exclusive mode and must take it out again before the
    // descriptor closes. The mode belongs to the terminal, not to the descriptor: left set while another
    // process still holds the terminal open (a pty master, a getty), it keeps every user but root out.
    explicit PosixSerialLine(UniqueFd fd, bool releaseExclusive = false);
    ~PosixSerialLine() override;
    PosixSerialLine(const PosixSerialLine&) = delete;
    PosixSerialLine& operator=(const PosixSerialLine&) = delete;

    bool SetCommState(const LineSettings& settings, int& error) override;
    bool SetCommTimeouts(const CommTimeouts& timeouts, int& error) override;
    IoResult Read(std::span<std::uint8_t> buffer) override;
    IoResult Write(std::span<const std::uint8_t> bytes) override;
    void DiscardInput() override;
    int Close() override;

    int Fd() const { return fd_.Get(); }
    bool HungUp() const { return hungUp_; }

  private:
    // Waits for the events until the deadline (none: no limit). False when the wait ends the call: result
    // then says why (time-out, error, or the device gone).
    bool AwaitReady(short events, std::optional<std::chrono::steady_clock::time_point> deadline,
                    IoResult& result);

    void ReleaseExclusive();

    UniqueFd fd_;
    bool releaseExclusive_ = false;
    CommTimeouts timeouts_{};
    bool hungUp_ = false; //!< the device went away; reads and writes end at once from here on
};

class PosixSerialOpener final : public SerialOpener {
  public:
    // O_NOCTTY, non-blocking, TIOCEXCL and flock: a second program (or a second tester) gets EBUSY. Exclusive
    // mode is released again before every close of a line that set it.
    std::unique_ptr<SerialLine> Open(const std::string& path, OpenError& error) override;
};

PosixSerialOpener& DefaultSerialOpener();

// Takes every terminal this process holds in exclusive mode out of it, closing nothing: for a program about
// to end at once (_exit), whose ports would otherwise stay closed to every user but root while another
// process holds them open. Async-signal-safe; lines of other threads may be in use meanwhile.
void ReleaseExclusiveModes();

// termios speed constant for a baud rate, or 0 when the rate has none.
unsigned BaudConstant(std::uint32_t baud);

} // namespace platform
