// The serial port on Windows: the communications calls do it all. The line settings go through a
// configuration string and BuildCommDCBW, the time-out record is the system's own COMMTIMEOUTS, and a read or
// a write is one blocking ReadFile or WriteFile that the record ends.
#pragma once

#include "base/windows/UniqueHandle.h"
#include "platform/SerialPort.h"

#include <string>

namespace platform::windows {

// What a port was set to before this program changed it: its DCB and its time-out record.
struct WindowsPriorSettings final : PriorLineSettings {
    DCB State{};
    COMMTIMEOUTS Timeouts{};
    bool TimeoutsKnown = false;
};

class WindowsSerialLine final : public SerialLine {
  public:
    // prior: what to put back at the close once the settings have changed (null: nothing is put back);
    // changed: an earlier line of this program changed them already, so they are put back in any case.
    explicit WindowsSerialLine(base::windows::UniqueHandle handle,
                               std::shared_ptr<const WindowsPriorSettings> prior = nullptr,
                               bool changed = false);
    ~WindowsSerialLine() override;
    WindowsSerialLine(const WindowsSerialLine&) = delete;
    WindowsSerialLine& operator=(const WindowsSerialLine&) = delete;

    base::IoResult SetCommState(const LineSettings& settings) override;
    base::IoResult SetCommTimeouts(const CommTimeouts& timeouts) override;
    // A short count is a time-out. A read or write that the device fails as unplugged is remembered, and
    // later ones end at once until the port is opened again.
    base::IoResult Read(std::span<std::uint8_t> buffer) override;
    base::IoResult Write(std::span<const std::uint8_t> bytes) override;
    void DiscardInput() override;
    base::IoResult Close() override;
    std::shared_ptr<const PriorLineSettings> CloseKeepingSettings() override;

    HANDLE Handle() const { return handle_.Get(); }

  private:
    // After a short transfer: clears the line's error flags and finds an unplugged adapter, which answers a
    // ReadFile with 0 bytes at once, as a quiet line does when its time-out runs out.
    base::IoResult AfterShortTransfer(std::size_t count);
    // Before the handle closes: the earlier settings back (unless kept for a reopen), and the quick exit's
    // record of the line dropped.
    void LetGo(bool putBack);
    void NoteChanged();

    base::windows::UniqueHandle handle_;
    bool hungUp_ = false;
    std::shared_ptr<const WindowsPriorSettings> prior_;
    bool changed_ = false; //!< the port's settings differ from prior_ (as far as this program knows)
    int heldSlot_ = -1;    //!< this line's entry for a quick exit (ReleaseExclusiveModes); -1: none free
};

class WindowsSerialOpener final : public SerialOpener {
  public:
    // Exclusive (share mode 0), no overlapped I/O; a path that is not a communications device is refused
    // with ENOTTY, and a port another program holds gives EBUSY. The port's DCB and time-outs at the open are
    // put back at the close once the line has changed them: the driver keeps them for the next program.
    SerialOpenResult Open(const std::string& path) override;
    SerialOpenResult Reopen(const std::string& path, std::shared_ptr<const PriorLineSettings> prior) override;

  private:
    SerialOpenResult OpenLine(const std::string& path, std::shared_ptr<const WindowsPriorSettings> prior);
};

WindowsSerialOpener& DefaultSerialOpener();

// The configuration string BuildCommDCBW takes for these settings ("baud=19200 parity=N data=8 stop=1 ...").
std::wstring ConfigurationString(const LineSettings& settings);

} // namespace platform::windows
