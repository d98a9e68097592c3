#include "cli/SystemTexts.h"
#include "cli/SetupCheck.h"

namespace cli {

// Any user may open the HID devices and COM ports here: there is no group to join and no rule to install.
// A port or device that refuses access is held by another program (COM ports open exclusively) or, for a
// HID device, by the system itself.
const SystemTexts& HostSystemTexts() {
    static const SystemTexts texts{
        R"(Starts the tester as the window does (COM1 at 19200 baud, destination address FF; COMn is the device named
by the environment variable PELKAN_COMn, else the one remembered for it by --map-port, else \\.\COMn), then
runs the actions in order, each to its end, as the operator would in the window. Every action is checked
before the first one runs.
)",
        R"(  --check-setup          list the serial ports the system lists (USB adapters first, with the COM ports
                         that lead to each), the COM ports that lead somewhere and whether each opens (and
                         why not), the settings file, and the USB interfaces found among the system's HID
                         devices; then exit 0
)",
        R"(  --map-port COMn=PATH   remember PATH as COMn for the window and this host, from now on: a line in
                         %APPDATA%\pelkan-tester\com-ports.conf. PATH must name a COM port, for example
                         \\.\COM7. COMn= forgets COMn. May be given more than once; with no action the host
                         exits after remembering
)",
        R"(Stopping: Ctrl-C and Ctrl-Break let the exchange under way finish, then end the command: Test All writes
"Stopped by operator", its summary for the checks that completed and a line naming the run stopped and the
first check it did not reach ("Run 7 stopped before ISO"), and sets 1010 to "Stopped"; auto-detection
writes "Stopped by operator". No further action runs, reports are written, and the exit status is 130 or
149. A second Ctrl-C or Ctrl-Break, or closing the console window, ends the program at once, with the
reports written as far as the run got, and the status of what came first (129 for closing the window). A
standard output that can no longer be written (a closed pipe, a full disk) stops the run as Ctrl-C does.
)",
        R"(130 or 149
when stopped by Ctrl-C or Ctrl-Break, 129 when ended by closing the console window.
)",
        "Serial devices (USB adapters first, then the other serial ports the system lists):",
        "\\\\.\\COMn",
        "the system lists no such port",
        "exists, in use: another program has it open",
        "none (APPDATA names no folder)",
        "no permission: another program or the system holds it",
    };
    return texts;
}

// The interface is searched for among the system's HID devices; there is no folder of virtual ones.
std::string HidDevicesSearched(const std::optional<std::string>&) {
    return "the system's HID devices";
}

// A COM port is a name in the device namespace, not a file to look at: opening it says whether it is there.
std::optional<std::string> PortPathProblem(const std::string&) {
    return std::nullopt;
}

// Nobody's permissions keep a user out of a COM port here: the opener reports a refused port as held.
std::string PortNoPermission(const std::string&, const std::optional<platform::NodeAccess>&) {
    return HostSystemTexts().portNoPermission;
}

std::vector<std::string> UdevRulePaths() {
    return {};
}

} // namespace cli
