// The report files on a real file system, in a folder of their own: what a report's name may lead to (a link
// someone planted, a device, a FIFO, a folder), what the replaced file keeps, and what a run leaves behind.
// Cases that need another user's files are made as root (chown to nobody) and skipped otherwise.
#include "cli/ReportFiles.h"
#include "cli/CliFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using cli_test::ReadFile;
using Folder = cli_test::ScratchDir;

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat LinkStat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

bool Root() {
    return ::geteuid() == 0;
}

const passwd* Nobody() {
    return ::getpwnam("nobody");
}

cli::ReportBook OneCheck() {
    cli::ReportBook book;
    book.BeginCommand("gm");
    book.Add({"GM", 0, ui::Outcome::Pass, "", {0xFF, 0x02}, {0x01}, 12.5});
    return book;
}

std::vector<std::string> CommitAll(cli::ReportFiles& files, const cli::ReportBook& book) {
    std::vector<std::string> errors;
    files.Commit(book, errors);
    return errors;
}

// Makes one report file to `path` and writes the book's report there; the error of either step, or "".
std::string WriteReport(const std::string& path, cli::ReportFormat format = cli::ReportFormat::Json) {
    cli::ReportFiles files;
    std::string error;
    if (!files.Create({{format, path}}, error))
        return error;
    const std::vector<std::string> errors = CommitAll(files, OneCheck());
    return errors.empty() ? "" : errors.front();
}

bool IsJsonReport(const std::string& text) {
    return text.find("\"command\":\"gm\"") != std::string::npos && text.back() == '\n';
}

// As root: a link in a shared (sticky, world-writable) folder is followed only when the caller or the
// folder's owner made it, as the kernel's own rule for such folders has it; otherwise the report is refused
// before the run and the file the link leads to is left as it was. Links on the way to the folder too.
TEST(ReportFilesTest, LinkSomeoneElsePlantedInASharedFolderIsNeverFollowed) {
    if (!Root() || !Nobody())
        GTEST_SKIP() << "needs root and the user nobody to make another user's links";
    const uid_t nobody = Nobody()->pw_uid;
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t linkOwner;
        const char* report; //!< the report's name, in the folder
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a shared folder", 0, 01777, nobody, "r.json", false},
        {"the caller's own link there", 0, 01777, 0, "r.json", true},
        {"the folder owner's link there", nobody, 01777, nobody, "r.json", true},
        {"another user's link in a folder that is not shared", 0, 0755, nobody, "r.json", true},
        {"the caller's link to another user's link there", 0, 01777, nobody, "mine.json", false},
        {"another user's link to a folder on the way", 0, 01777, nobody, "dir/r.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder top;
        const std::string secretFolder = top / "root-only";
        ASSERT_EQ(::mkdir(secretFolder.c_str(), 0700), 0);
        const std::string secret = secretFolder + "/r.json";
        WriteFile(secret, "secret\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const std::string shared = top / "pub";
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
        const std::string link = shared + "/r.json";
        ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::symlink(link.c_str(), (shared + "/mine.json").c_str()), 0);
        ASSERT_EQ(::symlink(secretFolder.c_str(), (shared + "/dir").c_str()), 0);
        ASSERT_EQ(::lchown((shared + "/dir").c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);

        const std::string error = WriteReport(shared + "/" + c.report);
        if (c.followed) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(IsJsonReport(ReadFile(secret))) << ReadFile(secret);
            EXPECT_EQ(LinkStat(secret).st_mode & 07777, 0600u) << "the file replaced keeps its mode";
        } else {
            EXPECT_NE(error.find("cannot create report file '" + shared + "/" + c.report + "'"),
                      std::string::npos)
                << error;
            EXPECT_NE(error.find("link"), std::string::npos) << "the reason names the link: " << error;
            EXPECT_EQ(ReadFile(secret), "secret\n");
            EXPECT_EQ(LinkStat(secret).st_mode & 07777, 0600u);
        }
        EXPECT_TRUE(S_ISLNK(LinkStat(link).st_mode)) << "the link stays a link either way";
        EXPECT_EQ(Names(secretFolder), std::vector<std::string>{"r.json"}) << "nothing else appears there";
    }
}

