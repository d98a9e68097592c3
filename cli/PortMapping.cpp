#include "cli/PortMapping.h"

#include "app/PelkanTesterApp.h"
#include "link/ComPortSettings.h"
#include "platform/SerialDevices.h"

#include <cstring>
#include <filesystem>

namespace cli {
namespace {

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
    const auto port =
        equals == std::string::npos ? std::nullopt : links::PortNumber(text.substr(0, equals));
    if (!port) {
        parse.error = "expected COMn=PATH";
        return parse;
    }
    if (*port < 1 || *port > links::PortCount) {
        parse.error = text.substr(0, equals) + " is not one of COM1 to COM30";
        return parse;
    }
    std::string path = text.substr(equals + 1);
    if (path.find_first_of("\r\n") != std::string::npos) {
        parse.error = "the path contains a line break";
        return parse;
    }
    // Absolute as the system reads it: on Windows a device name (\\.\COM7) is, and normalising one breaks it.
    if (!path.empty() && !platform::IsAbsolutePath(path)) {
        std::error_code error;
        path = std::filesystem::absolute(path, error).lexically_normal().string();
        if (error) {
            parse.error = "the path cannot be made absolute: " + error.message();
            return parse;
        }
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
    for (const PortMapping& mapping : mappings) {
        const std::string name = "COM" + std::to_string(mapping.port);
        if (std::string error = app.RememberComPort(mapping.port, mapping.path); !error.empty()) {
            Say(err, "pelkan-tester-cli: " + error);
            return 2;
        }
        if (mapping.path.empty())
            Say(out, name + " forgotten: it leads to " + app.ComPortPath(mapping.port) + " again");
        else
            Say(out, name + " = " + mapping.path);
        if (app.ComPortOrigin(mapping.port) == CPelkanTesterApp::ComPortSource::Environment)
            Say(out, "  PELKAN_" + name + " is set here and overrides it while it is set");
        if (std::string stable = StableNameFor(app, mapping.path); !stable.empty())
            Say(out, "  tip: " + stable +
                         " names the same device and keeps its name when it is plugged in "
                         "elsewhere");
    }
    Say(out, "Remembered in " + app.ComPortSettingsPath());
    return 0;
}

} // namespace cli
