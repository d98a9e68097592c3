/*
 * Prints a plain-text report on the host: its serial devices, COM ports, settings file, USB
 * interfaces, udev rule, records store and records server. CheckSetup reads the COM port settings
 * first, then searches for serial devices once and hands that list to both port sections, so the
 * two agree. The helpers that return strings turn an errno or a probe's result into a phrase, and
 * the Print functions lay the phrases out on the given stream. A failure found on the way becomes
 * a line of the report and does not stop it. CheckRecordsSetup is a separate entry point and needs
 * nothing from the app.
 */
#include "cli/SetupCheck.h"

#include "app/PelkanTesterApp.h"
#include "cli/RecordCommands.h"
#include "cli/SystemTexts.h"
#include "platform/HidTransport.h"
#include "platform/RemoteSerialPort.h"
#include "platform/SerialDevices.h"
#include "proto/Frame.h"
#include "records/LineServer.h"
#include "records/ServerAddress.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace cli {
namespace {

// Adds the line end itself, so callers pass text without one.
void Print(std::FILE* out, const std::string& line) {
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
}

// Longer text comes back uncut: a long path pushes the later columns to the right but stays whole.
// The width counts bytes, so a name with non-ASCII characters gets fewer spaces than its look
// suggests.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.resize(width, ' ');
    return text;
}

// Why a port that exists cannot be opened, in the operator's terms.
std::string OpenFailure(const platform::SerialOpenResult& opened, const std::string& path) {
    // ENOENT can still come up after PortPathProblem let the path through, since an adapter may be
    // unplugged between that look and the open.
    switch (const int error = opened.Result.Error) {
    case EACCES:
    case EPERM:
        return PortNoPermission(path, opened.Access);
    case EBUSY:
        return "exists, busy: another program has it open";
    case ENOTTY:
        return "exists, but is not a serial device";
    case ENOENT:
        return "missing";
    default:
        return std::string("exists, cannot be opened: ") + std::strerror(error);
    }
}

// The highest COM number. The loops over ports run from 1 to this value inclusive, which leaves 0
// free to mean "no port" in FreeComPort.
constexpr int PortCount = 30;

// The active console a path leads to ("ttyS0"), if any.
std::optional<std::string> ConsoleAt(CPelkanTesterApp& app, const std::string& path) {
    // Without this service no console is known, so PortState goes on to open the path like that of
    // an ordinary port.
    if (!app.System().serialDevices)
        return std::nullopt;
    return app.System().serialDevices->ActiveConsole(path);
}

// What opening a port's path gives, in the operator's terms. The system console is not even opened.
std::string PortState(CPelkanTesterApp& app, const std::string& path) {
    // The URL test comes first because the steps after it treat the path as a device on this
    // machine.
    if (platform::IsRemotePortUrl(path)) {
        const platform::RemotePortProbe probe = platform::ProbeRemotePort(path);
        if (!probe.Answers)
            return "remote, does not answer: " + probe.Reason;
        char roundTrip[32];
        // The count is in microseconds and is shown in milliseconds with one decimal: 1840 becomes
        // "1.8 ms".
        std::snprintf(roundTrip, sizeof roundTrip, "%.1f ms", static_cast<double>(probe.RoundTrip.count()) / 1000.0);
        return std::string("remote, answers (round trip ") + roundTrip + ")";
    }
    if (std::optional<std::string> problem = PortPathProblem(path))
        return *problem;
    // This must stay ahead of the open below: opening the console's line could disturb what the
    // system prints or reads there.
    if (std::optional<std::string> console = ConsoleAt(app, path))
        return "exists, the system console (console=" + *console +
               "): the tester keeps off it; take console=" + *console +
               " off the kernel command line, or choose another port";
    platform::SerialOpenResult opened;
    if (app.System().serial)
        opened = app.System().serial->Open(path);
    // An empty Line means the open failed, and only then is the error in the result looked at.
    return opened.Line ? "exists, opens" : OpenFailure(opened, path);
}

