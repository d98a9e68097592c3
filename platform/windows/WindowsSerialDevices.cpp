/*
 * Lists the COM ports present in the system's Ports class and answers questions about paths:
 * whether one is absolute, whether two name the same device, and whether one is a serial port.
 * Find walks the device set, takes the port name from each device's registry key and the
 * descriptions from its properties, then classes it by its hardware ID and sorts. The listing
 * rests on set-up data alone, whereas CheckTerminal really opens the path for a moment. No state
 * is kept between calls.
 */
#include "platform/windows/WindowsSerialDevices.h"

#include "base/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cwctype>
#include <filesystem>

namespace platform::windows {
namespace {

// Reads exactly four hex digits after the first occurrence of key; fewer characters or a non-hex
// one give none. Whatever follows the fourth digit is not looked at.
std::optional<std::uint16_t> HexAfter(std::wstring_view text, std::wstring_view key) {
    const auto at = text.find(key);
    if (at == std::wstring_view::npos || text.size() < at + key.size() + 4)
        return std::nullopt;
    std::uint16_t value = 0;
    for (wchar_t c : text.substr(at + key.size(), 4)) {
        if (!std::iswxdigit(c))
            return std::nullopt;
        // For "60A1" the value grows 0x6, 0x60, 0x60A, 0x60A1; four digits fill 16 bits at most,
        // so the cast loses nothing.
        value = static_cast<std::uint16_t>(value * 16 +
                                           (std::iswdigit(c) ? c - L'0' : std::towupper(c) - L'A' + 10));
    }
    return value;
}

std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[512] = {};
    // The size is in bytes and leaves out the last character, which stays zero and ends the text
    // even if the stored value has no terminator.
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<BYTE*>(text),
                                             sizeof text - sizeof(wchar_t), nullptr))
        return {};
    return text; // a multi-string (the hardware IDs) gives its first entry
}

std::wstring PortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG read =
        ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    ::RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? name : std::wstring();
}

// COM2 before COM10.
int PortNumber(const std::string& name) {
    int number = 0;
    // "COM10" gives 10. The min keeps the start inside names shorter than three characters, and a
    // name without digits leaves number at 0.
    std::from_chars(name.data() + std::min<std::size_t>(3, name.size()), name.data() + name.size(), number);
    return number;
}

// Brings the spellings of a port to one form for comparison: "//./com3" becomes "\\.\com3", then
// "com3", then "COM3". Slashes are turned first, so the prefixes match either way of writing them.
std::string NormalPath(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', '\\');
    for (const char* prefix : {"\\\\.\\", "\\\\?\\"})
        if (text.rfind(prefix, 0) == 0)
            text.erase(0, 4);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

std::optional<UsbIds> ParseHardwareId(std::wstring_view hardwareId) {
    std::wstring upper(hardwareId);
    // HexAfter matches its keys by exact case, so lower-case IDs are raised first.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return std::towupper(c); });
    const auto vendor = HexAfter(upper, L"VID_");
    const auto product = HexAfter(upper, L"PID_");
    if (!vendor || !product)
        return std::nullopt;
    return UsbIds{*vendor, *product};
}

std::vector<SerialDeviceInfo> WindowsSerialDeviceFinder::Find() const {
    std::vector<SerialDeviceInfo> found;
    // DIGCF_PRESENT leaves out ports that are remembered but not connected. A failure here gives
    // an empty list, just as having no ports does.
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    SP_DEVINFO_DATA device{};
    // The enumeration fails unless the record states its own size.
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const std::string name = Narrow(PortName(set, device));
        // A device whose PortName could not be read has an empty name and is dropped here too.
        if (name.rfind("COM", 0) != 0)
            continue;
        SerialDeviceInfo info;
        info.Name = name;
        info.Node = "\\\\.\\" + name;
        info.Product = Narrow(Property(set, device, SPDRP_DEVICEDESC));
        info.Manufacturer = Narrow(Property(set, device, SPDRP_MFG));
        info.Driver = Narrow(Property(set, device, SPDRP_SERVICE));
        // Both IDs must be found for a USB adapter; every other port counts as Uart.
        if (const auto ids = ParseHardwareId(Property(set, device, SPDRP_HARDWAREID))) {
            info.DeviceKind = SerialDeviceInfo::Kind::UsbAdapter;
            info.VendorId = ids->VendorId;
            info.ProductId = ids->ProductId;
        } else {
            info.DeviceKind = SerialDeviceInfo::Kind::Uart;
        }
        found.push_back(std::move(info));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    // The kind outranks the number: a USB adapter on COM7 comes before a Uart on COM1, and within
    // a kind COM2 comes before COM10.
    std::sort(found.begin(), found.end(), [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
        if (a.DeviceKind != b.DeviceKind)
            return a.DeviceKind == SerialDeviceInfo::Kind::UsbAdapter;
        return PortNumber(a.Name) < PortNumber(b.Name);
    });
    return found;
}

WindowsSerialDeviceFinder& DefaultSerialDeviceFinder() {
    static WindowsSerialDeviceFinder finder;
    return finder;
}

} // namespace platform::windows

namespace platform {

bool IsAbsolutePath(const std::string& path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "C:\x" and "C:/x" pass; "C:x" does not, as it depends on the drive's current directory.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       separator(path[2]);
    // Device paths such as "\\.\COM3" pass here as well, while a bare "COM3" is not absolute.
    const bool share = path.size() >= 3 && separator(path[0]) && separator(path[1]);
    return drive || share;
}

bool SameDevice(const std::string& a, const std::string& b) {
    // COM ports are names in the device namespace, not files: "\\.\COM3", "COM3" and "com3" are one port.
    std::error_code error;
    // Catches two names of one file. With the error argument a failed lookup does not throw, and
    // the comparison of the texts decides instead.
    if (std::filesystem::equivalent(windows::Widen(a), windows::Widen(b), error) && !error)
        return true;
    return windows::NormalPath(a) == windows::NormalPath(b);
}

TerminalCheck CheckTerminal(const std::string& path) {
    const std::wstring wide = windows::Widen(path);
    // Asked before opening, because opening a directory fails with "access denied", which would be
    // taken for a busy port below.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {TerminalCheck::Verdict::NotTerminal, "a directory", 0};
    // Share mode 0 makes this fail while another program holds the port; the handle closes again
    // on return.
    base::windows::UniqueHandle handle(
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.Valid()) {
        const DWORD error = ::GetLastError();
        // A COM port in use answers "access denied", so both codes mean busy and say nothing
        // against its being a terminal.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return {TerminalCheck::Verdict::Unreachable, {}, EBUSY};
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {TerminalCheck::Verdict::NotTerminal, "no such file", 0};
        return {TerminalCheck::Verdict::NotTerminal, "cannot be opened (error " + std::to_string(error) + ")",
                0};
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Other character devices, such as NUL, pass the type test, so the line state must be readable
    // too. The state itself is not used.
    if (::GetFileType(handle.Get()) != FILE_TYPE_CHAR || !::GetCommState(handle.Get(), &dcb))
        return {TerminalCheck::Verdict::NotTerminal, "not a serial port", 0};
    return {TerminalCheck::Verdict::Terminal, {}, 0};
}

} // namespace platform
