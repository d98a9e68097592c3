// The serial port on POSIX: termios for the line, one monotonic deadline and ppoll for the time-out record.
#pragma once

#include "base/Deadline.h"
#include "base/posix/UniqueFd.h"
#include "platform/SerialPort.h"

namespace platform::posix {

class PosixSerialLine final : public SerialLine {
  public:
    // releaseExclusive: this line put the terminal in exclusive mode and must take it out again before the
    // descriptor closes. The mode belongs to the terminal, not to the descriptor: left set while another
    // process still holds the terminal open (a pty master, a getty), it keeps every user but root out.
    explicit PosixSerialLine(base::posix::UniqueFd fd, bool releaseExclusive = false);
    ~PosixSerialLine() override;
    PosixSerialLine(const PosixSerialLine&) = delete;
    PosixSerialLine& operator=(const PosixSerialLine&) = delete;

    base::IoResult SetCommState(const LineSettings& settings) override;
    base::IoResult SetCommTimeouts(const CommTimeouts& timeouts) override;
    base::IoResult Read(std::span<std::uint8_t> buffer) override;
    base::IoResult Write(std::span<const std::uint8_t> bytes) override;
    void DiscardInput() override;
    base::IoResult Close() override;

    int Fd() const { return fd_.Get(); }
    bool HungUp() const { return hungUp_; }

  private:
    // Waits for the events until the deadline. Ok when they came; otherwise why the call ends (time-out,
    // error, or the device gone, which is remembered).
    base::IoResult AwaitReady(short events, base::Deadline deadline);

    void ReleaseExclusive();

    base::posix::UniqueFd fd_;
    bool releaseExclusive_ = false;
    CommTimeouts timeouts_{};
    bool hungUp_ = false; //!< the device went away; reads and writes end at once from here on
};

class PosixSerialOpener final : public SerialOpener {
  public:
    // O_NOCTTY, non-blocking, TIOCEXCL and flock: a second program (or a second tester) gets EBUSY. Exclusive
    // mode is released again before every close of a line that set it.
    SerialOpenResult Open(const std::string& path) override;
};

PosixSerialOpener& DefaultSerialOpener();

// termios speed constant for a baud rate, or 0 when the rate has none.
unsigned BaudConstant(std::uint32_t baud);

} // namespace platform::posix
