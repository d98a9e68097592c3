#include "cli/PortMapping.h"

#include "app/ComPortMap.h"
#include "app/PelkanTesterApp.h"
#include "link/ComPortSettings.h"
#include "platform/RemoteSerialPort.h"
#include "platform/SerialDevices.h"
#include "platform/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cli {
namespace {

// Standard output lost for good (a closed pipe, a full disk): sysexits' EX_IOERR, as for the host's other
// output.
constexpr int ExitOutputLost = 74;

void Say(std::FILE* stream, const std::string& line) {
    std::fprintf(stream, "%s\n", line.c_str());
}

// The /dev/serial/by-id name of the device a path leads to, when the path is not that name already.
std::string StableNameFor(CPelkanTesterApp& app, const std::string& path) {
    if (!app.System().serialDevices)
        return {};
    for (const platform::SerialDeviceInfo& device : app.System().serialDevices->Find()) {
        if (!device.StableName.empty() && device.StableName != path &&
            platform::SameDevice(device.Node, path))
            return device.StableName;
    }
    return {};
}

} // namespace

PortMappingParse ParsePortMapping(const std::string& text) {
    PortMappingParse parse;
    const auto equals = text.find('=');
    const auto port = equals == std::string::npos ? std::nullopt : links::PortNumber(text.substr(0, equals));
    if (!port) {
        parse.error = "expected COMn=PATH";
        return parse;
    }
    if (*port < 1 || *port > links::PortCount) {
        parse.error = text.substr(0, equals) + " is not one of COM1 to COM30";
        return parse;
    }
    std::string path = text.substr(equals + 1);
    // Absolute as the system reads it: on Windows a device name (\\.\COM7) is, and normalising one breaks it.
    // A remote port is taken as written.
    if (!path.empty() && !platform::IsRemotePortUrl(path) && !platform::IsAbsolutePath(path) &&
        path.find_first_of("\r\n") == std::string::npos) {
        std::error_code error;
        path = std::filesystem::absolute(path, error).lexically_normal().string();
        if (error) {
            parse.error = "the path cannot be made absolute: " + error.message();
            return parse;
        }
    }
    if (std::string problem = app::ComPortPathProblem(path); !problem.empty()) {
        parse.error = problem;
        return parse;
    }
    parse.ok = true;
    parse.mapping = {static_cast<int>(*port), path};
    return parse;
}

int MapPorts(CPelkanTesterApp& app, const std::vector<PortMapping>& mappings, std::FILE* out,
             std::FILE* err) {
    for (const PortMapping& mapping : mappings) {
        if (mapping.path.empty())
            continue;
        if (platform::IsRemotePortUrl(mapping.path)) {
            // A server that is down now may well be up when the port is used: said, not refused.
            if (const auto probe = platform::ProbeRemotePort(mapping.path); !probe.Answers)
                Say(err, "pelkan-tester-cli: note: " + mapping.path + " does not answer now (" +
                             probe.Reason + "); --check-setup says what to do");
            continue;
        }
        const platform::TerminalCheck check = platform::CheckTerminal(mapping.path);
        const std::string name = "COM" + std::to_string(mapping.port);
        if (check.Result == platform::TerminalCheck::Verdict::NotTerminal) {
            Say(err, "pelkan-tester-cli: " + name + " cannot lead to " + mapping.path +
                         ": it is no terminal (" + check.Reason + "); nothing was remembered");
            return 2;
        }
        if (check.Result == platform::TerminalCheck::Verdict::Unreachable)
            Say(err, "pelkan-tester-cli: note: " + mapping.path + " cannot be opened now (" +
                         std::strerror(check.Error) + "); --check-setup says what to do");
    }
    for (const std::string& notice : app.ReadComPortSettings())
        Say(err, "pelkan-tester-cli: " + notice);
    // One change of the file for all of them: either every mapping is remembered or none is.
    std::vector<std::pair<int, std::string>> paths;
    std::string changed;
    for (const PortMapping& mapping : mappings) {
        paths.emplace_back(mapping.port, mapping.path);
        changed +=
            (changed.empty() ? "" : ", ") + ("COM" + std::to_string(mapping.port)) + "=" + mapping.path;
    }
    if (std::string error = app.RememberComPorts(paths); !error.empty()) {
        Say(err, "pelkan-tester-cli: " + error);
        return 2;
    }
    std::string said;
    for (const PortMapping& mapping : mappings) {
        const std::string name = "COM" + std::to_string(mapping.port);
        if (mapping.path.empty())
            said += name + " forgotten: it leads to " + app.ComPortPath(mapping.port) + " again\n";
        else
            said += name + " = " + mapping.path + "\n";
        if (app.ComPortOrigin(mapping.port) == CPelkanTesterApp::ComPortSource::Environment)
            said += "  PELKAN_" + name + " is set here and overrides it while it is set\n";
        if (std::string stable = StableNameFor(app, mapping.path); !stable.empty())
            said += "  tip: " + stable +
                    " names the same device and keeps its name when it is plugged in elsewhere\n";
    }
    said += "Remembered in " + app.ComPortSettingsPath() + "\n";
    // One write, so the error is the one that write met; the file is changed by then, and the user is told.
    errno = 0;
    if (std::fwrite(said.data(), 1, said.size(), out) == said.size() && std::fflush(out) == 0)
        return 0;
    Say(err, "pelkan-tester-cli: cannot write to standard output: " +
                 std::string(std::strerror(errno != 0 ? errno : EIO)) + "; the settings file " +
                 app.ComPortSettingsPath() + " was changed all the same: " + changed);
    return ExitOutputLost;
}

} // namespace cli
