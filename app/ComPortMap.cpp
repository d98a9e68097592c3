/*
 * Decides which device path a COM port leads to and keeps the operator's choices in the settings
 * file. Lookups go from the environment to rememberedComPorts_ to the platform's default and do
 * not open the file, so its paths count only once ReadComPortSettings has run. Remembering edits
 * the file under a lock, then refreshes rememberedComPorts_ from the text just written.
 * ComPortPathProblem stands apart: RememberComPorts does not call it, so a caller judges a path
 * beforehand.
 */
#include "app/ComPortMap.h"

#include "app/PelkanTesterApp.h"
#include "link/ComPortSettings.h"
#include "platform/RemoteSerialPort.h"
#include "platform/SerialPort.h"
#include "platform/SettingsFile.h"

#include <cerrno>
#include <cstring>

namespace {

// The 64 KiB is spelled out here while the reads take their limit from links::MaxSettingsBytes, so
// the two have to change together.
std::string WhyNotRead(const std::string& file, const platform::TextFileRead& read) {
    if (!read.NotAFile.empty())
        return "Settings file " + file + " is " + read.NotAFile + ", not a regular file: not read";
    if (read.Error == EFBIG)
        return "Settings file " + file + " is larger than 64 KiB: not read";
    return "Settings file " + file + " cannot be read: " + std::strerror(read.Error);
}

// PELKAN_COMn, when set and not empty: it overrides the settings file, for one run or one shell.
std::optional<std::string> FromEnvironment(const platform::System& system, int n) {
    if (!system.getEnv)
        return std::nullopt;
    auto mapped = system.getEnv("PELKAN_COM" + std::to_string(n));
    return mapped && !mapped->empty() ? mapped : std::nullopt;
}

// An n outside 1 to PortCount reads as nothing remembered. The empty string is static because a
// reference is returned, and a local one would be gone by then.
const std::string& RememberedFor(const std::array<std::string, links::PortCount>& remembered, int n) {
    static const std::string None;
    return n >= 1 && n <= links::PortCount ? remembered[static_cast<std::size_t>(n - 1)] : None;
}

} // namespace

namespace app {

std::string ComPortPathProblem(const std::string& path) {
    // One line per port in the settings file.
    if (path.find_first_of("\r\n") != std::string::npos)
        return "the path contains a line break";
    if (platform::IsRemotePortUrl(path)) {
        if (const auto remote = platform::ParseRemotePortUrl(path); !remote.Address)
            return remote.Error;
    }
    // The settings file would skip it as too long, and the system would never open it.
    if (std::string tooLong = platform::PathLengthProblem(path); !tooLong.empty())
        return "the path is too long: " + tooLong;
    return {};
}

} // namespace app

std::string CPelkanTesterApp::ComPortPath(int n) const {
    if (std::optional<std::string> mapped = FromEnvironment(System(), n))
        return *mapped;
    if (const std::string& remembered = RememberedFor(rememberedComPorts_, n); !remembered.empty())
        return remembered;
    return platform::DefaultComPortPath(n);
}

// Has to test the sources in the order ComPortPath does, or it would name one the path did not
// come from.
CPelkanTesterApp::ComPortSource CPelkanTesterApp::ComPortOrigin(int n) const {
    if (FromEnvironment(System(), n))
        return ComPortSource::Environment;
    return RememberedFor(rememberedComPorts_, n).empty() ? ComPortSource::Default : ComPortSource::Settings;
}

std::string CPelkanTesterApp::ComPortSettingsPath() const {
    return platform::SettingsFile(System().getEnv, links::SettingsFileName);
}

std::vector<std::string> CPelkanTesterApp::ReadComPortSettings() {
    // Emptied first, so that after a missing folder or a failed read no path from an earlier read
    // lingers.
    rememberedComPorts_ = {};
    const std::string file = ComPortSettingsPath();
    if (file.empty())
        return {};
    const platform::TextFileRead read = platform::ReadTextFile(file, links::MaxSettingsBytes);
    if (read.Error != 0)
        return {WhyNotRead(file, read)};
    links::Settings settings = links::ParseSettings(read.Text);
    rememberedComPorts_ = settings.Paths;
    std::vector<std::string> notices;
    for (const links::SettingsProblem& problem : settings.Problems)
        notices.push_back("Settings file " + file + ", line " + std::to_string(problem.Line) +
                          " skipped: " + problem.Text);
    return notices;
}

std::string CPelkanTesterApp::RememberComPort(int n, const std::string& path) {
    return RememberComPorts({{n, path}});
}

std::string CPelkanTesterApp::RememberComPorts(const std::vector<std::pair<int, std::string>>& paths) {
    const std::string file = ComPortSettingsPath();
    // Comes before the lock, whose file is placed in the same settings folder. A value here means
    // the folder could not be had.
    if (std::optional<std::string> why = platform::MakeSettingsFolder(System().getEnv)) {
        if (file.empty())
            return "there is no configuration folder: " + *why;
        return "Settings folder " + platform::SettingsFolder(System().getEnv) + " cannot be made: " + *why;
    }
    const std::string lock = platform::SettingsFile(System().getEnv, links::SettingsLockName);
    std::string outcome;
    const int locked = platform::WithFileLock(lock, ComPortSettingsWait, [&] {
        // Read under the lock, so a change made since start-up (by hand, or by another tester a moment
        // ago) is kept.
        const platform::TextFileRead read = platform::ReadTextFile(file, links::MaxSettingsBytes);
        // Gives up before any write: going on without the file's text would drop the lines of the
        // other ports.
        if (read.Error != 0) {
            outcome = WhyNotRead(file, read);
            return;
        }
        std::string text = read.Text;
        // The ports are all changed in memory and written in one go, which makes the change all or
        // nothing.
        for (const auto& [n, path] : paths)
            text = links::SetPort(text, n, path);
        const platform::FileReplace replaced = platform::ReplaceTextFile(file, text);
        if (replaced.Error != 0) {
            const std::string link = replaced.Written != file ? " (a link to " + replaced.Written + ")" : "";
            outcome = "Settings file " + file + link + " cannot be written: " + std::strerror(replaced.Error);
            return;
        }
        // Done only after the write succeeded, and from the whole text, so lines another program
        // changed since start-up take effect here too.
        rememberedComPorts_ = links::ParseSettings(text).Paths;
    });
    // The lock's own result is kept apart from `outcome`, which the lambda sets only when it ran
    // and failed.
    if (locked == EWOULDBLOCK)
        return "another pelkan-tester is changing " + file + "; try again";
    if (locked != 0)
        return "Settings file " + file + " cannot be locked with " + lock + ": " + std::strerror(locked);
    return outcome;
}
