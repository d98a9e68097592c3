// The tester's own small settings files in the user's configuration folder: where they live, reading one, and
// replacing one so that a reader never sees it half written. Defined by each backend.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// $XDG_CONFIG_HOME/pelkan-tester, else $HOME/.config/pelkan-tester; empty when neither variable names an
// absolute folder (the XDG base directory rules ignore a relative XDG_CONFIG_HOME).
std::string SettingsFolder(const EnvironmentLookup& getEnv);

// The file `name` in that folder, joined with the system's own separator; empty when there is no folder.
std::string SettingsFile(const EnvironmentLookup& getEnv, const std::string& name);

struct TextFileRead {
    bool Exists = false;
    std::string Text;
    int Error = 0; //!< errno when it exists but could not be read; EFBIG when longer than the limit
};
TextFileRead ReadTextFile(const std::string& path, std::size_t limit);

// Writes a temporary file beside `path` and renames it into place, creating missing folders (mode 0700, as
// the XDG rules ask for the configuration folder). Returns 0 or the errno of the step that failed.
int ReplaceTextFile(const std::string& path, const std::string& text);

} // namespace platform
