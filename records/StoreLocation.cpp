/*
 * Choosing and creating are separate steps: ChooseStorePath only works out a path, or a reason for
 * having none, without touching the disk, while MakeStoreFolder takes a store path and creates
 * what is missing above it.
 */
#include "records/StoreLocation.h"

#include "records/Utf8Path.h"

#include <system_error>

namespace records {

StoreChoice ChooseStorePath(std::string_view option, const StoreEnvironment& environment) {
    if (option == "off") {
        return {};
    }
    if (!option.empty()) {
        return {PathFromUtf8(option), {}};
    }
    std::filesystem::path dataHome;
    // With no LocalAppData, XdgDataHome "data" and Home "/home/bench", the relative "data" is
    // passed over and the result is /home/bench/.local/share/pelkan-tester/records.sqlite3.
    if (environment.LocalAppData && !environment.LocalAppData->empty()) {
        dataHome = PathFromUtf8(*environment.LocalAppData);
    } else if (environment.XdgDataHome && PathFromUtf8(*environment.XdgDataHome).is_absolute()) {
        dataHome = PathFromUtf8(*environment.XdgDataHome);
    } else if (environment.Home && !environment.Home->empty()) {
        dataHome = PathFromUtf8(*environment.Home) / ".local" / "share";
    } else {
        return {std::nullopt,
                "no home folder to keep the records in (HOME is not set); choose one with --records"};
    }
    return {dataHome / "pelkan-tester" / "records.sqlite3", {}};
}

std::string MakeStoreFolder(const std::filesystem::path& storePath) {
    const auto folder = storePath.parent_path();
    if (folder.empty()) {
        return {};
    }
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return {};
    }
    // Folders further up get default permissions; only the last one is narrowed to its owner.
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), error);
    }
    // True only when this call made the folder, so one that another process made meanwhile keeps
    // its permissions.
    if (!error && std::filesystem::create_directory(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    if (error) {
        return Utf8Of(folder) + ": " + error.message();
    }
    return {};
}

} // namespace records
