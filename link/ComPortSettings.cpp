/*
 * Turns the settings text into one path per port, and edits that text, working on strings alone.
 * Lines cuts the text up for both directions: ParseSettings judges each line and records a path or
 * a problem, while SetPort copies the lines and changes those whose key names its port. Both read
 * keys through PortNumber, so they agree on which port a line belongs to.
 */
#include "link/ComPortSettings.h"

#include "platform/RemoteSerialPort.h"
#include "platform/SerialDevices.h"
#include "platform/SettingsFile.h"

#include <charconv>

namespace links {
namespace {

constexpr std::string_view Blanks = " \t\r";

constexpr std::string_view NewFileHeader =
    "# COM ports of pelkan-tester, one COMn=PATH a line (PATH absolute, n from 1 to 30).\n"
    "# Written by pelkan-tester-cli --map-port and the window's \"Serial Devices\"; PELKAN_COMn overrides a "
    "line.\n";

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    // A character other than a blank exists here, so find_last_not_of cannot return npos.
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

struct Line {
    std::string_view Text; //!< without its newline
    bool HasNewline = false;
};

std::vector<Line> Lines(std::string_view text) {
    // A newline ends a line and starts none: "a\n" is one line, "a\nb" two, the second without
    // HasNewline. The views point into the caller's text.
    std::vector<Line> lines;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        lines.push_back({text.substr(0, eol), eol != std::string_view::npos});
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    }
    return lines;
}

// The port a line sets (its key alone, whatever its path), or nothing for comments and other lines.
std::optional<long> PortOfLine(std::string_view line) {
    line = Trimmed(line);
    const auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
        return std::nullopt;
    return PortNumber(Trimmed(line.substr(0, equals)));
}

} // namespace

std::optional<long> PortNumber(std::string_view key) {
    if (key.size() < 4)
        return std::nullopt;
    // Setting bit 0x20 turns an ASCII capital into its small letter; the size check above keeps
    // key[3] readable.
    for (std::size_t i = 0; i < 3; ++i) {
        if ((key[i] | 0x20) != "com"[i])
            return std::nullopt;
    }
    long number = 0;
    const char* end = key.data() + key.size();
    const auto [stop, ec] = std::from_chars(key.data() + 3, end, number);
    if (ec == std::errc::result_out_of_range)
        return 0;
    // from_chars accepts a minus sign for a long, so "COM-5" is turned away by hand; "COM5x" fails
    // because stop falls short of end.
    if (ec != std::errc{} || stop != end || key[3] == '-' || key[3] == '+')
        return std::nullopt;
    return number;
}

Settings ParseSettings(std::string_view text) {
    Settings settings;
    // The line that set each port, or 0 while none has; line numbers start at 1, so 0 is free for
    // this.
    std::array<int, PortCount> firstLine{};
    int number = 0;
    for (const Line& line : Lines(text)) {
        // Counted before any skip, so comments and empty lines keep the numbers in step with the
        // file.
        ++number;
        const std::string_view content = Trimmed(line.Text);
        if (content.empty() || content.front() == '#')
            continue;
        auto problem = [&](std::string why) { settings.Problems.push_back({number, std::move(why)}); };
        const auto equals = content.find('=');
        const auto port =
            equals == std::string_view::npos ? std::nullopt : PortNumber(Trimmed(content.substr(0, equals)));
        if (!port) {
            problem("expected COMn=PATH");
            continue;
        }
        const std::string name = "COM" + std::to_string(*port);
        if (*port < 1 || *port > PortCount) {
            // Quotes the key as written: a number too large for a long arrives as 0, and name
            // would then say COM0.
            problem(std::string(Trimmed(content.substr(0, equals))) + " is not one of COM1 to COM30");
            continue;
        }
        const std::string_view path = Trimmed(content.substr(equals + 1));
        if (path.empty()) {
            problem("no path for " + name);
            continue;
        }
        // Handed to the system, a path ends at its first NUL byte: the port would lead somewhere else.
        if (path.find('\0') != std::string_view::npos) {
            problem("the path for " + name + " contains a NUL byte");
            continue;
        }
        if (!platform::IsAbsolutePath(std::string(path)) && !platform::IsRemotePortUrl(path)) {
            problem("the path for " + name + " is not absolute");
            continue;
        }
        // Named here, or the open would later find "no such device" where the system refused the name.
        if (std::string tooLong = platform::PathLengthProblem(std::string(path)); !tooLong.empty()) {
            problem("the path for " + name + " is too long: " + tooLong);
            continue;
        }
        int& first = firstLine[static_cast<std::size_t>(*port - 1)];
        if (first != 0) {
            problem(name + " was already set on line " + std::to_string(first));
            continue;
        }
        // Only a line that passed every check claims the port: after a COM3 line with a relative
        // path, a later good COM3 line still counts.
        first = number;
        settings.Paths[static_cast<std::size_t>(*port - 1)] = std::string(path);
    }
    return settings;
}

std::string SetPort(std::string_view text, int port, const std::string& path) {
    std::string result = text.empty() && !path.empty() ? std::string(NewFileHeader) : std::string();
    const std::string entry = "COM" + std::to_string(port) + "=" + path;
    // With an empty path the entry counts as written from the start, so the loop drops the port's
    // lines and nothing is added.
    bool written = path.empty();
    for (const Line& line : Lines(text)) {
        // The path plays no part here, so a line that ParseSettings would skip for its path is
        // replaced too.
        if (PortOfLine(line.Text) == port) {
            if (written)
                continue;
            result += entry;
            written = true;
        } else {
            result += line.Text;
        }
        if (line.HasNewline)
            result += '\n';
    }
    if (!written) {
        // The last line kept may lack its newline, and the entry would otherwise run on from it.
        if (!result.empty() && result.back() != '\n')
            result += '\n';
        result += entry;
    }
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    return result;
}

} // namespace links