// The caller's own links, in the caller's own folder, are written through as before: the link stays a link
// and the file it leads to gets the report, also when that file does not exist yet.
TEST(ReportFilesTest, OwnLinkIsWrittenThrough) {
    Folder folder;
    ASSERT_EQ(::mkdir((folder / "real").c_str(), 0700), 0);
    WriteFile(folder / "real/old.json", "old\n");
    ASSERT_EQ(::symlink("real/old.json", (folder / "old-link.json").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.json", (folder / "new-link.json").c_str()), 0);
    ASSERT_EQ(::symlink("new-link.json", (folder / "link-to-link.json").c_str()), 0);

    for (const char* name : {"old-link.json", "new-link.json"}) {
        EXPECT_EQ(WriteReport(folder / name), "") << name;
        EXPECT_TRUE(S_ISLNK(LinkStat(folder / name).st_mode)) << name;
        EXPECT_TRUE(IsJsonReport(ReadFile(folder / name))) << name;
    }
    EXPECT_TRUE(IsJsonReport(ReadFile(folder / "real/old.json")));
    EXPECT_TRUE(IsJsonReport(ReadFile(folder / "real/new.json")));
    EXPECT_EQ(Names(folder / "real"), (std::vector<std::string>{"new.json", "old.json"}));
    EXPECT_EQ(WriteReport(folder / "link-to-link.json", cli::ReportFormat::Junit), "");
    EXPECT_EQ(ReadFile(folder / "real/new.json").rfind("<?xml", 0), 0u);
}

// Reads what a FIFO's writer sends until it closes its end, for at most a few seconds.
std::string Drain(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 && !text.empty())
            break;
    }
    return text;
}

// A name that leads to a character device or a FIFO is written into, never replaced by a file; a FIFO that
// nobody reads does not hold up the start.
TEST(ReportFilesTest, DeviceOrFifoIsWrittenIntoNeverReplaced) {
    Folder folder;
    if (Root()) {
        // A node of its own, never /dev/null itself: a fault here must not break the machine's.
        const std::string null = folder / "null";
        ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
        EXPECT_EQ(WriteReport(null), "");
        EXPECT_TRUE(S_ISCHR(LinkStat(null).st_mode));
        EXPECT_EQ(LinkStat(null).st_rdev, ::makedev(1, 3));
        ASSERT_EQ(::symlink("null", (folder / "to-null").c_str()), 0);
        EXPECT_EQ(WriteReport(folder / "to-null"), "");
        EXPECT_TRUE(S_ISCHR(LinkStat(null).st_mode));
    }

    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // Read before the start.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(WriteReport(fifo), "");
        EXPECT_TRUE(IsJsonReport(Drain(reader)));
        ::close(reader);
    }
    {
        // Read only from after the start: the start does not wait for it.
        cli::ReportFiles files;
        std::string error;
        ASSERT_TRUE(files.Create({{cli::ReportFormat::Junit, fifo}}, error)) << error;
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(CommitAll(files, OneCheck()), std::vector<std::string>{});
        EXPECT_EQ(Drain(reader).rfind("<?xml", 0), 0u);
        ::close(reader);
    }
    {
        // Read by nobody at all: the report fails, saying why, and the run never waited.
        cli::ReportFiles files;
        std::string error;
        ASSERT_TRUE(files.Create({{cli::ReportFormat::Json, fifo}}, error)) << error;
        const std::vector<std::string> errors = CommitAll(files, OneCheck());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("'" + fifo + "'"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("reads"), std::string::npos) << errors[0];
    }
    EXPECT_TRUE(S_ISFIFO(LinkStat(fifo).st_mode));
    EXPECT_EQ(Names(folder.Path()).size(), Root() ? 3u : 1u) << "no temporary left beside them";
}