// "COM2, COM4 to COM30" for the numbers 2, 4, 5, ..., 30 (ascending).
std::string NumberRanges(const std::vector<int>& numbers) {
    std::string text;
    // Each pass takes one run of consecutive numbers, from index i to index last. For 2, 4, 5,
    // ..., 30 the first pass stops at once and gives "COM2"; the second walks from 4 to 30 and
    // gives ", COM4 to COM30". The numbers must ascend without repeats, since a run goes on only
    // while the next number is exactly one higher.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        text += (text.empty() ? "COM" : ", COM") + std::to_string(numbers[i]);
        // A run of two is written as a pair, so 7 and 8 give "COM7, COM8"; "to" is kept for three
        // or more. A single number adds nothing here.
        if (last > i)
            text += (last == i + 1 ? ", COM" : " to COM") + std::to_string(numbers[last]);
        // The loop header has no step of its own; this jump past the finished run is what moves it
        // on.
        i = last + 1;
    }
    return text;
}

// The COM numbers that lead to a device, as "COM1, COM3"; empty when none does.
std::string ComPortsOf(const CPelkanTesterApp& app, const platform::SerialDeviceInfo& device) {
    std::string ports;
    for (int n = 1; n <= PortCount; ++n) {
        // Compared through SameDevice and not as text, because a port may be mapped to another
        // name of the device, such as its StableName. Several ports may lead to one device, so the
        // loop does not stop at the first match.
        if (platform::SameDevice(app.ComPortPath(n), device.Node))
            ports += (ports.empty() ? "COM" : ", COM") + std::to_string(n);
    }
    return ports;
}

// A COM number nothing leads to yet: its default node has no UART behind it and nothing maps it elsewhere.
int FreeComPort(const CPelkanTesterApp& app, const std::vector<platform::SerialDeviceInfo>& devices) {
    // The lowest suitable number wins. If COM1's default node is a device found, COM2 is mapped in
    // the settings and COM3 has neither, the answer is 3.
    for (int n = 1; n <= PortCount; ++n) {
        // A port mapped by the environment or the settings is passed over even when its device is
        // absent now, so the suggestion does not replace a mapping somebody chose.
        if (app.ComPortOrigin(n) != CPelkanTesterApp::ComPortSource::Default)
            continue;
        const bool taken =
            std::any_of(devices.begin(), devices.end(), [&](const platform::SerialDeviceInfo& d) {
                return platform::SameDevice(app.ComPortPath(n), d.Node);
            });
        if (!taken)
            return n;
    }
    // No port is free; the caller then prints the general hint in place of a ready command.
    return 0;
}

void PrintSerialDevices(CPelkanTesterApp& app, const std::vector<platform::SerialDeviceInfo>& devices,
                        std::FILE* out) {
    Print(out, HostSystemTexts().serialDevicesHeading);
    // Points into `devices`, which must stay unchanged while this is in use. It keeps the first
    // device that has no COM port and is not the console, so one suggestion is made however many
    // qualify.
    const platform::SerialDeviceInfo* unmapped = nullptr;
    for (const platform::SerialDeviceInfo& device : devices) {
        const std::string ports = ComPortsOf(app, device);
        const std::optional<std::string> console = ConsoleAt(app, device.Node);
        Print(out, "  " + Padded(device.Node, 14) + " " + device.Description() +
                       (console ? ", system console" : "") + "  ->  " +
                       (ports.empty() ? "no COM port" : ports));
        // The empty first column puts the stable name under the description, not under the node.
        if (!device.StableName.empty())
            Print(out, "  " + Padded("", 14) + " " + device.StableName);
        // The console is no port to suggest for the interface.
        if (ports.empty() && !unmapped && !console)
            unmapped = &device;
    }
    if (devices.empty())
        Print(out, "  none found (a USB adapter shows here once it is plugged in)");
    const int free = FreeComPort(app, devices);
    // A ready command needs both a device to map and a number to give it. If either is missing,
    // the general form with COMn=PATH is shown.
    if (unmapped && free != 0) {
        Print(out, "  To reach " + unmapped->Node + " as COM" + std::to_string(free) +
                       " from now on, in the window and here:");
        // The command takes the preferred path while the sentence above it names the node from the
        // list, so the two may differ.
        Print(out, "    pelkan-tester-cli --map-port COM" + std::to_string(free) + "=" +
                       unmapped->PreferredPath());
    } else {
        Print(out, "  To remember a device for a COM port: pelkan-tester-cli --map-port COMn=PATH");
    }
}

