// The remembered COM ports' file, as an operator may leave it: whatever its bytes, parsing never crashes and
// names only lines that are there; setting a port to any path the file can hold, then parsing, gives that
// path for that port and leaves every other port as it was; forgetting the port leaves it unset.
//
// Input: byte 0 picks the port, byte 1 where the rest splits into the file's text and the path.
#include "link/ComPortSettings.h"
#include "platform/SerialDevices.h"
#include "platform/SettingsFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::size_t LineCount(std::string_view text) {
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A path a COMn=PATH line can carry whole: on one line, no blanks at its ends (they are not part of it), and
// one the system could open.
bool FitsOnALine(const std::string& path) {
    if (path.empty() || path.find_first_of(std::string_view("\n\0", 2)) != std::string::npos)
        return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    return !blank(path.front()) && !blank(path.back()) && platform::IsAbsolutePath(path) &&
           platform::PathLengthProblem(path).empty();
}

void CheckParsed(std::string_view text) {
    const links::Settings settings = links::ParseSettings(text);
    const std::size_t lines = LineCount(text);
    for (const links::SettingsProblem& problem : settings.Problems) {
        if (problem.Line < 1 || static_cast<std::size_t>(problem.Line) > lines || problem.Text.empty())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int port = data[0] % links::PortCount + 1;
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut = rest.size() * data[1] / 255;
    const std::string text(rest.substr(0, cut));
    const std::string path(rest.substr(cut));

    CheckParsed(rest);
    const links::Settings before = links::ParseSettings(text);
    const auto index = static_cast<std::size_t>(port - 1);
    auto othersKept = [&](const links::Settings& after) {
        for (std::size_t k = 0; k < before.Paths.size(); ++k) {
            if (k != index && after.Paths[k] != before.Paths[k])
                return false;
        }
        return true;
    };

    if (FitsOnALine(path)) {
        const std::string set = links::SetPort(text, port, path);
        const links::Settings after = links::ParseSettings(set);
        if (after.Paths[index] != path || !othersKept(after))
            __builtin_trap();
        CheckParsed(set);
    }
    const links::Settings forgotten = links::ParseSettings(links::SetPort(text, port, ""));
    if (!forgotten.Paths[index].empty() || !othersKept(forgotten))
        __builtin_trap();
    return 0;
}
