#include "platform/SettingsFile.h"

#include "base/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* FolderName = "pelkan-tester";
// The kernel's own limit on links followed in one lookup: a loop ends there as an open would.
constexpr int MaxLinksFollowed = 40;

bool IsAbsolute(const std::optional<std::string>& path) {
    return path && !path->empty() && path->front() == '/';
}

// The folder a path is in ("/" for a name at the root); trailing slashes do not count as a level.
std::string Parent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    path.resize(slash);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path.empty() ? "/" : path;
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What a file that is no regular file is, in words.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

void RefuseAsNoFile(TextFileRead& result, mode_t mode) {
    result.Exists = true;
    result.NotAFile = KindOf(mode);
    result.Error = S_ISDIR(mode) ? EISDIR : EINVAL;
}

int WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Follows the links at `path` to the file they lead to, which need not exist yet. Returns 0 or the errno.
int FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        if (followed == MaxLinksFollowed)
            return ELOOP;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) == link.size())
            return ENAMETOOLONG;
        link.resize(static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : Parent(target) + "/" + link;
    }
}

} // namespace

std::string SettingsFolder(const EnvironmentLookup& getEnv) {
    if (!getEnv)
        return {};
    if (auto config = getEnv("XDG_CONFIG_HOME"); IsAbsolute(config))
        return *config + "/" + FolderName;
    if (auto home = getEnv("HOME"); IsAbsolute(home))
        return *home + "/.config/" + FolderName;
    return {};
}

std::string SettingsFile(const EnvironmentLookup& getEnv, const std::string& name) {
    const std::string folder = SettingsFolder(getEnv);
    return folder.empty() ? folder : folder + "/" + name;
}

std::optional<std::string> MakeSettingsFolder(const EnvironmentLookup& getEnv) {
    const std::string folder = SettingsFolder(getEnv);
    if (folder.empty())
        return "neither XDG_CONFIG_HOME nor HOME names one";
    // Like `mkdir -p`, but only the configuration folder and ours: what they are named from must be there.
    const std::string config = Parent(folder);
    std::string base;
    std::string missing;
    if (auto xdg = getEnv("XDG_CONFIG_HOME"); IsAbsolute(xdg)) {
        base = Parent(config);
        missing = "XDG_CONFIG_HOME names " + *xdg + ", and " + base + " does not exist";
    } else {
        base = *getEnv("HOME");
        missing = "HOME names " + base + ", which does not exist";
    }
    if (struct stat info{}; ::stat(base.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? missing : base + ": " + std::strerror(errno);
    for (const std::string& level : {config, folder}) {
        if (::mkdir(level.c_str(), 0700) == 0)
            continue;
        const int error = errno;
        if (error == EEXIST && IsFolder(level))
            continue;
        if (error == EEXIST)
            return level + " is in the way: it is not a folder";
        return level + " cannot be made: " + std::strerror(error);
    }
    return std::nullopt;
}

std::string PathLengthProblem(const std::string& path) {
    // PATH_MAX counts the NUL that ends the path.
    constexpr std::size_t MaxPath = PATH_MAX - 1;
    if (path.size() > MaxPath)
        return std::to_string(path.size()) + " bytes, the system takes at most " + std::to_string(MaxPath);
    std::size_t longest = 0;
    for (std::size_t start = 0; start <= path.size();) {
        const auto slash = std::min(path.find('/', start), path.size());
        longest = std::max(longest, slash - start);
        start = slash + 1;
    }
    if (longest > NAME_MAX)
        return "one of its names has " + std::to_string(longest) + " bytes, the system takes at most " +
               std::to_string(NAME_MAX);
    return {};
}

TextFileRead ReadTextFile(const std::string& path, std::size_t limit) {
    TextFileRead result;
    // Looked at before it is opened: opening a FIFO waits for a writer, opening a serial device raises its
    // modem lines.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        result.Exists = errno != ENOENT && errno != ENOTDIR;
        result.Error = result.Exists ? errno : 0;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        RefuseAsNoFile(result, info.st_mode);
        return result;
    }
    // Non-blocking all the same, and looked at again once open: it may have been swapped since.
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        result.Exists = errno != ENOENT && errno != ENOTDIR;
        result.Error = result.Exists ? errno : 0;
        return result;
    }
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        RefuseAsNoFile(result, info.st_mode);
        return result;
    }
    result.Exists = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.Error = errno;
            break;
        }
        if (n == 0)
            break;
        if (result.Text.size() + static_cast<std::size_t>(n) > limit) {
            result.Error = EFBIG;
            break;
        }
        result.Text.append(buffer, static_cast<std::size_t>(n));
    }
    if (result.Error != 0)
        result.Text.clear();
    return result;
}

int WithFileLock(const std::string& lockPath, std::chrono::milliseconds wait,
                 const std::function<void()>& change) {
    // flock, as flock(1) takes it: the lock belongs to this open of the file and ends with it, also when the
    // process dies. Not followed through a link, and not waited on if someone put a FIFO there.
    base::posix::UniqueFd fd(
        ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.Valid())
        return errno;
    // flock has no time-out of its own: try again, a little less often each time, until the wait is over.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause(1);
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    change();
    return 0; // the descriptor's close lets go of the lock
}

FileReplace ReplaceTextFile(const std::string& path, const std::string& text) {
    FileReplace result;
    if (int error = FollowLinks(path, result.Written); error != 0) {
        result.Error = error;
        return result;
    }
    const std::string& target = result.Written;
    struct stat old {};
    const bool existed = ::lstat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        result.Error = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    // Beside the file it replaces, so the rename stays within one file system.
    std::string temporary = Parent(target) + "/." + NameOf(target) + ".XXXXXX";
    base::posix::UniqueFd fd(::mkstemp(temporary.data()));
    if (!fd.Valid()) {
        result.Error = errno;
        return result;
    }
    int error = WriteAll(fd.Get(), text);
    if (error == 0 && existed) {
        // As `sed -i` does: the owner where this user may give it (root), else at least the group; then the
        // mode, after the owner, since a change of owner clears the set-id bits.
        // Where neither is allowed the file becomes this user's, as any file this user writes.
        [[maybe_unused]] const bool ownerKept = ::fchown(fd.Get(), old.st_uid, old.st_gid) == 0 ||
                                                ::fchown(fd.Get(), static_cast<uid_t>(-1), old.st_gid) == 0;
        if (::fchmod(fd.Get(), old.st_mode & 07777) != 0)
            error = errno;
    }
    if (error == 0 && ::fsync(fd.Get()) != 0)
        error = errno;
    if (fd.Reset() != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    result.Error = error;
    return result;
}

} // namespace platform
