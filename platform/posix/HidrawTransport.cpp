/*
 * Lists HID devices from a sysfs class folder and opens their nodes under an exclusive lock. Both
 * paths read an entry's uevent file with ReadSmallFile and take the IDs from it with
 * ParseHidUevent; Open also reads the report descriptor. Open relies on nothing Enumerate found,
 * so the two can be called in either order. Enumerate skips an entry it cannot read and notes it
 * in Problems, while Open gives up at the first failure.
 */
#include "platform/posix/HidrawTransport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/FdHidDevice.h"

namespace platform::posix {
namespace {

// The kernel caps report descriptors at this size (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t MaxDescriptorBytes = 4096;
// A longer uevent file is cut here, and a HID_ID line past the cut would not be found.
constexpr std::size_t MaxUeventBytes = 4096;

// Reads at most `limit` bytes of a small sysfs file; errno is left set when it returns false.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out) {
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    out.assign(limit, 0);
    std::size_t used = 0;
    // One read may return less than was asked for, so it goes on until the end of the file or the
    // limit; a longer file is cut without an error.
    while (used < limit) {
        const ssize_t n = ::read(fd.Get(), out.data() + used, limit - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return true;
}

// The whole text must be hex digits with a value that fits 16 bits: "00001808" gives 0x1808, while
// "00010000", "18g" and empty text give none.
std::optional<std::uint16_t> ParseHex16(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits "hidraw12" into ("hidraw", 12) for ordering; names without a number sort by text alone.
std::pair<std::string_view, unsigned long> NameKey(std::string_view name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    unsigned long number = 0;
    const auto tail = name.substr(digits);
    // A number too large for unsigned long also falls back to the whole name with 0. The views
    // point into the caller's string, which must outlive the key.
    if (tail.empty() || std::from_chars(tail.data(), tail.data() + tail.size(), number).ec != std::errc{})
        return {name, 0};
    return {name.substr(0, digits), number};
}

} // namespace

// The first HID_ID line decides: if it is malformed, the result is none and later lines are not
// tried.
std::optional<HidIds> ParseHidUevent(std::string_view uevent) {
    constexpr std::string_view Key = "HID_ID=";
    while (!uevent.empty()) {
        const auto eol = uevent.find('\n');
        std::string_view line = uevent.substr(0, eol);
        uevent = eol == std::string_view::npos ? std::string_view{} : uevent.substr(eol + 1);
        if (!line.starts_with(Key))
            continue;
        line.remove_prefix(Key.size());
        const auto first = line.find(':');
        // A missing first colon is passed on as npos, so the one check below covers both. In
        // "0003:00001808:00005555" the colons are at 4 and 13, which leaves 0x1808 and 0x5555; the
        // first field is not checked.
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            return std::nullopt;
        const auto vendor = ParseHex16(line.substr(first + 1, second - first - 1));
        const auto product = ParseHex16(line.substr(second + 1));
        if (!vendor || !product)
            return std::nullopt;
        return HidIds{*vendor, *product};
    }
    return std::nullopt;
}

HidrawTransport::HidrawTransport(std::string sysClassDir, std::string devDir)
    : SysClassDir(std::move(sysClassDir)), DevDir(std::move(devDir)) {}

std::vector<HidDeviceInfo> HidrawTransport::Enumerate() {
    Problems.clear();
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(SysClassDir.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    } else {
        // No hidraw in this kernel (or no sysfs at all), or a sandbox that hides it.
        const int error = errno;
        Problems.push_back(
            {SysClassDir, error, true, error == EACCES ? NodeAccessOf(SysClassDir) : std::nullopt});
    }
    // Names with equal keys, such as "hidraw2" and "hidraw02", are ordered by their text, so the
    // result does not depend on the order readdir gave.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto ka = NameKey(a);
        const auto kb = NameKey(b);
        return ka != kb ? ka < kb : a < b;
    });

    std::vector<HidDeviceInfo> devices;
    std::vector<std::uint8_t> uevent;
    for (const auto& name : names) {
        const std::string ueventPath = SysClassDir + "/" + name + "/device/uevent";
        // An entry can vanish between the listing and this read, for instance when a device is
        // unplugged; the others are still listed.
        if (!ReadSmallFile(ueventPath, MaxUeventBytes, uevent)) {
            Problems.push_back({ueventPath, errno, false, std::nullopt});
            continue;
        }
        const auto ids = ParseHidUevent({reinterpret_cast<const char*>(uevent.data()), uevent.size()});
        if (ids)
            devices.push_back({DevDir + "/" + name, ids->VendorId, ids->ProductId});
        else
            Problems.push_back({ueventPath, EPROTO, false, std::nullopt});
    }
    return devices;
}

HidOpenResult HidrawTransport::Open(const std::string& path) {
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        // Saved first, because the stat inside NodeAccessOf can overwrite errno.
        const int error = errno;
        return HidOpenResult::Failed(base::IoResult::Failed(error),
                                     error == EACCES || error == EPERM ? NodeAccessOf(path) : std::nullopt);
    }
    // The node itself is locked, so the lock lives exactly as long as the descriptor: nothing is left
    // behind by a tester that is killed. Any failure refuses the device (never "use it unlocked").
    if (const int error = LockExclusive(fd.Get()); error != 0)
        return HidOpenResult::NotLocked(error);

    // Only the last part of the path counts: "/dev/hidraw3" leads to the entry "hidraw3". A link
    // with another name is not resolved, so its own name would be looked up.
    const std::string entry = SysClassDir + "/" + BaseName(path) + "/device/";
    std::vector<std::uint8_t> uevent;
    std::vector<std::uint8_t> descriptor;
    // The second file is not read once the first has failed, so errno belongs to the one that did.
    // Returning here closes the node through fd.
    if (!ReadSmallFile(entry + "uevent", MaxUeventBytes, uevent) ||
        !ReadSmallFile(entry + "report_descriptor", MaxDescriptorBytes, descriptor))
        return HidOpenResult::Failed(base::IoResult::Failed(errno));
    const auto ids = ParseHidUevent({reinterpret_cast<const char*>(uevent.data()), uevent.size()});
    if (!ids)
        return HidOpenResult::Failed(base::IoResult::Failed(EINVAL));
    return HidOpenResult::Opened(std::make_unique<FdHidDevice>(std::move(fd), FdHidDevice::Kind::Hidraw,
                                                               ids->VendorId, ids->ProductId, descriptor));
}

} // namespace platform::posix
