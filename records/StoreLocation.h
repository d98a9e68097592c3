// Where the store lives: the host's --records option, else the user's data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace records {

// What the system says about the user's folders; SystemStoreEnvironment reads it (one backend per system).
struct StoreEnvironment {
    std::optional<std::string> XdgDataHome; //!< $XDG_DATA_HOME
    std::optional<std::string> Home;        //!< $HOME
};

struct StoreChoice {
    std::optional<std::filesystem::path> Path; //!< empty: no store (asked for, or Problem says why not)
    std::string Problem;
};

// `option` is the --records value, empty when not given: "off" records nothing, anything else is the file.
// Without it: $XDG_DATA_HOME/pelkan-tester/records.sqlite3 when XDG_DATA_HOME is an absolute path (the base
// directory rules ignore a relative one), else ~/.local/share/pelkan-tester/records.sqlite3.
StoreChoice ChooseStorePath(std::string_view option, const StoreEnvironment& environment);

StoreEnvironment SystemStoreEnvironment();

// Makes the store's folder when it is missing, readable by its owner only (0700); the problem, empty when it
// exists afterwards. A folder that already exists is left as its owner set it.
std::string MakeStoreFolder(const std::filesystem::path& storePath);

} // namespace records
