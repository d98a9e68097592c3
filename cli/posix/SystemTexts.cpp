#include "cli/SetupCheck.h"
#include "cli/SystemTexts.h"

#include <cerrno>
#include <sys/stat.h>

namespace cli {

const SystemTexts& HostSystemTexts() {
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
        "exists, no permission: add the user to the dialout group (sudo usermod -aG dialout $USER), then log in "
        "again",
        "none (neither XDG_CONFIG_HOME nor HOME names a folder)",
        "no permission: install the udev rule (below) and plug the interface in again",
    };
    return texts;
}

std::string HidDevicesSearched(const std::optional<std::string>& hidDir) {
    return hidDir && !hidDir->empty() ? "virtual HID devices in " + *hidDir : "hidraw devices";
}

std::optional<std::string> PortPathProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return std::nullopt;
    if (errno == ENAMETOOLONG)
        return "the path is too long for the system";
    return errno == EACCES ? "cannot be looked at: no permission on its folder" : "missing";
}

std::vector<std::string> UdevRulePaths() {
    return {"/usr/lib/udev/rules.d/70-pelkan-tester.rules", "/etc/udev/rules.d/70-pelkan-tester.rules"};
}

} // namespace cli
