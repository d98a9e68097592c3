// The remembered COM ports' file as users keep it and as it may be found: a link into a folder of dotfiles, a
// mode of the user's choosing, a FIFO or a device in its place, lines the system could not use, another
// program changing it at the same time.
#include "app/PelkanTesterApp.h"
#include "platform/HidFakeDevice.h"
#include "support/ScratchDir.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777u : 0u;
}

// The names in a folder, the lock file (which stays, by design) left out.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != ".com-ports.lock")
            names.insert(entry.path().filename().string());
    }
    return names;
}

class ComPortSettingsFileTest : public testing::Test {
  protected:
    void SetUp() override { fs::create_directories(Folder()); }
    std::string Folder() const { return scratch / "config/pelkan-tester"; }
    std::string File() const { return Folder() + "/com-ports.conf"; }
    std::unique_ptr<CPelkanTesterApp> App() {
        return std::make_unique<CPelkanTesterApp>(
            ScriptedSystem(clock, serial, {{"XDG_CONFIG_HOME", scratch / "config"}}));
    }

    testsupport::ScratchDir scratch;
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
};

// A settings file kept elsewhere and linked in (dotfiles in a repository) stays linked: the file it leads to
// is changed, through any number of links, and keeps its mode, as `sed -i` keeps it.
TEST_F(ComPortSettingsFileTest, ALinkStaysALinkAndTheFileKeepsItsMode) {
    struct Case {
        const char* name;
        std::vector<std::string> links; //!< File() leads through these to the last, which holds the text
        unsigned mode;
    };
    const std::string dotfiles = scratch / "dotfiles";
    const Case cases[] = {
        {"plain file, readable by all", {}, 0644},
        {"plain file, group may read", {}, 0640},
        {"relative link", {"../../dotfiles/com-ports.conf"}, 0600},
        {"absolute link", {dotfiles + "/com-ports.conf"}, 0640},
        {"two links", {"../../dotfiles/second", "com-ports.conf"}, 0604},
    };
    fs::create_directories(dotfiles);
    for (const Case& c : cases) {
        fs::remove(File());
        for (const auto& entry : fs::directory_iterator(dotfiles))
            fs::remove(entry.path());
        // Each link sits where the one before leads; the last target is the real file.
        std::string at = File();
        for (const std::string& link : c.links) {
            fs::create_symlink(link, at);
            at = link.front() == '/' ? link : (fs::path(at).parent_path() / link).lexically_normal().string();
        }
        testsupport::WriteFile(at, "# mine\nCOM1=/dev/ttyS0\n");
        ASSERT_EQ(::chmod(at.c_str(), c.mode), 0);

        auto app = App();
        ASSERT_EQ(app->RememberComPort(3, "/dev/ttyUSB0"), "") << c.name;
        EXPECT_EQ(ReadFile(at), "# mine\nCOM1=/dev/ttyS0\nCOM3=/dev/ttyUSB0\n") << c.name;
        EXPECT_EQ(ModeOf(at), c.mode) << c.name;
        if (!c.links.empty()) {
            EXPECT_TRUE(fs::is_symlink(File())) << c.name;
            EXPECT_EQ(fs::read_symlink(File()).string(), c.links.front()) << c.name;
        }
        EXPECT_EQ(Names(Folder()), std::set<std::string>{"com-ports.conf"})
            << c.name << ": nothing left behind";
        std::set<std::string> inDotfiles;
        for (const std::string& link : c.links)
            inDotfiles.insert(fs::path(link).filename().string());
        if (!c.links.empty()) {
            EXPECT_EQ(Names(dotfiles), inDotfiles) << c.name << ": nothing left behind";
        }
    }
}

// A link that leads nowhere yet gets its file, as an editor makes it; where even the folder it leads into is
// missing, nothing is made and the refusal names where the link leads.
TEST_F(ComPortSettingsFileTest, ALinkThatLeadsNowhereGetsItsFile) {
    fs::create_directories(scratch / "dotfiles");
    fs::create_symlink("../../dotfiles/com-ports.conf", File());
    auto app = App();
    ASSERT_EQ(app->RememberComPort(3, "/dev/ttyUSB0"), "");
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_NE(ReadFile(scratch / "dotfiles/com-ports.conf").find("\nCOM3=/dev/ttyUSB0\n"), std::string::npos);

    fs::remove(File());
    fs::create_symlink(scratch / "gone/com-ports.conf", File());
    EXPECT_EQ(app->RememberComPort(4, "/dev/ttyUSB1"), "Settings file " + File() + " (a link to " +
                                                           (scratch / "gone/com-ports.conf").string() +
                                                           ") cannot be written: No such file or directory");
    EXPECT_FALSE(fs::exists(scratch / "gone"));
    EXPECT_TRUE(fs::is_symlink(File()));
}