// A report that replaces a file keeps that file's permissions (a report is no program: set-user-ID and the
// like are dropped) and, as root, its owner and group; a new one gets what a plain create would give it.
TEST(ReportFilesTest, ReplacedReportKeepsItsModeAndOwner) {
    Folder folder;
    struct Case {
        mode_t mode;
        mode_t kept;
    };
    const Case cases[] = {{0640, 0640}, {0604, 0604}, {0600, 0600}, {0664, 0664}, {04755, 0755}};
    for (const Case& c : cases) {
        const std::string path = folder / "old.json";
        WriteFile(path, "old\n");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (Root() && Nobody()) {
            ASSERT_EQ(::chown(path.c_str(), Nobody()->pw_uid, Nobody()->pw_gid), 0);
        }
        EXPECT_EQ(WriteReport(path), "");
        const struct stat st = LinkStat(path);
        EXPECT_EQ(st.st_mode & 07777, c.kept) << std::oct << c.mode;
        if (Root() && Nobody()) {
            EXPECT_EQ(st.st_uid, Nobody()->pw_uid);
            EXPECT_EQ(st.st_gid, Nobody()->pw_gid);
        }
        EXPECT_TRUE(IsJsonReport(ReadFile(path)));
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    const mode_t umaskBits = ::umask(022);
    ::umask(umaskBits);
    EXPECT_EQ(WriteReport(folder / "new.json"), "");
    EXPECT_EQ(LinkStat(folder / "new.json").st_mode & 07777, 0666 & ~umaskBits);
    EXPECT_EQ(LinkStat(folder / "new.json").st_uid, ::geteuid());
}

// Runs `body` in a child process as the user nobody and returns its exit status; -1 when that cannot be done.
template <typename Body> int AsNobody(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(Nobody()->pw_gid) != 0 || ::setuid(Nobody()->pw_uid) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A user who is not root cannot give another user's file to that user again: the report is the caller's, with
// the old file's permissions. Where the folder is shared the file cannot be replaced at all: refused at
// start.
TEST(ReportFilesTest, AnotherUsersFileAsAUserWhoIsNotRoot) {
    if (!Root() || !Nobody())
        GTEST_SKIP() << "needs root to make the files and to become nobody";
    Folder top;
    ASSERT_EQ(::chmod(top.Path().c_str(), 0755), 0);
    const std::string own = top / "own";
    const std::string shared = top / "shared";
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(::chown(own.c_str(), Nobody()->pw_uid, Nobody()->pw_gid), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    for (const std::string& folder : {own, shared}) {
        WriteFile(folder + "/root.json", "root's\n");
        ASSERT_EQ(::chmod((folder + "/root.json").c_str(), 0640), 0);
    }
    // 0: written; 1: refused at start; 2: refused at the commit.
    auto write = [](const std::string& path) {
        return [path] {
            cli::ReportFiles files;
            std::string error;
            if (!files.Create({{cli::ReportFormat::Json, path}}, error))
                return 1;
            return CommitAll(files, OneCheck()).empty() ? 0 : 2;
        };
    };
    EXPECT_EQ(AsNobody(write(own + "/root.json")), 0);
    const struct stat st = LinkStat(own + "/root.json");
    EXPECT_EQ(st.st_uid, Nobody()->pw_uid) << "the owner cannot be kept";
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the permissions are";
    EXPECT_TRUE(IsJsonReport(ReadFile(own + "/root.json")));

    EXPECT_EQ(AsNobody(write(shared + "/root.json")), 1);
    EXPECT_EQ(ReadFile(shared + "/root.json"), "root's\n");
}

// Until the commit nothing of the report is in its folder, so a run killed outright leaves nothing behind;
// and a run that ends without a commit leaves the report before as it was.
TEST(ReportFilesTest, NothingOfTheReportIsInItsFolderBeforeTheCommit) {
    Folder folder;
    WriteFile(folder / "kept.json", "{\"previous\":true}\n");
    {
        cli::ReportFiles files;
        std::string error;
        ASSERT_TRUE(files.Create(
            {{cli::ReportFormat::Json, folder / "kept.json"}, {cli::ReportFormat::Junit, folder / "new.xml"}},
            error))
            << error;
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"kept.json"});
    }
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"kept.json"});
    EXPECT_EQ(ReadFile(folder / "kept.json"), "{\"previous\":true}\n");
}

