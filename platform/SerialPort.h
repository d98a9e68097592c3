// The serial port as the link layer sees it: open by path, apply line settings and a time-out record, read
// and write with those time-outs. PosixSerialPort is the real one; tests put scripted lines behind the same
// seam.
#pragma once

#include "base/IoResult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

inline constexpr std::uint32_t MaxDword = 0xFFFFFFFFu;

// Time-out record, in milliseconds, with the classic serial-port meaning:
// a read returns when the count has arrived; after the first byte, when a gap exceeds the interval; when
// constant + multiplier x count has passed in all. Interval MaxDword with both totals zero: return what is
// buffered now. A write may take constant + multiplier x count.
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
    bool operator==(const CommTimeouts&) const = default;
};

enum class Parity { None, Odd, Even, Mark, Space };

// Line settings as a configuration string describes them (see BuildLineSettings).
struct LineSettings {
    std::uint32_t baud = 0;
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopBits = 1; //!< 1 or 2
    bool xonXoff = false;
    bool ctsFlow = false;
    bool dsrFlow = false;
    bool dsrSensitivity = false;
    bool dtr = false; //!< assert DTR
    bool rts = false; //!< assert RTS
    bool operator==(const LineSettings&) const = default;
};

// Who may open a device node, as its file system entry says.
struct NodeAccess {
    std::string owner; //!< user name, or the number when it has none
    std::string group; //!< group name, or the number when it has none
    unsigned mode = 0; //!< permission bits, 07777 at most
    bool operator==(const NodeAccess&) const = default;
};

// How a port was set before this program first changed it: line settings, and whatever else of the port the
// backend puts back when it lets go (the modem lines on POSIX, the time-out record on Windows). Each backend
// keeps its own kind; nothing above the backend looks inside.
class PriorLineSettings {
  public:
    virtual ~PriorLineSettings() = default;
};

// One open serial port. Owns its device; closing is the destructor or Close(). A line that changed the
// port's settings puts back, when it closes, the ones the port had before this program first changed them,
// as terminal programs do: another program (or the console, or a getty) may use the port after us.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Ok, or OsError with the error captured when the settings cannot be applied.
    virtual base::IoResult SetCommState(const LineSettings& settings) = 0;
    virtual base::IoResult SetCommTimeouts(const CommTimeouts& timeouts) = 0;
    virtual base::IoResult Read(std::span<std::uint8_t> buffer) = 0;
    virtual base::IoResult Write(std::span<const std::uint8_t> bytes) = 0;
    // Throws away whatever has been received and not yet read.
    virtual void DiscardInput() = 0;
    // Ok, or OsError with the error of a failed close. The line is unusable afterwards either way. Settings
    // that cannot be put back (an adapter unplugged) do not make the close fail.
    virtual base::IoResult Close() = 0;
    // Closes without putting the earlier settings back, and hands them over (null where this line changed
    // nothing, or keeps nothing) for the next line opened on the same port (SerialOpener::Reopen) to put back
    // in its turn. A close and reopen then leaves the port, in the end, as it was before the tester first
    // touched it, and the line never passes through those settings in between.
    virtual std::shared_ptr<const PriorLineSettings> CloseKeepingSettings() {
        Close();
        return nullptr;
    }
};

struct SerialOpenResult {
    std::unique_ptr<SerialLine> Line; //!< null when the open failed
    // OsError with the failing call's error (ENOTTY for a path that is no terminal); Ok with a line.
    base::IoResult Result;
    std::optional<NodeAccess> Access; //!< with EACCES/EPERM, when the node could be looked at
    // Why, in words, where the error alone would not say it (a remote port: the server's own refusal, a name
    // that does not resolve); empty otherwise.
    std::string Reason{};
};

class SerialOpener {
  public:
    virtual ~SerialOpener() = default;
    // Exclusive open of a serial device.
    virtual SerialOpenResult Open(const std::string& path) = 0;
    // Open, for a port an earlier line of this program changed and then closed with CloseKeepingSettings: the
    // new line puts `prior` back at its close, not what it finds at its open. Settings of another backend's
    // kind are ignored.
    virtual SerialOpenResult Reopen(const std::string& path, std::shared_ptr<const PriorLineSettings> prior) {
        static_cast<void>(prior);
        return Open(path);
    }
};

// The device path of COMn (n = 1..30) when nothing else names one: the system's own name for that port
// (/dev/ttyS<n-1> on POSIX, \\.\COMn on Windows). Defined by each backend.
std::string DefaultComPortPath(int n);

// For a program about to end at once (_exit): lets go of whatever would keep other users out of the ports
// this process holds (on POSIX, a terminal's exclusive mode, which outlives the process while another one
// holds the terminal open), and puts back the settings each port had before this program changed them, as
// its close would; closing nothing. Async-signal-safe; lines of other threads may be in use meanwhile.
// Defined by each backend.
void ReleaseExclusiveModes();

} // namespace platform
