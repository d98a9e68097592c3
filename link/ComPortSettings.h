// The remembered COM ports: a text file of COMn=PATH lines that the operator may also edit by hand. Reading
// never fails as a whole: a line that makes no sense is skipped and named. Writing changes only the lines of
// the port it sets, so comments and the operator's own lines stay as they were.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace links {

inline constexpr int PortCount = 30;
inline constexpr const char* SettingsFileName = "com-ports.conf";
// Beside it, taken by whoever changes it; never removed (see platform::WithFileLock).
inline constexpr const char* SettingsLockName = ".com-ports.lock";
inline constexpr std::size_t MaxSettingsBytes = 64 * 1024;

struct SettingsProblem {
    int Line = 0;     //!< 1-based
    std::string Text; //!< why the line was skipped, for example "COM31 is not one of COM1 to COM30"
    bool operator==(const SettingsProblem&) const = default;
};

struct Settings {
    std::array<std::string, PortCount> Paths; //!< element n-1 for COMn; empty: not remembered
    std::vector<SettingsProblem> Problems;
};

// The number of a "COMn" key (COM in any case, n decimal), or nothing when the key is not of that form. A
// number out of range comes back as it is (one too large for a long as 0), so a caller can say what was
// meant.
std::optional<long> PortNumber(std::string_view key);

// Lines are COMn=PATH (COM in any case, n from 1 to 30, PATH absolute as the system reads it, without a NUL
// byte and no longer than the system takes), blanks around both sides ignored; empty lines and lines starting
// with # are skipped silently. The first line for a port counts.
Settings ParseSettings(std::string_view text);

// The text with COMn set to PATH: the port's first line replaced, its other lines dropped, or a line added at
// the end; an empty PATH drops the port's lines. A new file starts with a comment that says what it is.
std::string SetPort(std::string_view text, int port, const std::string& path);

} // namespace links
