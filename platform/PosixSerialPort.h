// The serial port on POSIX: termios for the line, poll with one monotonic deadline for the time-out record.
#pragma once

#include "platform/SerialPort.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <optional>

namespace platform {

class PosixSerialLine final : public SerialLine {
  public:
    explicit PosixSerialLine(UniqueFd fd) : fd_(std::move(fd)) {}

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

    UniqueFd fd_;
    CommTimeouts timeouts_{};
    bool hungUp_ = false; //!< the device went away; reads and writes end at once from here on
};

class PosixSerialOpener final : public SerialOpener {
  public:
    // O_NOCTTY, non-blocking, TIOCEXCL and flock: a second program (or a second tester) gets EBUSY.
    std::unique_ptr<SerialLine> Open(const std::string& path, OpenError& error) override;
};

PosixSerialOpener& DefaultSerialOpener();

// termios speed constant for a baud rate, or 0 when the rate has none.
unsigned BaudConstant(std::uint32_t baud);

} // namespace platform
