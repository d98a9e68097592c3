#include "platform/windows/WindowsSerialPort.h"

#include "base/windows/Errors.h"
#include "platform/windows/WideText.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

namespace platform::windows {
namespace {

using base::IoResult;
using base::windows::FromLastError;
using base::windows::FromWin32;
using base::windows::UniqueHandle;

const wchar_t* OnOff(bool on) {
    return on ? L"on" : L"off";
}

wchar_t ParityLetter(Parity parity) {
    switch (parity) {
    case Parity::Odd:
        return L'O';
    case Parity::Even:
        return L'E';
    case Parity::Mark:
        return L'M';
    case Parity::Space:
        return L'S';
    case Parity::None:
        break;
    }
    return L'N';
}

// Lines this process holds, as a quick exit (ReleaseExclusiveModes, on the console's event thread) must see
// them while the core may be using them: lock-free. A slot is claimed by setting Handle to Claimed, filled,
// and published by storing the handle; only Changed moves after that.
struct HeldLine {
    std::atomic<HANDLE> Handle{nullptr}; //!< nullptr: a free slot
    std::atomic<bool> Changed{false};
    bool PutBack = false; //!< Prior holds what to put back
    WindowsPriorSettings Prior;
};
std::array<HeldLine, 8> Held{};
const HANDLE Claimed = INVALID_HANDLE_VALUE;
static_assert(std::atomic<HANDLE>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

int NoteHeld(HANDLE handle, const WindowsPriorSettings* prior, bool changed) {
    for (std::size_t index = 0; index < Held.size(); ++index) {
        HeldLine& slot = Held[index];
        HANDLE free = nullptr;
        if (!slot.Handle.compare_exchange_strong(free, Claimed))
            continue;
        slot.PutBack = prior != nullptr;
        slot.Prior = prior ? *prior : WindowsPriorSettings{};
        slot.Changed.store(changed);
        slot.Handle.store(handle);
        return static_cast<int>(index);
    }
    return -1;
}

void PutBackSettings(HANDLE handle, const WindowsPriorSettings& prior) {
    DCB state = prior.State;
    ::SetCommState(handle, &state);
    if (prior.TimeoutsKnown) {
        COMMTIMEOUTS timeouts = prior.Timeouts;
        ::SetCommTimeouts(handle, &timeouts);
    }
}

// Modem-line calls on a port that has no modem lines (a pseudo-terminal behind Wine, some virtual ports) fail
// with ERROR_NOT_SUPPORTED or ERROR_INVALID_FUNCTION: not a failure of the settings.
bool NoModemLines(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

} // namespace

std::wstring ConfigurationString(const LineSettings& settings) {
    std::wstring text = L"baud=" + std::to_wstring(settings.baud) + L" parity=" +
                        ParityLetter(settings.parity) + L" data=" + std::to_wstring(settings.dataBits) +
                        L" stop=" + std::to_wstring(settings.stopBits);
    text += L" to=off xon=" + std::wstring(OnOff(settings.xonXoff));
    text += L" odsr=" + std::wstring(OnOff(settings.dsrFlow));
    text += L" octs=" + std::wstring(OnOff(settings.ctsFlow));
    text += L" dtr=" + std::wstring(OnOff(settings.dtr));
    text += L" rts=" + std::wstring(OnOff(settings.rts));
    text += L" idsr=" + std::wstring(OnOff(settings.dsrSensitivity));
    return text;
}

WindowsSerialLine::WindowsSerialLine(UniqueHandle handle, std::shared_ptr<const WindowsPriorSettings> prior,
                                     bool changed)
    : handle_(std::move(handle)), prior_(std::move(prior)), changed_(changed && prior_ != nullptr) {
    if (handle_.Valid())
        heldSlot_ = NoteHeld(handle_.Get(), prior_.get(), changed_);
}

WindowsSerialLine::~WindowsSerialLine() {
    LetGo(true);
}

void WindowsSerialLine::NoteChanged() {
    changed_ = prior_ != nullptr;
    if (heldSlot_ >= 0)
        Held[static_cast<std::size_t>(heldSlot_)].Changed.store(changed_);
}

void WindowsSerialLine::LetGo(bool putBack) {
    if (!handle_.Valid())
        return;
    if (heldSlot_ >= 0)
        Held[static_cast<std::size_t>(heldSlot_)].Handle.store(nullptr);
    heldSlot_ = -1;
    // A device that went away has nothing left to set.
    if (putBack && changed_ && !hungUp_)
        PutBackSettings(handle_.Get(), *prior_);
}

IoResult WindowsSerialLine::SetCommState(const LineSettings& settings) {
    if (!handle_.Valid())
        return IoResult::Failed(EBADF);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::BuildCommDCBW(ConfigurationString(settings).c_str(), &dcb))
        return IoResult::Failed(EINVAL);
    // A framing or overrun error must not stop all further reads and writes until someone clears it.
    dcb.fAbortOnError = FALSE;
    // Before the change, so a quick exit in the middle of it still puts the old settings back.
    NoteChanged();
    if (!::SetCommState(handle_.Get(), &dcb))
        return FromLastError();
    // The lines as the settings ask, also where the driver keeps what an earlier program left.
    for (const DWORD function : {settings.dtr ? SETDTR : CLRDTR, settings.rts ? SETRTS : CLRRTS}) {
        if (!::EscapeCommFunction(handle_.Get(), function)) {
            const DWORD error = ::GetLastError();
            if (!NoModemLines(error))
                return FromWin32(error);
        }
    }
    return IoResult::Done();
}

IoResult WindowsSerialLine::SetCommTimeouts(const CommTimeouts& timeouts) {
    if (!handle_.Valid())
        return IoResult::Failed(EBADF);
    COMMTIMEOUTS record{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                        timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                        timeouts.WriteTotalTimeoutConstant};
    NoteChanged();
    if (!::SetCommTimeouts(handle_.Get(), &record))
        return FromLastError();
    return IoResult::Done();
}

IoResult WindowsSerialLine::AfterShortTransfer(std::size_t count) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_.Get(), &errors, &status)) {
        const IoResult failed = FromLastError(count);
        if (failed.Status == base::IoStatus::Disconnected) {
            hungUp_ = true;
            return failed;
        }
    }
    return IoResult::TimedOut(count);
}

