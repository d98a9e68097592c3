#include "platform/posix/SysfsSerialDevices.h"

#include "base/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A USB device sits a few levels above its tty: ttyUSB0 -> 1-1:1.0 (interface) -> 1-1 (device) for a
// usb-serial port, one level less for a CDC ACM interface. Hubs add levels above it, not below.
constexpr int UsbDeviceSearchDepth = 4;
constexpr std::size_t MaxAttributeBytes = 256;

// One sysfs attribute, without its trailing newline; empty when missing or unreadable.
std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(MaxAttributeBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

template <typename Number> bool ParseNumber(const std::string& text, Number& value, int base) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// "ttyUSB12" as ("ttyUSB", 12), so ttyUSB2 sorts before ttyUSB10.
std::pair<std::string, unsigned long> NaturalKey(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    unsigned long number = 0;
    if (!ParseNumber(name.substr(digits), number, 10))
        return {name, 0};
    return {name.substr(0, digits), number};
}

// The nearest directory at or above `device` that carries USB device attributes; empty when there is none.
fs::path UsbDeviceAbove(const fs::path& device) {
    std::error_code error;
    fs::path at = fs::canonical(device, error);
    if (error)
        return {};
    for (int level = 0; level <= UsbDeviceSearchDepth && at.has_relative_path(); ++level) {
        if (fs::exists(at / "idVendor", error) && fs::exists(at / "idProduct", error))
            return at;
        at = at.parent_path();
    }
    return {};
}

// tty name -> the first by-id link (in name order) that points at its node.
std::map<std::string, std::string> StableNames(const std::string& devDir) {
    std::map<std::string, std::string> names;
    const fs::path byId = fs::path(devDir) / "serial" / "by-id";
    std::error_code error;
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(byId, error))
        links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const auto& link : links) {
        const fs::path target = fs::read_symlink(link, error);
        if (error)
            continue;
        // udev writes "../../ttyUSB0": the node's name is what ties the link to its tty.
        names.emplace(target.filename().string(), link.string());
    }
    return names;
}

} // namespace

namespace posix {

SysfsSerialDeviceFinder::SysfsSerialDeviceFinder(std::string sysClassTtyDir, std::string devDir)
    : sysClassTtyDir_(std::move(sysClassTtyDir)), devDir_(std::move(devDir)) {}

std::vector<SerialDeviceInfo> SysfsSerialDeviceFinder::Find() const {
    std::vector<SerialDeviceInfo> found;
    const auto stableNames = StableNames(devDir_);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sysClassTtyDir_, error)) {
        const fs::path tty = entry.path();
        const fs::path device = tty / "device";
        // Virtual terminals, the console and pseudo-terminals have no device behind them.
        if (!fs::exists(device, error))
            continue;
        SerialDeviceInfo info;
        info.Name = tty.filename().string();
        info.Node = (fs::path(devDir_) / info.Name).string();
        if (!fs::exists(fs::symlink_status(info.Node, error)))
            continue;
        if (fs::path usb = UsbDeviceAbove(device); !usb.empty()) {
            info.DeviceKind = SerialDeviceInfo::Kind::UsbAdapter;
            ParseNumber(ReadAttribute(usb / "idVendor"), info.VendorId, 16);
            ParseNumber(ReadAttribute(usb / "idProduct"), info.ProductId, 16);
            info.Manufacturer = ReadAttribute(usb / "manufacturer");
            info.Product = ReadAttribute(usb / "product");
            info.SerialNumber = ReadAttribute(usb / "serial");
        } else {
            // Serial-core ports report their UART type; 0 means no UART answered when the port was probed,
            // which is what the extra ttyS nodes of a PC without those ports say.
            if (!ParseNumber(ReadAttribute(tty / "type"), info.UartType, 10) || info.UartType == 0)
                continue;
            info.DeviceKind = SerialDeviceInfo::Kind::Uart;
        }
        if (auto name = stableNames.find(info.Name); name != stableNames.end())
            info.StableName = name->second;
        const fs::path driver = fs::read_symlink(device / "driver", error);
        info.Driver = error ? std::string() : driver.filename().string();
        found.push_back(std::move(info));
    }
    std::sort(found.begin(), found.end(), [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
        return std::pair{a.DeviceKind, NaturalKey(a.Name)} < std::pair{b.DeviceKind, NaturalKey(b.Name)};
    });
    return found;
}

std::optional<std::string> SysfsSerialDeviceFinder::ActiveConsole(const std::string& path) const {
    struct stat port {};
    if (::stat(path.c_str(), &port) != 0 || !S_ISCHR(port.st_mode))
        return std::nullopt;
    // A few names, one line: "tty0 ttyS0\n".
    std::ifstream in(fs::path(sysClassTtyDir_) / "console" / "active");
    for (std::string name; in >> name;) {
        struct stat console {};
        const std::string node = (fs::path(devDir_) / name).string();
        // The device number decides: another node of the same device is the same console.
        if (::stat(node.c_str(), &console) == 0 && S_ISCHR(console.st_mode) &&
            console.st_rdev == port.st_rdev)
            return name;
    }
    return std::nullopt;
}

SysfsSerialDeviceFinder& DefaultSerialDeviceFinder() {
    static SysfsSerialDeviceFinder finder;
    return finder;
}

} // namespace posix

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

bool SameDevice(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

TerminalCheck CheckTerminal(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {TerminalCheck::Verdict::NotTerminal, errno == ENOENT ? "no such file" : std::strerror(errno),
                0};
    if (S_ISDIR(info.st_mode))
        return {TerminalCheck::Verdict::NotTerminal, "a directory", 0};
    if (!S_ISCHR(info.st_mode))
        return {TerminalCheck::Verdict::NotTerminal, S_ISFIFO(info.st_mode) ? "a FIFO" : "not a device", 0};
    // Non-blocking, so a port waiting for carrier does not hold us; no exclusive mode, so nobody is locked
    // out.
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EBUSY)
            return {TerminalCheck::Verdict::Unreachable, {}, error};
        return {TerminalCheck::Verdict::NotTerminal, std::string("cannot be opened: ") + std::strerror(error),
                0};
    }
    if (!::isatty(fd.Get()))
        return {TerminalCheck::Verdict::NotTerminal, "a character device but not a terminal", 0};
    return {TerminalCheck::Verdict::Terminal, {}, 0};
}

} // namespace platform