// Temporaries that a run killed outright left behind (as earlier versions always could): removed at the next
// start, but only those that are surely ours and surely dead.
TEST(ReportFilesTest, StaleTemporariesOfOursAreRemovedAndNothingElse) {
    Folder folder;
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto stale = [&](const std::string& name) {
        WriteFile(folder / name, "partial");
        fs::last_write_time(folder / name, hourAgo);
    };
    stale(".r.json.Ab12Z9");                               // ours, dead: removed
    stale(".r.json.0000aa");                               // ours, dead: removed
    stale(".r.json.Ab12Z9x");                              // not our pattern
    stale(".r.json.Ab-2Z9");                               // not our pattern
    stale(".r.json.Ab12Z");                                // not our pattern
    stale("r.json.Ab12Z9");                                // not hidden
    stale(".other.json.Ab12Z9");                           // another report's
    WriteFile(folder / ".r.json.Nw12Z9", "being written"); // newer than the run
    fs::last_write_time(folder / ".r.json.Nw12Z9",
                        fs::file_time_type::clock::now() + std::chrono::minutes(5));
    stale(".r.json.Lk12Z9"); // held by a live run
    const int holder = ::open((folder / ".r.json.Lk12Z9").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_EQ(::mkdir((folder / ".r.json.Dr12Z9").c_str(), 0700), 0);              // a folder
    ASSERT_EQ(::symlink("r.json.Ab12Z9", (folder / ".r.json.Sy12Z9").c_str()), 0); // a link
    std::vector<std::string> kept = {
        ".other.json.Ab12Z9", ".r.json.Ab-2Z9", ".r.json.Ab12Z",  ".r.json.Ab12Z9x", ".r.json.Dr12Z9",
        ".r.json.Lk12Z9",     ".r.json.Nw12Z9", ".r.json.Sy12Z9", "r.json",          "r.json.Ab12Z9"};
    if (Root() && Nobody()) {
        stale(".r.json.Nb12Z9"); // another user's
        ASSERT_EQ(::chown((folder / ".r.json.Nb12Z9").c_str(), Nobody()->pw_uid, Nobody()->pw_gid), 0);
        kept.push_back(".r.json.Nb12Z9");
    }
    std::sort(kept.begin(), kept.end());

    EXPECT_EQ(WriteReport(folder / "r.json"), "");
    EXPECT_EQ(Names(folder.Path()), kept);
    ::close(holder);
}

// Whatever cannot be a report's file is refused when the report is made, before the run, with the reason.
TEST(ReportFilesTest, WhatCannotBeAReportIsRefusedAtTheStart) {
    Folder folder;
    ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("sub", (folder / "to-sub").c_str()), 0);
    const long nameMax = ::pathconf(folder.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 16);
    // The temporary's name adds a dot before and seven characters after: what fits, and one more.
    const std::string longest(static_cast<std::size_t>(nameMax) - 8, 'n');
    const std::string tooLong = longest + "n";
    struct Case {
        std::string name;
        const char* reason; //!< nullptr: accepted
    };
    std::vector<Case> cases = {
        {folder / "sub", "Is a directory"},    {folder / "sub/", "Is a directory"},
        {folder / "to-sub", "Is a directory"}, {folder / "missing/r.json", "No such file or directory"},
        {folder / tooLong, "too long"},        {folder / longest, nullptr},
    };
    const std::string socketPath = folder / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    cases.push_back({socketPath, "socket"});
    if (Root()) {
        ASSERT_EQ(::mknod((folder / "disk").c_str(), S_IFBLK | 0600, ::makedev(7, 200)), 0);
        cases.push_back({folder / "disk", "block device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::ReportFiles files;
        std::string error;
        const bool made = files.Create({{cli::ReportFormat::Json, c.name}}, error);
        if (!c.reason) {
            EXPECT_TRUE(made) << error;
            continue;
        }
        EXPECT_FALSE(made);
        EXPECT_NE(error.find("cannot create report file '" + c.name + "': "), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    ::close(listener);
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    EXPECT_TRUE(fs::is_empty(folder / "sub"));
}

// Every report that cannot be written is named, not only the first; the others are written all the same.
TEST(ReportFilesTest, EveryReportThatCannotBeWrittenIsNamed) {
    Folder folder;
    cli::ReportFiles files;
    std::string error;
    ASSERT_TRUE(files.Create({{cli::ReportFormat::Json, folder / "a.json"},
                              {cli::ReportFormat::Junit, folder / "b.xml"},
                              {cli::ReportFormat::Json, folder / "c.json"}},
                             error))
        << error;
    // Taken by folders during the run, so neither can be replaced.
    for (const char* name : {"a.json", "c.json"}) {
        ASSERT_EQ(::mkdir((folder / name).c_str(), 0700), 0);
        WriteFile(folder / name + "/inside", "");
    }
    const std::vector<std::string> errors = CommitAll(files, OneCheck());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("cannot write report file '" + folder / "a.json" + "': ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("cannot write report file '" + folder / "c.json" + "': ", 0), 0u) << errors[1];
    EXPECT_EQ(ReadFile(folder / "b.xml").rfind("<?xml", 0), 0u);
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"a.json", "b.xml", "c.json"}));
}

} // namespace