IoResult WindowsSerialLine::Read(std::span<std::uint8_t> buffer) {
    if (!handle_.Valid())
        return IoResult::Failed(EBADF);
    if (hungUp_)
        return IoResult::Gone();
    DWORD count = 0;
    if (!::ReadFile(handle_.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
        const IoResult failed = FromLastError(count);
        hungUp_ = failed.Status == base::IoStatus::Disconnected;
        return failed;
    }
    if (count < buffer.size())
        return AfterShortTransfer(count);
    return IoResult::Done(count);
}

IoResult WindowsSerialLine::Write(std::span<const std::uint8_t> bytes) {
    if (!handle_.Valid())
        return IoResult::Failed(EBADF);
    if (hungUp_)
        return IoResult::Gone();
    DWORD count = 0;
    if (!::WriteFile(handle_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr)) {
        const IoResult failed = FromLastError(count);
        hungUp_ = failed.Status == base::IoStatus::Disconnected;
        return failed;
    }
    if (count < bytes.size())
        return AfterShortTransfer(count);
    return IoResult::Done(count);
}

void WindowsSerialLine::DiscardInput() {
    if (!handle_.Valid() || hungUp_)
        return;
    ::PurgeComm(handle_.Get(), PURGE_RXCLEAR);
    DWORD errors = 0;
    COMSTAT status{};
    ::ClearCommError(handle_.Get(), &errors, &status);
}

IoResult WindowsSerialLine::Close() {
    if (!handle_.Valid())
        return IoResult::Failed(EBADF);
    LetGo(true);
    const HANDLE handle = handle_.Release();
    return ::CloseHandle(handle) ? IoResult::Done() : FromLastError();
}

std::shared_ptr<const PriorLineSettings> WindowsSerialLine::CloseKeepingSettings() {
    if (!handle_.Valid())
        return nullptr;
    LetGo(false);
    ::CloseHandle(handle_.Release()); // a failed close is no reason to forget the settings
    return changed_ ? prior_ : nullptr;
}

SerialOpenResult WindowsSerialOpener::Open(const std::string& path) {
    return OpenLine(path, nullptr);
}

SerialOpenResult WindowsSerialOpener::Reopen(const std::string& path,
                                             std::shared_ptr<const PriorLineSettings> prior) {
    return OpenLine(path, std::dynamic_pointer_cast<const WindowsPriorSettings>(prior));
}

SerialOpenResult WindowsSerialOpener::OpenLine(const std::string& path,
                                               std::shared_ptr<const WindowsPriorSettings> prior) {
    UniqueHandle handle(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!handle.Valid()) {
        const DWORD error = ::GetLastError();
        // A folder cannot be opened as a file at all ("access denied"): it is no port either.
        const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {nullptr, IoResult::Failed(ENOTTY), std::nullopt};
        // A COM port that another program holds answers "access denied", not "sharing violation"; there are
        // no permissions on COM ports an operator could change.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return {nullptr, IoResult::Failed(EBUSY), std::nullopt};
        return {nullptr, FromWin32(error), std::nullopt};
    }
    // A file or a pipe opens too: only a communications device has a line state.
    auto found = std::make_shared<WindowsPriorSettings>();
    found->State.DCBlength = sizeof found->State;
    if (::GetFileType(handle.Get()) != FILE_TYPE_CHAR || !::GetCommState(handle.Get(), &found->State))
        return {nullptr, IoResult::Failed(ENOTTY), std::nullopt};
    // What to put back at the close: the settings as found now, unless an earlier line of ours changed them.
    const bool changed = prior != nullptr;
    if (!prior) {
        found->TimeoutsKnown = ::GetCommTimeouts(handle.Get(), &found->Timeouts) != FALSE;
        prior = std::move(found);
    }
    return {std::make_unique<WindowsSerialLine>(std::move(handle), std::move(prior), changed),
            IoResult::Done(), std::nullopt};
}

WindowsSerialOpener& DefaultSerialOpener() {
    static WindowsSerialOpener opener;
    return opener;
}

} // namespace platform::windows

namespace platform {

// A COM port is held by its handle alone, which the system closes with the process; its settings outlive it
// in the driver, so those are put back. The core may be in a read on the same handle: the system finishes
// that (within its time-out record) before it takes the new state.
void ReleaseExclusiveModes() {
    for (windows::HeldLine& slot : windows::Held) {
        const HANDLE held = slot.Handle.load();
        if (held == nullptr || held == windows::Claimed)
            continue;
        if (slot.PutBack && slot.Changed.load())
            windows::PutBackSettings(held, slot.Prior);
    }
}

std::string DefaultComPortPath(int n) {
    return "\\\\.\\COM" + std::to_string(n);
}

} // namespace platform
