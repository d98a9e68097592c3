#include "records/StoreLocation.h"

#include <system_error>

namespace records {

StoreChoice ChooseStorePath(std::string_view option, const StoreEnvironment& environment) {
    if (option == "off") {
        return {};
    }
    if (!option.empty()) {
        return {std::filesystem::path(option), {}};
    }
    std::filesystem::path dataHome;
    if (environment.XdgDataHome && std::filesystem::path(*environment.XdgDataHome).is_absolute()) {
        dataHome = *environment.XdgDataHome;
    } else if (environment.Home && !environment.Home->empty()) {
        dataHome = std::filesystem::path(*environment.Home) / ".local" / "share";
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
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), error);
    }
    if (!error && std::filesystem::create_directory(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    if (error) {
        return folder.string() + ": " + error.message();
    }
    return {};
}

} // namespace records
