// The settings folder made only where it belongs, and the lock that lets one writer at a time change a
// settings file.
#include "platform/HidFakeDevice.h"
#include "platform/SettingsFile.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The lambda keeps the map by value, so each case's lookup outlives the temporary it was made
// from.
platform::EnvironmentLookup Environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// The mask takes in the set-ID and sticky bits, so a comparison with 0700 also requires those to
// be clear. A path that cannot be examined gives 0, which no expected mode here equals.
unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777u : 0u;
}

// Like `mkdir -p` for the configuration folder and ours only: what they are named from must exist already.
TEST(SettingsFolder, MadeOnlyBelowAFolderThatIsThere) {
    testsupport::ScratchDir scratch;
    const std::string s = scratch.Path();
    fs::create_directories(s + "/home");
    // The mode is set outright because create_directories leaves it to the umask. 0755 differs
    // from the 0700 of a newly made folder, so the last check can tell a kept mode from a changed
    // one.
    fs::create_directories(s + "/shared/.config");
    ::chmod((s + "/shared/.config").c_str(), 0755);
    fs::create_directories(s + "/cluttered");
    testsupport::WriteFile(s + "/cluttered/.config", "a file where a folder should be");
    struct Case {
        std::map<std::string, std::string> variables;
        // No value means the folder must be made; otherwise this is the exact message expected.
        std::optional<std::string> why;
        std::vector<std::string> made; //!< each with mode 0700
    };
    // For /no/cfg the parent /no is missing, so neither is made. A relative XDG_CONFIG_HOME is
    // passed over without a complaint, and the message is then about HOME.
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", s + "/cfg"}}, std::nullopt, {s + "/cfg", s + "/cfg/pelkan-tester"}},
        {{{"XDG_CONFIG_HOME", s + "/no/cfg"}},
         "XDG_CONFIG_HOME names " + s + "/no/cfg, and " + s + "/no does not exist",
         {}},
        {{{"HOME", s + "/home"}}, std::nullopt, {s + "/home/.config", s + "/home/.config/pelkan-tester"}},
        {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", s + "/nohome"}},
         "HOME names " + s + "/nohome, which does not exist",
         {}},
        {{{"HOME", s + "/cluttered"}}, s + "/cluttered/.config is in the way: it is not a folder", {}},
        {{{"HOME", s + "/shared"}}, std::nullopt, {s + "/shared/.config/pelkan-tester"}},
        {{}, "neither XDG_CONFIG_HOME nor HOME names one", {}},
    };
    // The cases share one scratch tree but each works in a part of its own, so their order does
    // not matter.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MakeSettingsFolder(Environment(c.variables)), c.why) << c.why.value_or("made");
        for (const std::string& folder : c.made)
            EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    }
    // A refusal must leave nothing half made, not even the first missing folder.
    EXPECT_FALSE(fs::exists(s + "/no"));
    EXPECT_FALSE(fs::exists(s + "/nohome"));
    EXPECT_EQ(ModeOf(s + "/shared/.config"), 0755u) << "a folder that was there keeps its mode";
}

class FileLockTest : public testing::Test {
  protected:
    testsupport::ScratchDir scratch;
    std::string Lock() const { return scratch / ".com-ports.lock"; }
};

TEST_F(FileLockTest, RunsTheChangeAndLeavesThePrivateLockFile) {
    int runs = 0;
    // With a wait of zero the lock must be free at once, so the second call also shows that the
    // first one let go. The file left by the first is no obstacle.
    EXPECT_EQ(platform::WithFileLock(Lock(), std::chrono::milliseconds(0), [&] { ++runs; }), 0);
    EXPECT_EQ(platform::WithFileLock(Lock(), std::chrono::milliseconds(0), [&] { ++runs; }), 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(ModeOf(Lock()), 0600u);
}

// Another holder is waited for up to the bound, then the change does not run.
TEST_F(FileLockTest, AHeldLockIsWaitedForWithinItsBound) {
    // A flock lock belongs to the open file, not to the process, so this descriptor shuts out
    // another open of the same file within the test just as a second program would.
    const int held = ::open(Lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    bool ran = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::WithFileLock(Lock(), std::chrono::milliseconds(200), [&] { ran = true; }),
              EWOULDBLOCK);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(ran);
    // The lower bound shows that the call did wait; the upper one is loose, so that a slow machine
    // does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(5));
    ::close(held);
    // Closing the only descriptor gave up the lock while the file stayed, so it is the lock and
    // not the file's presence that holds a writer back.
    EXPECT_EQ(platform::WithFileLock(Lock(), std::chrono::milliseconds(0), [&] { ran = true; }), 0);
    EXPECT_TRUE(ran);
}

// The lock file is not followed through a link someone put in its place, and a missing folder is an error,
// not a lock.
TEST_F(FileLockTest, ALockFileThatCannotBeTakenIsAnError) {
    // The link leads to nothing yet, so an open that followed it and created the file would leave
    // "elsewhere" behind, which the check below would see.
    fs::create_symlink(scratch / "elsewhere", Lock());
    bool ran = false;
    EXPECT_EQ(platform::WithFileLock(Lock(), std::chrono::milliseconds(0), [&] { ran = true; }), ELOOP);
    EXPECT_FALSE(fs::exists(scratch / "elsewhere"));
    EXPECT_EQ(
        platform::WithFileLock(scratch / "gone/.lock", std::chrono::milliseconds(0), [&] { ran = true; }),
        ENOENT);
    EXPECT_FALSE(ran);
}

} // namespace
