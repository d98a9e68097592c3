// The serial port on POSIX: termios for the line, one monotonic deadline and ppoll for the time-out record.
#pragma once

#include "base/Deadline.h"
#include "base/posix/UniqueFd.h"
#include "platform/SerialPort.h"

#include <termios.h>

namespace platform::posix {

// What a terminal was set to before this program changed it: its termios and, where it has them (a
// pseudo-terminal has none), whether DTR and RTS were up.
struct PosixPriorSettings final : PriorLineSettings {
    termios Line{};
    int ModemLines = 0; //!< TIOCM_DTR and TIOCM_RTS as they were
    bool ModemLinesKnown = false;
};

class PosixSerialLine final : public SerialLine {
  public:
    // releaseExclusive: this line put the terminal in exclusive mode and must take it out again before the
    // descriptor closes. The mode belongs to the terminal, not to the descriptor: left set while another
    // process still holds the terminal open (a pty master, a getty), it keeps every user but root out.
    // prior: what to put back at the close once the settings have changed (null: nothing is put back);
    // changed: an earlier line of this program changed them already, so they are put back in any case.
    explicit PosixSerialLine(base::posix::UniqueFd fd, bool releaseExclusive = false,
                             std::shared_ptr<const PosixPriorSettings> prior = nullptr, bool changed = false);
    ~PosixSerialLine() override;
    PosixSerialLine(const PosixSerialLine&) = delete;
    PosixSerialLine& operator=(const PosixSerialLine&) = delete;

    base::IoResult SetCommState(const LineSettings& settings) override;
    base::IoResult SetCommTimeouts(const CommTimeouts& timeouts) override;
    base::IoResult Read(std::span<std::uint8_t> buffer) override;
    base::IoResult Write(std::span<const std::uint8_t> bytes) override;
    void DiscardInput() override;
    base::IoResult Close() override;
    std::shared_ptr<const PriorLineSettings> CloseKeepingSettings() override;

    int Fd() const { return fd_.Get(); }
    bool HungUp() const { return hungUp_; }

  private:
    // Waits for the events until the deadline. Ok when they came; otherwise why the call ends (time-out,
    // error, or the device gone, which is remembered).
    base::IoResult AwaitReady(short events, base::Deadline deadline);

    // Before the descriptor closes: the earlier settings back (unless kept for a reopen), exclusive mode
    // released, and the quick exit's record of the line dropped.
    void LetGo(bool putBack);
    void NoteChanged();

    base::posix::UniqueFd fd_;
    bool releaseExclusive_ = false;
    std::shared_ptr<const PosixPriorSettings> prior_;
    bool changed_ = false; //!< the port's settings differ from prior_ (as far as this program knows)
    int heldSlot_ = -1;    //!< this line's entry for a quick exit (ReleaseExclusiveModes); -1: none free
    CommTimeouts timeouts_{};
    bool hungUp_ = false; //!< the device went away; reads and writes end at once from here on
};

class PosixSerialOpener final : public SerialOpener {
  public:
    // O_NOCTTY, non-blocking, TIOCEXCL and flock: a second program (or a second tester) gets EBUSY. Exclusive
    // mode is released again before every close of a line that set it. The terminal's settings at the open
    // (termios, DTR and RTS) are put back at the close once the line has changed them.
    SerialOpenResult Open(const std::string& path) override;
    SerialOpenResult Reopen(const std::string& path, std::shared_ptr<const PriorLineSettings> prior) override;

  private:
    SerialOpenResult OpenLine(const std::string& path, std::shared_ptr<const PosixPriorSettings> prior);
};

PosixSerialOpener& DefaultSerialOpener();

// termios speed constant for a baud rate, or 0 when the rate has none.
unsigned BaudConstant(std::uint32_t baud);

} // namespace platform::posix
