/*
 * Checks on a POSIX system which folder the settings belong in, and how a settings file is
 * replaced and read back. The folder cases look variables up in a map instead of the process
 * environment, so the machine's own settings play no part. The file cases work below the fixture's
 * scratch folder, of which each test has its own. Replacing makes no folders, so a test that wants
 * a write to succeed calls MakeSettingsFolder first.
 */
#include "platform/SettingsFile.h"
#include "platform/HidFakeDevice.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

// The returned lookup owns the map, so it stays usable after the argument is gone.
platform::EnvironmentLookup Environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        // An unset variable gives nullopt and a variable set to nothing gives an empty string; the
        // case table uses both.
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

TEST(SettingsFolder, FollowsTheXdgRules) {
    struct Case {
        std::map<std::string, std::string> variables;
        const char* folder;
    };
    // An absolute XDG_CONFIG_HOME wins over HOME. Unset, empty or relative, it gives way to HOME
    // plus /.config, and a relative HOME leaves no folder at all.
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/op"}}, "/cfg/pelkan-tester"},
        {{{"HOME", "/home/op"}}, "/home/op/.config/pelkan-tester"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/op"}}, "/home/op/.config/pelkan-tester"},
        {{{"XDG_CONFIG_HOME", "relative/cfg"}, {"HOME", "/home/op"}}, "/home/op/.config/pelkan-tester"},
        {{{"HOME", "relative"}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SettingsFolder(Environment(c.variables)), c.folder);
    EXPECT_EQ(platform::SettingsFolder({}), "");
}

class SettingsFileTest : public testing::Test {
  protected:
    testsupport::ScratchDir scratch;
    std::string Path(const std::string& name) const { return (scratch.Path() / name).string(); }
};

TEST_F(SettingsFileTest, ReplaceInPrivateFoldersLeavesNothingElse) {
    ASSERT_EQ(platform::MakeSettingsFolder(Environment({{"XDG_CONFIG_HOME", Path("config")}})), std::nullopt);
    const std::string file = Path("config/pelkan-tester/com-ports.conf");
    ASSERT_EQ(platform::ReplaceTextFile(file, "COM3=/dev/ttyUSB0\n").Error, 0);
    struct stat info {};
    ASSERT_EQ(::stat(Path("config").c_str(), &info), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a new file is private";
    // The second write meets an existing file, and the read below must find its text alone, not
    // both lines.
    ASSERT_EQ(platform::ReplaceTextFile(file, "COM4=/dev/ttyUSB1\n").Error, 0);
    const platform::TextFileRead read = platform::ReadTextFile(file, 1024);
    EXPECT_TRUE(read.Exists);
    EXPECT_EQ(read.Error, 0);
    EXPECT_EQ(read.Text, "COM4=/dev/ttyUSB1\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(Path("config/pelkan-tester")))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(SettingsFileTest, ReplaceFailsWithoutTouchingWhatIsThere) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call.
    std::ofstream(Path("config")) << "a file where a folder should be";
    EXPECT_EQ(platform::ReplaceTextFile(Path("config/pelkan-tester/com-ports.conf"), "x").Error, ENOTDIR);
    // Nor a folder made to hold it: that is MakeSettingsFolder's.
    EXPECT_EQ(platform::ReplaceTextFile(Path("made/on/demand"), "x").Error, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(Path("made")));
    EXPECT_EQ(platform::ReadTextFile(Path("config"), 1024).Text, "a file where a folder should be");
}

TEST_F(SettingsFileTest, ReadSaysWhetherTheFileIsThereAndWhole) {
    // A missing file is no error: Exists is what tells it from an empty one.
    const platform::TextFileRead missing = platform::ReadTextFile(Path("missing/file"), 1024);
    EXPECT_FALSE(missing.Exists);
    EXPECT_EQ(missing.Error, 0);

    std::ofstream(Path("big")) << std::string(5000, 'x');
    // A file over the limit gives no text rather than its first 4096 characters. The limit itself
    // is allowed: 5000 characters fit in 5000.
    const platform::TextFileRead big = platform::ReadTextFile(Path("big"), 4096);
    EXPECT_TRUE(big.Exists);
    EXPECT_EQ(big.Error, EFBIG);
    EXPECT_EQ(big.Text, "");
    EXPECT_EQ(platform::ReadTextFile(Path("big"), 5000).Text.size(), 5000u);

    const platform::TextFileRead folder = platform::ReadTextFile(scratch.Path(), 1024);
    EXPECT_TRUE(folder.Exists);
    EXPECT_EQ(folder.Error, EISDIR);
}

} // namespace