// Changed by root for another user, the file stays that user's, as `sed -i` leaves it.
TEST_F(ComPortSettingsFileTest, TheFileKeepsItsOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    testsupport::WriteFile(File(), "COM1=/dev/ttyS0\n");
    ASSERT_EQ(::chown(File().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto app = App();
    ASSERT_EQ(app->RememberComPort(3, "/dev/ttyUSB0"), "");
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, nobody->pw_gid);
}

// What is no regular file is neither read nor replaced: a FIFO would hold the start in its open, a device
// would be opened (a serial one raising its modem lines). One line says what is there.
TEST_F(ComPortSettingsFileTest, WhatIsNoRegularFileIsNamedAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        fs::file_type type;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         fs::file_type::fifo},
        {"a character device", [](const std::string& path) { fs::create_symlink("/dev/null", path); },
         fs::file_type::character},
        {"a directory", [](const std::string& path) { fs::create_directory(path); },
         fs::file_type::directory},
    };
    for (const Case& c : cases) {
        fs::remove_all(File());
        c.make(File());
        const std::string reason =
            "Settings file " + File() + " is " + c.what + ", not a regular file: not read";
        auto app = App();
        EXPECT_EQ(app->ReadComPortSettings(), std::vector<std::string>{reason}) << c.what;
        EXPECT_EQ(app->ComPortPath(3), "/dev/ttyS2") << c.what;
        EXPECT_EQ(app->RememberComPort(3, "/dev/ttyUSB0"), reason) << c.what;
        EXPECT_EQ(fs::status(File()).type(), c.type) << c.what << " stays as it was";
    }
}

// A line the system could not use as it stands is skipped with its reason: a path cut short by a NUL byte
// would open another device, and one longer than the system takes would be reported missing at the open.
TEST_F(ComPortSettingsFileTest, PathsTheSystemCannotUseAreSkippedWithTheirReason) {
    using namespace std::string_literals;
    struct Case {
        std::string line;
        std::string why;
    };
    const Case cases[] = {
        {"COM3=/dev/ttyUSB0\0.bak"s, "the path for COM3 contains a NUL byte"},
        {"COM3=/dev/" + std::string(4091, 'a'),
         "the path for COM3 is too long: 4096 bytes, the system takes at most 4095"},
        {"COM3=/dev/" + std::string(256, 'a') + "/x",
         "the path for COM3 is too long: one of its names has 256 bytes, the system takes at most 255"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(File(), c.line + "\nCOM4=/dev/ttyUSB1\n");
        auto app = App();
        EXPECT_EQ(app->ReadComPortSettings(),
                  std::vector<std::string>{"Settings file " + File() + ", line 1 skipped: " + c.why});
        EXPECT_EQ(app->ComPortPath(3), "/dev/ttyS2");
        EXPECT_EQ(app->ComPortPath(4), "/dev/ttyUSB1");
    }
    // The longest path and the longest name the system takes are kept.
    std::string longest = "/dev";
    while (longest.size() < 4095)
        longest += "/" + std::string(std::min<std::size_t>(255, 4095 - longest.size() - 1), 'n');
    ASSERT_EQ(longest.size(), 4095u);
    testsupport::WriteFile(File(), "COM3=" + longest + "\n");
    auto app = App();
    EXPECT_TRUE(app->ReadComPortSettings().empty());
    EXPECT_EQ(app->ComPortPath(3), longest);
}

// Another program holding the settings file's lock is waited for, within a bound; past it the change is
// refused with the reason, never made over the other's.
TEST_F(ComPortSettingsFileTest, AnotherWriterIsWaitedForThenRefused) {
    testsupport::WriteFile(File(), "COM1=/dev/ttyS0\n");
    const int held = ::open((Folder() + "/.com-ports.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    auto app = App();
    app->ComPortSettingsWait = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(app->RememberComPort(3, "/dev/ttyUSB0"),
              "another pelkan-tester is changing " + File() + "; try again");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(ReadFile(File()), "COM1=/dev/ttyS0\n");
    EXPECT_EQ(app->ComPortPath(3), "/dev/ttyS2");

    // Let go while the next change waits: it goes ahead.
    app->ComPortSettingsWait = std::chrono::seconds(30);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(held);
    });
    EXPECT_EQ(app->RememberComPort(3, "/dev/ttyUSB0"), "");
    release.join();
    EXPECT_EQ(ReadFile(File()), "COM1=/dev/ttyS0\nCOM3=/dev/ttyUSB0\n");
}

} // namespace
