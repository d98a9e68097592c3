/*
 * Checks how the path of the records file is picked from an option and a few environment values,
 * and how the folder for it is made. The choice gets its values as arguments, so the real
 * environment plays no part, while the folder tests work on the disk inside a scratch folder.
 * Problems come back as text, and an empty string means there was none.
 */
#include "RecordsFixtures.h"

#include "records/StoreLocation.h"

#include <gtest/gtest.h>

#include <fstream>

namespace records {
namespace {

TEST(StoreLocation, ChoosesTheOptionThenTheDataFolders) {
    if (const auto why = testing::NoPosixPaths(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* Option;
        std::optional<std::string> XdgDataHome;
        std::optional<std::string> Home;
        std::optional<std::string> Path;
    };
    // An empty or relative XDG_DATA_HOME counts as unset: "relative/data" with home /home/ana
    // still gives the path under /home/ana/.local/share. An option wins over both folders and may
    // itself be relative, and "off" gives no path.
    const Case cases[] = {
        {"", "/data", "/home/ana", "/data/pelkan-tester/records.sqlite3"},
        {"", std::nullopt, "/home/ana", "/home/ana/.local/share/pelkan-tester/records.sqlite3"},
        {"", "", "/home/ana", "/home/ana/.local/share/pelkan-tester/records.sqlite3"},
        {"", "relative/data", "/home/ana", "/home/ana/.local/share/pelkan-tester/records.sqlite3"},
        {"/srv/line.sqlite3", "/data", "/home/ana", "/srv/line.sqlite3"},
        {"here.sqlite3", std::nullopt, std::nullopt, "here.sqlite3"},
        {"off", "/data", "/home/ana", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto choice = ChooseStorePath(c.Option, {c.XdgDataHome, c.Home});
        EXPECT_EQ(choice.Path ? std::optional<std::string>(choice.Path->string()) : std::nullopt, c.Path)
            << "option '" << c.Option << "', XDG_DATA_HOME " << c.XdgDataHome.value_or("unset");
        // This holds for "off" too, so a missing path alone does not mean failure.
        EXPECT_EQ(choice.Problem, "");
    }
}

TEST(StoreLocation, WithoutAnyHomeItSaysSo) {
    const auto choice = ChooseStorePath("", {std::nullopt, std::nullopt});
    EXPECT_FALSE(choice.Path);
    EXPECT_EQ(choice.Problem,
              "no home folder to keep the records in (HOME is not set); choose one with --records");
}

TEST(StoreLocation, MakesAMissingFolderForItsOwnerOnly) {
    if (const auto why = testing::NoModeBits(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testing::ScratchFolder scratch;
    const auto store = scratch.Path() / "share" / "pelkan-tester" / "records.sqlite3";
    EXPECT_EQ(MakeStoreFolder(store), "");
    EXPECT_EQ(std::filesystem::status(store.parent_path()).permissions(), std::filesystem::perms::owner_all);
    // A folder the owner already has is left as they set it.
    std::filesystem::permissions(store.parent_path(), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::group_exec);
    // The folder now has mode 0750; a call that set 0700 again would fail the next check.
    EXPECT_EQ(MakeStoreFolder(store), "");
    EXPECT_EQ(std::filesystem::status(store.parent_path()).permissions(),
              std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec);
}

TEST(StoreLocation, AFolderThatCannotBeMadeIsExplained) {
    testing::ScratchFolder scratch;
    // A plain file stands where a parent folder is needed, so making the folder fails even for
    // root.
    std::ofstream(scratch / "a file") << "x";
    const auto problem = MakeStoreFolder(scratch.Path() / "a file" / "pelkan-tester" / "records.sqlite3");
    EXPECT_NE(problem.find("a file"), std::string::npos) << problem;
    EXPECT_NE(problem, "");
}

} // namespace
} // namespace records
