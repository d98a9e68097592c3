// Where the store lives: the host's --records option, else the user's data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace records {

// What the system says about the user's folders; SystemStoreEnvironment reads it (one backend per system).
// All text in UTF-8.
struct StoreEnvironment {
    std::optional<std::string> XdgDataHome; //!< $XDG_DATA_HOME
    std::optional<std::string> Home;        //!< $HOME
    //! %LOCALAPPDATA%, where the system has one (Windows)
    std::optional<std::string> LocalAppData = std::nullopt;
};

struct StoreChoice {
    std::optional<std::filesystem::path> Path; //!< empty: no store (asked for, or Problem says why not)
    std::string Problem;
};

// `option` is the --records value (UTF-8), empty when not given: "off" records nothing, anything else is the
// file. Without it: %LOCALAPPDATA%\pelkan-tester\records.sqlite3 where the system names that folder, else
// $XDG_DATA_HOME/pelkan-tester/records.sqlite3 when XDG_DATA_HOME is an absolute path (the base
// directory rules ignore a relative one), else ~/.local/share/pelkan-tester/records.sqlite3.
StoreChoice ChooseStorePath(std::string_view option, const StoreEnvironment& environment);

StoreEnvironment SystemStoreEnvironment();

// Makes the store's folder when it is missing, readable by its owner only (0700; on Windows the folder takes
// the access rules of the one it is made in, which below %LOCALAPPDATA% admit its owner, the system and
// administrators only); the problem, empty when it exists afterwards. A folder that already exists is left as
// its owner set it.
std::string MakeStoreFolder(const std::filesystem::path& storePath);

} // namespace records