// Ports that lead somewhere (mapped, or a UART at the default node) get a line each; the rest share one.
void PrintComPorts(CPelkanTesterApp& app, const std::vector<platform::SerialDeviceInfo>& devices,
                   std::FILE* out) {
    const SystemTexts& texts = HostSystemTexts();
    Print(out, std::string("COM ports (PELKAN_COMn when set, else the settings file, else ") +
                   texts.defaultComPort + "):");
    // Filled in ascending order, as NumberRanges needs.
    std::vector<int> idle;
    for (int n = 1; n <= PortCount; ++n) {
        const std::string path = app.ComPortPath(n);
        const CPelkanTesterApp::ComPortSource source = app.ComPortOrigin(n);
        const bool detected =
            std::any_of(devices.begin(), devices.end(), [&](const platform::SerialDeviceInfo& d) {
                return platform::SameDevice(path, d.Node);
            });
        // Only default ports with no device found are folded into the shared line, and their nodes
        // are not opened. A mapped port keeps its own line even with no device behind it, because
        // that line is where a wrong path or an unplugged adapter shows.
        if (source == CPelkanTesterApp::ComPortSource::Default && !detected) {
            idle.push_back(n);
            continue;
        }
        const std::string origin = source == CPelkanTesterApp::ComPortSource::Environment
                                       ? "PELKAN_COM" + std::to_string(n)
                                   : source == CPelkanTesterApp::ComPortSource::Settings ? "settings file"
                                                                                         : "default";
        // The longest name, COM30, has five characters, so a width of 6 still leaves a space
        // before the path. The wider columns can overflow and so get a space of their own.
        // PortState opens or probes the port here, which can make a line take a while.
        Print(out, "  " + Padded("COM" + std::to_string(n), 6) + Padded(path, 22) + " " + Padded(origin, 13) +
                       " " + PortState(app, path));
    }
    if (!idle.empty())
        Print(out, "  " + NumberRanges(idle) + ": " + texts.defaultComPort + ", " + texts.noDeviceThere);
}

void PrintSettingsFile(const CPelkanTesterApp& app, const std::vector<std::string>& notices, std::FILE* out) {
    const std::string file = app.ComPortSettingsPath();
    if (file.empty()) {
        Print(out, std::string("Settings file: ") + HostSystemTexts().noSettingsFolder);
        return;
    }
    // The word struct is required, since the function stat hides the type of the same name. Only
    // the call's return value is used.
    struct stat info {};
    Print(out, "Settings file: " + file + (::stat(file.c_str(), &info) == 0 ? "" : " (not written yet)"));
    for (const std::string& notice : notices)
        Print(out, "  " + notice);
}

