/*
 * Supplies the wording that depends on a POSIX host: fixed help and status texts, and sentences
 * built for one device path or one refused port. The fixed texts sit in a single table built on
 * first use, and the port messages draw on it, so the usual dialout advice is worded in one place.
 * For a COM port, one function explains why its path cannot be looked at, and another turns the
 * node's access details into the remedy that fits them. Nothing here opens a device or changes the
 * system; the only system call is a stat of the port's path.
 */
#include "cli/SystemTexts.h"

#include "cli/SetupCheck.h"
#include "platform/NoPermission.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace cli {

const SystemTexts& HostSystemTexts() {
    // Filled by position: each text lands in the field declared at the same place in SystemTexts,
    // so a text added or moved here must be matched there. Two neighbours swapped would still
    // compile and show under the wrong heading.
    static const SystemTexts texts{
        R"(Starts the tester as the window does (COM1 at 19200 baud, destination address FF; COMn is the device named
by the environment variable PELKAN_COMn, else the one remembered for it by --map-port, else /dev/ttyS<n-1>;
PELKAN_HID_DIR selects virtual USB devices), then runs the actions in order, each to its end, as the operator
would in the window. Every action is checked before the first one runs.
)",
        R"(  --check-setup          list the serial devices found (USB adapters first, with the COM ports that lead
                         to each), the COM ports that lead somewhere and whether each opens (and why not),
                         the settings file, the USB interfaces found, and whether the udev rule is
                         installed; then exit 0
)",
        R"(  --map-port COMn=PATH   remember PATH as COMn for the window and this host, from now on: a line in
                         $XDG_CONFIG_HOME/pelkan-tester/com-ports.conf (else ~/.config/...). PATH must be a
                         terminal; prefer its /dev/serial/by-id name. COMn= forgets COMn. May be given more
                         than once; with no action the host exits after remembering
)",
        R"(Stopping: SIGINT (Ctrl-C), SIGTERM and SIGHUP let the exchange under way finish, then end the command:
Test All writes "Stopped by operator", its summary for the checks that completed and a line naming the run
stopped and the first check it did not reach ("Run 7 stopped before ISO"), and sets 1010 to "Stopped";
auto-detection writes "Stopped by operator". No further action runs, reports are written, and the exit
status is 130, 143 or 129. A second such signal ends the program at once, with the reports written as far
as the run got. SIGQUIT (Ctrl-\) ends it at once the same way. A signal the host was started with set to
be ignored (nohup, a background job) stays ignored. A standard output that can no longer be written (a
closed pipe, a full disk) stops the run the same way. On each of these, and on an abort, the COM port's
exclusive use is released so that the next user can open it; SIGKILL leaves no chance to.
)",
        R"(130, 143 or 129
when stopped by SIGINT, SIGTERM or SIGHUP.
)",
        "Serial devices (USB adapters first, then UARTs the kernel found):",
        "/dev/ttyS<n-1>",
        "no UART there",
        "exists, no permission: add the user to the dialout group (sudo usermod -aG dialout $USER), then log "
        "in "
        "again",
        "none (neither XDG_CONFIG_HOME nor HOME names a folder)",
        "no permission: install the udev rule (below) and plug the interface in again",
    };
    return texts;
}

// An empty folder name counts as unset, so both report the hidraw devices.
std::string HidDevicesSearched(const std::optional<std::string>& hidDir) {
    return hidDir && !hidDir->empty() ? "virtual HID devices in " + *hidDir : "hidraw devices";
}

// No value means only that the path leads to something: stat needs no permission on the node
// itself, so a port the user may not open, or a file that is no terminal, passes here.
std::optional<std::string> PortPathProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return std::nullopt;
    // errno is copied before any string is built, since an allocation may change it.
    switch (const int error = errno) {
    case EACCES:
        return "cannot be looked at: no permission on its folder";
    // stat follows links, so a link whose device was unplugged also ends here as missing.
    case ENOENT:
    case ENOTDIR:
        return "missing";
    case ELOOP:
        return "a loop of symbolic links: point the COM port at the device itself";
    case ENAMETOOLONG:
        return "path too long for the system (at most 4095 bytes, 255 in one name)";
    default:
        return std::string("cannot be looked at: ") + std::strerror(error);
    }
}

std::string PortNoPermission(const std::string& path, const std::optional<platform::NodeAccess>& access) {
    const std::string group(platform::SerialGroup);
    // Ways other than JoinSerialGroup read `access`, so it must hold a value whenever WayInFor
    // answers with one of them.
    const platform::WayIn way = platform::WayInFor(access);
    switch (way) {
    case platform::WayIn::JoinSerialGroup:
        return HostSystemTexts().portNoPermission;
    case platform::WayIn::NotByItsMode:
        return "exists, no permission although its mode lets everyone in (" +
               platform::NodeAccessText(*access) + "): a security module or a nodev mount refuses it";
    case platform::WayIn::JoinNodeGroup:
        return "exists, no permission (" + platform::NodeAccessText(*access) + "): add the user to the " +
               access->group + " group (sudo usermod -aG " + access->group + " $USER), then log in again";
    // These two share the text below the switch. A new WayIn without a case would also arrive
    // there and be reported as "only root".
    case platform::WayIn::OnlyOwner:
    case platform::WayIn::OnlyRoot:
        break;
    }
    // Joining a group would not help: only the owner (and root) may open it.
    const bool ownerMay = way == platform::WayIn::OnlyOwner;
    // For /dev/ttyS4 owned by root alone, the advice ends in a chgrp and a chmod 0660 of
    // /dev/ttyS4: owner and group may read and write, others nothing. That lasts until the node is
    // made anew, hence the udev rule first.
    return "exists, no permission (" + platform::NodeAccessText(*access) +
           "): " + (ownerMay ? "only " + access->owner + " and root" : "only root") +
           " may open it; the administrator can give it to the " + group +
           " group with a udev rule (GROUP=\"" + group + "\", MODE=\"0660\"), or for now: sudo chgrp " +
           group + " " + path + " && sudo chmod 0660 " + path;
}

std::vector<std::string> UdevRulePaths() {
    // The same file name in both folders: udev lets the one in /etc replace the one in /usr/lib.
    return {"/usr/lib/udev/rules.d/70-pelkan-tester.rules", "/etc/udev/rules.d/70-pelkan-tester.rules"};
}

} // namespace cli
