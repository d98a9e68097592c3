#include "cli/SetupCheck.h"

#include "app/PelkanTesterApp.h"
#include "platform/HidTransport.h"
#include "proto/Frame.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace host {
namespace {

void Print(std::FILE* out, const std::string& line) {
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.resize(width, ' ');
    return text;
}

// Why a port that exists cannot be opened, in the operator's terms.
std::string OpenFailure(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "exists, no permission: add the user to the dialout group (sudo usermod -aG dialout $USER), "
               "then log in again";
    case EBUSY:
        return "exists, busy: another program has it open";
    case ENOTTY:
        return "exists, but is not a serial device";
    default:
        return std::string("exists, cannot be opened: ") + std::strerror(error);
    }
}

} // namespace

std::vector<std::string> UdevRulePaths() {
    return {"/usr/lib/udev/rules.d/70-pelkan-tester.rules", "/etc/udev/rules.d/70-pelkan-tester.rules"};
}

void CheckSetup(CPelkanTesterApp& app, std::FILE* out, const std::vector<std::string>& rulePaths) {
    Print(out, "Serial ports (COMn is PELKAN_COMn when set, else /dev/ttyS<n-1>):");
    for (int n = 1; n <= 30; ++n) {
        const std::string path = app.ComPortPath(n);
        std::string state;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            state = errno == EACCES ? "cannot be looked at: no permission on its folder" : "missing";
        } else {
            platform::OpenError error;
            std::unique_ptr<platform::SerialLine> line =
                app.System().serial ? app.System().serial->Open(path, error) : nullptr;
            state = line ? "exists, opens" : OpenFailure(error.error);
        }
        Print(out, "  " + Padded("COM" + std::to_string(n), 6) + Padded(path, 22) + " " + state);
    }

    char ids[32];
    std::snprintf(ids, sizeof ids, "vendor %04X, product %04X", proto::InterfaceVendorId,
                  proto::InterfaceProductId);
    const auto hidDir = app.System().getEnv ? app.System().getEnv("PELKAN_HID_DIR") : std::nullopt;
    const std::string where =
        hidDir && !hidDir->empty() ? "virtual HID devices in " + *hidDir : "hidraw devices";
    Print(out, std::string("USB interfaces (") + ids + ", " + where + "):");
    int found = 0;
    if (platform::HidTransport* hid = app.System().hid) {
        for (const platform::HidDeviceInfo& device : hid->Enumerate()) {
            if (device.VendorId != proto::InterfaceVendorId || device.ProductId != proto::InterfaceProductId)
                continue;
            ++found;
            platform::HidOpenResult opened = hid->Open(device.Path);
            std::string state = "opens";
            if (!opened.Device) {
                const int error = opened.Result.Error;
                state = error == EACCES || error == EPERM
                            ? "no permission: install the udev rule (below) and plug the interface in again"
                            : std::string("cannot be opened") +
                                  (error ? std::string(": ") + std::strerror(error) : "");
            }
            Print(out, "  " + Padded(device.Path, 28) + " " + state);
        }
    }
    if (found == 0)
        Print(out, "  none found");

    for (const std::string& path : rulePaths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            Print(out, "udev rule: installed (" + path + ")");
            return;
        }
    }
    std::string looked;
    for (const std::string& path : rulePaths)
        looked += (looked.empty() ? "" : ", ") + path;
    Print(out, "udev rule: not installed (looked for " + looked + ")");
}

} // namespace host