// Whether the rule that gives the interface to its users is installed; nothing where the system needs none.
void PrintRuleState(const std::vector<std::string>& rulePaths, std::FILE* out) {
    // An empty list means the system needs no rule, which differs from a rule that is missing, so
    // nothing is printed.
    if (rulePaths.empty())
        return;
    // The first path that exists settles it. Presence alone is tested; the rule's content is not
    // read.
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

std::string AccessText(const platform::NodeAccess& access) {
    char mode[8];
    // Octal with at least four digits, as chmod takes it: a mode of 432 is printed as "0660".
    std::snprintf(mode, sizeof mode, "%04o", access.mode);
    return "owner " + access.owner + ", group " + access.group + ", mode " + mode;
}

// What opening an interface found gives, in the operator's terms.
std::string UsbOpenState(const platform::HidOpenResult& opened) {
    if (opened.Device)
        return "opens";
    const int error = opened.Result.Error;
    // The order of these tests picks the message. A lock refused with EBUSY is told as use by
    // another program, and a lock that failed with EACCES is caught by LockFailed before it could
    // be blamed on the device's permissions.
    if (error == EBUSY)
        return "in use by another program";
    if (opened.LockFailed)
        return std::string("cannot be locked against a second tester: ") + std::strerror(error);
    if (error == EACCES || error == EPERM)
        return HostSystemTexts().hidNoPermission +
               (opened.Access ? " (now " + AccessText(*opened.Access) + ")" : std::string());
    // With an error of 0 the reason is left out, as strerror would describe success.
    return std::string("cannot be opened") + (error ? std::string(": ") + std::strerror(error) : "");
}

// Why the folder searched gave nothing at all; `hidDir` says whether it is the virtual devices' folder.
std::string FolderProblemText(const platform::HidListingProblem& problem, bool hidDir) {
    const std::string access = problem.Access ? " (" + AccessText(*problem.Access) + ")" : std::string();
    switch (problem.Error) {
    case ENOENT:
        return problem.Path + (hidDir
                                   ? " does not exist: start the simulator, or unset PELKAN_HID_DIR to "
                                     "search the real interface"
                                   : " does not exist: this kernel has no hidraw support, or no sysfs here");
    case ENOTDIR:
        return problem.Path + " is not a folder" + (hidDir ? ": PELKAN_HID_DIR must name one" : "");
    case EACCES:
    case EPERM:
        return "no permission to list " + problem.Path + access;
    default:
        return problem.Path + " cannot be listed: " + std::strerror(problem.Error);
    }
}

// Why one entry of the folder is not among the devices found.
std::string EntryProblemText(const platform::HidListingProblem& problem) {
    const std::string access = problem.Access ? " (" + AccessText(*problem.Access) + ")" : std::string();
    switch (problem.Error) {
    case ENAMETOOLONG:
        // A socket address holds its path in a small array of fixed size, so the length is given
        // in the bytes that limit counts.
        return "cannot be reached: its path is " + std::to_string(problem.Path.size()) +
               " bytes, too long for a socket address (choose a shorter folder)";
    case EACCES:
    case EPERM:
        return "cannot be reached: no permission" + access;
    case ECONNREFUSED:
        return "cannot be reached: nothing listens there (left behind by a program that ended?)";
    case ETIMEDOUT:
        return "said no hello in time: not a virtual HID device, or one that is stuck";
    case EPROTO:
        return "does not say which device it is (no vendor and product ID)";
    default:
        return std::string("cannot be reached: ") + std::strerror(problem.Error);
    }
}

// The interfaces found, what opening each gives, and why any device searched for is not among them.
void PrintUsbInterfaces(CPelkanTesterApp& app, std::FILE* out) {
    char ids[32];
    // Each ID takes four hexadecimal digits, zeros in front included, so the text is 25 characters
    // and fits the buffer with its terminator.
    std::snprintf(ids, sizeof ids, "vendor %04X, product %04X", proto::InterfaceVendorId,
                  proto::InterfaceProductId);
    // getEnv may be unset; the variable then counts as not given.
    const auto hidDir = app.System().getEnv ? app.System().getEnv("PELKAN_HID_DIR") : std::nullopt;
    Print(out, std::string("USB interfaces (") + ids + ", " + HidDevicesSearched(hidDir) + "):");
    platform::HidTransport* hid = app.System().hid;
    if (!hid) {
        Print(out, "  none found");
        return;
    }
    const std::vector<platform::HidDeviceInfo> devices = hid->Enumerate();
    // Taken right after Enumerate and before any Open, so the problems belong to the same search
    // as the devices.
    const std::vector<platform::HidListingProblem> problems = hid->ListingProblems();
    int found = 0;
    for (const platform::HidDeviceInfo& device : devices) {
        // Devices with other IDs get no line, but they stay in `devices` and are counted for the
        // closing message.
        if (device.VendorId != proto::InterfaceVendorId || device.ProductId != proto::InterfaceProductId)
            continue;
        ++found;
        Print(out, "  " + Padded(device.Path, 28) + " " + UsbOpenState(hid->Open(device.Path)));
    }
    // A variable that is set but empty counts as unset, so the advice about PELKAN_HID_DIR is
    // given only when it names something.
    const bool hidDirSet = hidDir && !hidDir->empty();
    for (const platform::HidListingProblem& problem : problems) {
        if (problem.WholeFolder)
            Print(out, "  none found: " + FolderProblemText(problem, hidDirSet));
        else
            Print(out, "  " + Padded(problem.Path, 28) + " " + EntryProblemText(problem));
    }
    // A problem with the whole folder has already printed its own "none found" line, so the
    // summary below must not add a second one.
    const bool folderProblem = std::any_of(
        problems.begin(), problems.end(), [](const platform::HidListingProblem& p) { return p.WholeFolder; });
    if (found == 0 && !folderProblem) {
        // With nothing found, each listed device is one with other IDs, so the size is their
        // count. One gives "1 other HID device, not with these IDs", three give "3 other HID
        // devices, none with these IDs".
        const std::size_t others = devices.size();
        Print(out, others == 0 ? std::string("  none found")
                               : "  none found: " + std::to_string(others) +
                                     (others == 1 ? " other HID device, not" : " other HID devices, none") +
                                     " with these IDs");
    }
}

} // namespace

