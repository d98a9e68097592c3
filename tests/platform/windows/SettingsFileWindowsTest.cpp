// The settings file on Windows: its attributes kept through a change, a link written through, a folder in its
// place left alone, one writer at a time, our folder made only inside APPDATA, and the system's own device
// names remembered and read back.
#include "app/PelkanTesterApp.h"
#include "link/ComPortSettings.h"
#include "platform/SettingsFile.h"
#include "support/ScriptedSerial.h"

#include "platform/windows/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string. Within this namespace the unqualified name means this function, not the Win32 one, and
// the same goes for WriteFile.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// For a symbolic link these are the link's own attributes, not its target's, which is how MakeLink
// can tell that a link was made.
DWORD AttributesOf(const std::string& path) {
    return ::GetFileAttributesA(path.c_str());
}

// A symbolic link at `link` to the file `target` in the same folder; false when none can be made here: Wine
// 8 answers CreateSymbolicLinkW with success and makes nothing.
bool MakeLink(const std::string& folder, const std::string& link, const std::string& target) {
    // The target stays a bare file name, which the system resolves from the folder that holds the
    // link.
    const std::string linkPath = folder + "\\" + link;
    ::CreateSymbolicLinkA(linkPath.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return AttributesOf(linkPath) != INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsSettingsFile, AttributesAreKeptThroughAChange) {
    testsupport::TempFolder folder;
    const std::string file = folder.Path() + "\\com-ports.conf";
    WriteFile(file, "COM1=\\\\.\\COM7\n");
    // Hidden is an attribute a newly created file does not have by itself, so finding it after the
    // replace shows it was carried over from the old file.
    ASSERT_TRUE(::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(platform::ReplaceTextFile(file, "COM2=\\\\.\\COM8\n").Error, 0);
    EXPECT_EQ(ReadFile(file), "COM2=\\\\.\\COM8\n");
    EXPECT_TRUE(AttributesOf(file) & FILE_ATTRIBUTE_HIDDEN) << std::hex << AttributesOf(file);

    // With no earlier file there is nothing to carry over, so the new one must not be hidden.
    const std::string fresh = folder.Path() + "\\fresh.conf";
    ASSERT_EQ(platform::ReplaceTextFile(fresh, "x").Error, 0);
    EXPECT_FALSE(AttributesOf(fresh) & FILE_ATTRIBUTE_HIDDEN);

    // Read-only stays read-only and unchanged: the system refuses the replace, and so do we.
    ASSERT_TRUE(::SetFileAttributesA(fresh.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(platform::ReplaceTextFile(fresh, "y").Error, EACCES);
    // The attributes go back to normal after this check because a read-only file can stand in the
    // way of removing the folder at the end of the test.
    EXPECT_EQ(ReadFile(fresh), "x");
    ::SetFileAttributesA(fresh.c_str(), FILE_ATTRIBUTE_NORMAL);

    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((folder.Path() + "\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    // FindFirstFileA has already delivered one entry, so the body runs before the search moves on.
    do {
        // The entries "." and ".." count as 0. A name with one leading dot, such as
        // ".com-ports.lock", has a letter in second place and counts as 1, so a leftover of that
        // kind would be noticed.
        entries +=
            found.cFileName[0] == '.' && (found.cFileName[1] == '\0' || found.cFileName[1] == '.') ? 0 : 1;
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    // The two are com-ports.conf and fresh.conf.
    EXPECT_EQ(entries, 2) << "no temporary file is left behind";
}

TEST(WindowsSettingsFile, ALinkIsWrittenThrough) {
    testsupport::TempFolder folder;
    WriteFile(folder.Path() + "\\kept.conf", "COM1=\\\\.\\COM7\n");
    if (!MakeLink(folder.Path(), "com-ports.conf", "kept.conf"))
        GTEST_SKIP() << "no symbolic link can be made here (Wine makes none)";
    // Putting a new file in place of the link would leave kept.conf with its old text, so the test
    // reads both names afterwards.
    const platform::FileReplace replaced =
        platform::ReplaceTextFile(folder.Path() + "\\com-ports.conf", "COM2=\\\\.\\COM8\n");
    ASSERT_EQ(replaced.Error, 0);
    EXPECT_EQ(ReadFile(folder.Path() + "\\kept.conf"), "COM2=\\\\.\\COM8\n") << "the file the link leads to";
    EXPECT_EQ(ReadFile(folder.Path() + "\\com-ports.conf"), "COM2=\\\\.\\COM8\n");
    const std::string written = replaced.Written;
    // The last 10 characters are the backslash and the 9 of kept.conf. Comparing just these leaves
    // open how the folder part is spelled.
    EXPECT_EQ(written.substr(written.size() - 10), "\\kept.conf") << written;
}

TEST(WindowsSettingsFile, AFolderInPlaceOfTheFileIsNamedAndLeftAlone) {
    testsupport::TempFolder folder;
    const std::string file = folder.Path() + "\\com-ports.conf";
    ASSERT_TRUE(::CreateDirectoryA(file.c_str(), nullptr));
    const platform::TextFileRead read = platform::ReadTextFile(file, 100);
    EXPECT_TRUE(read.Exists);
    EXPECT_EQ(read.NotAFile, "a directory");
    EXPECT_EQ(read.Error, EISDIR);
    // Reading and replacing report the same error, and the attributes checked next show that the
    // folder was not swapped for a file.
    EXPECT_EQ(platform::ReplaceTextFile(file, "x").Error, EISDIR);
    EXPECT_TRUE(AttributesOf(file) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WindowsSettingsFile, OneWriterAtATime) {
    testsupport::TempFolder folder;
    const std::string lock = folder.Path() + "\\.com-ports.lock";
    // Every kind of sharing is granted, so another open of the lock file succeeds and what holds
    // the writer back is the region lock taken below, not the share mode.
    HANDLE held = ::CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // A zeroed OVERLAPPED starts the region at offset 0, and the call locks one byte from there.
    // Windows allows this even in an empty file. WithFileLock has to lock a range that includes
    // this byte for the two to exclude each other.
    OVERLAPPED region{};
    ASSERT_TRUE(::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &region));
    bool ran = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::WithFileLock(lock, std::chrono::milliseconds(200), [&] { ran = true; }), EWOULDBLOCK);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    EXPECT_FALSE(ran);
    ::CloseHandle(held);
    // Closing the handle released its region, so a wait of zero is now enough.
    EXPECT_EQ(platform::WithFileLock(lock, std::chrono::milliseconds(0), [&] { ran = true; }), 0);
    EXPECT_TRUE(ran);
}

TEST(WindowsSettingsFile, OurFolderIsMadeOnlyInsideAppData) {
    testsupport::TempFolder folder;
    // Builds a lookup that knows APPDATA alone. It holds its own copy of the value, since the
    // argument is gone once the outer lambda returns.
    const auto appData = [](std::string value) {
        return [value](const std::string& name) -> std::optional<std::string> {
            return name == "APPDATA" ? std::optional<std::string>(value) : std::nullopt;
        };
    };
    const std::string missing = folder.Path() + "\\Roaming";
    // The parent named by APPDATA is never created on the user's behalf: the call explains itself
    // and the path is still absent afterwards.
    EXPECT_EQ(platform::MakeSettingsFolder(appData(missing)),
              "APPDATA names " + missing + ", which does not exist");
    EXPECT_EQ(AttributesOf(missing), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform::MakeSettingsFolder(appData(folder.Path())), std::nullopt);
    EXPECT_TRUE(AttributesOf(folder.Path() + "\\pelkan-tester") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(platform::MakeSettingsFolder([](const std::string&) { return std::nullopt; }),
              "APPDATA names none");
}

// A device name (\\.\COM12) is absolute on Windows: remembered, it must count at the next start, not be
// skipped as a relative path.
TEST(WindowsSettingsFile, DeviceNamesAreRememberedAndReadBack) {
    const links::Settings settings = links::ParseSettings(
        "COM1=\\\\.\\COM7\nCOM2=C:\\devices\\x\nCOM3=relative\nCOM4=C:\\" + std::string(300, 'a') + "\n");
    EXPECT_EQ(settings.Paths[0], "\\\\.\\COM7");
    EXPECT_EQ(settings.Paths[1], "C:\\devices\\x");
    EXPECT_EQ(settings.Problems,
              (std::vector<links::SettingsProblem>{
                  {3, "the path for COM3 is not absolute"},
                  {4, "the path for COM4 is too long: 303 characters, the system takes at most 259"}}));

    testsupport::TempFolder folder;
    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    CPelkanTesterApp app{testing_support::ScriptedSystem(clock, serial, {{"APPDATA", folder.Path()}})};
    ASSERT_EQ(app.RememberComPort(7, "\\\\.\\COM12"), "");
    // A second application with the same APPDATA shares no memory with the first, so the path can
    // reach it only through the saved file.
    CPelkanTesterApp next{testing_support::ScriptedSystem(clock, serial, {{"APPDATA", folder.Path()}})};
    EXPECT_TRUE(next.ReadComPortSettings().empty());
    EXPECT_EQ(next.ComPortPath(7), "\\\\.\\COM12");
}

// Threads stand in for processes here: each has an application of its own, and the lock belongs to the open
// handle, so they exclude each other as processes do. Under Wine they overlap far more than processes, whose
// start takes longer than the change itself.
TEST(WindowsSettingsFile, ChangesMadeAtTheSameMomentAreAllKept) {
    // A lost change depends on timing, so one good round proves little; several rounds give the
    // race more chances to show.
    constexpr int Writers = 8;
    constexpr int Rounds = 10;
    int roundsWithALoss = 0;
    for (int round = 0; round < Rounds; ++round) {
        testsupport::TempFolder folder;
        const std::string appData = folder.Path();
        // Sized before the threads start, so each writes to its own element and none of them moves
        // the storage.
        std::vector<std::string> errors(Writers);
        std::atomic<int> ready{0};
        std::vector<std::thread> writers;
        for (int k = 0; k < Writers; ++k) {
            // k is copied because the loop goes on changing it. The rest is taken by reference,
            // which holds because the threads are joined before the round's variables go.
            writers.emplace_back([&, k] {
                platform::VirtualClock clock;
                testing_support::ScriptedSerial serial{clock};
                CPelkanTesterApp app{testing_support::ScriptedSystem(clock, serial, {{"APPDATA", appData}})};
                // Each thread builds its application first and then waits here for the others, so
                // that the changes themselves start as close together as possible.
                ++ready;
                while (ready.load() < Writers)
                    std::this_thread::yield();
                // Every writer has a port and a path of its own: k = 0 stores \\.\COM11 for COM1,
                // and k = 7 stores \\.\COM18 for COM8. No writer overwrites another's entry on
                // purpose.
                errors[static_cast<std::size_t>(k)] =
                    app.RememberComPort(k + 1, "\\\\.\\COM" + std::to_string(k + 11));
            });
        }
        // All writers must be done before the errors and the file are read, and before the folder
        // is removed.
        for (std::thread& writer : writers)
            writer.join();
        for (const std::string& error : errors)
            EXPECT_EQ(error, "");
        const links::Settings settings =
            links::ParseSettings(ReadFile(appData + "\\pelkan-tester\\com-ports.conf"));
        bool lost = false;
        // A writer that worked from text read before another's change would write that change
        // away, leaving the other port without its path. One such port marks the whole round as
        // lost, however many are missing.
        for (int k = 0; k < Writers; ++k)
            lost =
                lost || settings.Paths[static_cast<std::size_t>(k)] != "\\\\.\\COM" + std::to_string(k + 11);
        roundsWithALoss += lost ? 1 : 0;
    }
    EXPECT_EQ(roundsWithALoss, 0) << "of " << Rounds << " rounds of " << Writers << " writers at once";
}

} // namespace
