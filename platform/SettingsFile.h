// The tester's own small settings files in the user's configuration folder: where they live, making that
// folder, reading one, changing one under a lock so that two writers never lose each other's change, and
// replacing one so that a reader never sees it half written. Defined by each backend.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// $XDG_CONFIG_HOME/pelkan-tester, else $HOME/.config/pelkan-tester; empty when neither variable names an
// absolute folder (the XDG base directory rules ignore a relative XDG_CONFIG_HOME). On Windows
// %APPDATA%\pelkan-tester.
std::string SettingsFolder(const EnvironmentLookup& getEnv);

// The file `name` in that folder, joined with the system's own separator; empty when there is no folder.
std::string SettingsFile(const EnvironmentLookup& getEnv, const std::string& name);

// Makes the settings folder when it is missing (mode 0700, as the XDG rules ask), and the configuration
// folder it sits in ($XDG_CONFIG_HOME, ~/.config), but never the folder those are named from: a missing home
// is a mistyped HOME or a user without one, and making it would hide that (on Windows only our folder in
// %APPDATA% is made). Returns why it could not, for example "HOME names /home/op, which does not exist" or,
// when no variable names a folder, "neither XDG_CONFIG_HOME nor HOME names one"; nothing once it is there.
std::optional<std::string> MakeSettingsFolder(const EnvironmentLookup& getEnv);

// Why the system would refuse `path` for its length alone, for example "5000 bytes, the system takes at most
// 4095" or "one of its names has 300 bytes, the system takes at most 255"; empty when it would not.
std::string PathLengthProblem(const std::string& path);

struct TextFileRead {
    bool Exists = false;
    std::string Text;
    int Error = 0; //!< errno when it exists but could not be read; EFBIG when longer than the limit
    // What is there instead of a regular file ("a FIFO", "a directory", "a character device"), which is
    // neither opened nor read: a FIFO would hold the reader until a writer came. Error is set too.
    std::string NotAFile;
};
// Reads a regular file whole (following links), up to `limit` bytes.
TextFileRead ReadTextFile(const std::string& path, std::size_t limit);

// Runs `change` while this process alone holds the lock file `lockPath` (made when missing and never removed:
// a lock file removed after use could be locked by two processes at once, each on a file of its own).
// Waits up to `wait` for another holder to let go. Returns 0 once `change` has run, EWOULDBLOCK when the lock
// stayed taken for the whole wait, or the errno of opening the lock file; `change` has not run then.
int WithFileLock(const std::string& lockPath, std::chrono::milliseconds wait,
                 const std::function<void()>& change);

struct FileReplace {
    int Error = 0;       //!< 0, or the errno of the step that failed
    std::string Written; //!< the file replaced: `path`, or the file its links lead to
};
// Replaces the file at `path` whole: writes a temporary file beside it and renames it into place. A link
// stays a link: the file it leads to is replaced (and made when the link leads nowhere yet, as editors do;
// not the folder it would be in). The file keeps its permissions (and its owner and group where this user
// may keep them). A new file is private to its user. Makes no folder.
FileReplace ReplaceTextFile(const std::string& path, const std::string& text);

} // namespace platform