void CheckRecordsSetup(const records::StoreChoice& store, const std::string& server,
                       const std::string& settingsNotice, std::FILE* out) {
    // No path has two meanings: with an empty Problem the records are switched off, otherwise
    // Problem says why no store could be chosen.
    if (!store.Path) {
        Print(out, "Records store: none" + (store.Problem.empty() ? std::string(" (records are off)")
                                                                  : ": " + store.Problem));
    } else {
        std::error_code error;
        // The overload that takes an error code does not throw when the path cannot be examined,
        // so the report goes on.
        Print(out, "Records store: " + store.Path->string() +
                       (std::filesystem::exists(*store.Path, error) ? "" : " (not written yet)"));
    }
    if (!settingsNotice.empty())
        Print(out, "  " + settingsNotice);
    // The waiting runs and the TLS notes matter only with a server, so the section ends here
    // without one.
    if (server.empty()) {
        Print(out, "Records server: none (--records-server=CONNINFO --remember shares the runs with the line)");
        return;
    }
    // Only the masked form is printed; the connection attempt below needs the string with its
    // password.
    Print(out, "Records server: " + records::MaskConnInfo(server));
    const records::ServerReach reach = records::ReachLineServer(server, std::chrono::seconds{5});
    // A server that is not reached does not end the section, since that is when the count of
    // waiting runs matters. It comes from the local store and needs no connection.
    Print(out, reach.Reached ? std::string("  reached") : "  not reached: " + reach.Problem);
    if (store.Path) {
        if (const std::string waiting = WaitingLine(*store.Path); !waiting.empty())
            Print(out, "  " + waiting);
    }
    for (const std::string& note : RecordsServerTlsNotes())
        Print(out, "  " + note);
}

std::vector<std::string> RecordsServerTlsNotes() {
    // An empty LineServerTls means the client library offers no TLS. A build without the server
    // has no connection to warn about, so it gets no notes either.
    if (!records::LineServerBuilt() || !records::LineServerTls().empty())
        return {};
    // The text is broken by hand because the caller prints each entry as an indented line of its
    // own. In the example, ssh forwards local port 5433 to the database's port 5432, which is why
    // the connection then names this machine and 5433.
    return {"This build connects without TLS: its PostgreSQL client library has none. SCRAM-SHA-256",
            "still keeps the password off the wire, but the runs travel in the clear, and",
            "sslmode=require or verify-full is refused. To encrypt the way, tunnel it over SSH:",
            "ssh -N -L 5433:DBHOST:5432 USER@DBHOST, then host=127.0.0.1 port=5433."};
}

void CheckSetup(CPelkanTesterApp& app, std::FILE* out, const std::vector<std::string>& rulePaths) {
    // Comes before the sections that ask for port paths and origins, so that they reflect the
    // settings file. The notices about its broken lines are kept until PrintSettingsFile shows
    // them under the file's name.
    const std::vector<std::string> notices = app.ReadComPortSettings();
    // Without the service the list is empty, and the report says that none were found.
    const std::vector<platform::SerialDeviceInfo> devices = app.System().serialDevices
                                                                ? app.System().serialDevices->Find()
                                                                : std::vector<platform::SerialDeviceInfo>{};
    PrintSerialDevices(app, devices, out);
    PrintComPorts(app, devices, out);
    PrintSettingsFile(app, notices, out);

    PrintUsbInterfaces(app, out);
    PrintRuleState(rulePaths, out);
}

} // namespace cli
