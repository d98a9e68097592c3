// The serial port on Windows: the communications calls do it all. The line settings go through a
// configuration string and BuildCommDCBW, the time-out record is the system's own COMMTIMEOUTS, and a read or
// a write is one blocking ReadFile or WriteFile that the record ends.
#pragma once

#include "base/windows/UniqueHandle.h"
#include "platform/SerialPort.h"

#include <string>

namespace platform::windows {

class WindowsSerialLine final : public SerialLine {
  public:
    explicit WindowsSerialLine(base::windows::UniqueHandle handle);

    base::IoResult SetCommState(const LineSettings& settings) override;
    base::IoResult SetCommTimeouts(const CommTimeouts& timeouts) override;
    // A short count is a time-out. A read or write that the device fails as unplugged is remembered, and
    // later ones end at once until the port is opened again.
    base::IoResult Read(std::span<std::uint8_t> buffer) override;
    base::IoResult Write(std::span<const std::uint8_t> bytes) override;
    void DiscardInput() override;
    base::IoResult Close() override;

    HANDLE Handle() const { return handle_.Get(); }

  private:
    // After a short transfer: clears the line's error flags and finds an unplugged adapter, which answers a
    // ReadFile with 0 bytes at once, as a quiet line does when its time-out runs out.
    base::IoResult AfterShortTransfer(std::size_t count);

    base::windows::UniqueHandle handle_;
    bool hungUp_ = false;
};

class WindowsSerialOpener final : public SerialOpener {
  public:
    // Exclusive (share mode 0), no overlapped I/O; a path that is not a communications device is refused
    // with ENOTTY, and a port another program holds gives EBUSY.
    SerialOpenResult Open(const std::string& path) override;
};

WindowsSerialOpener& DefaultSerialOpener();

// The configuration string BuildCommDCBW takes for these settings ("baud=19200 parity=N data=8 stop=1 ...").
std::wstring ConfigurationString(const LineSettings& settings);

} // namespace platform::windows
