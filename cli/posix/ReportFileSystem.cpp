#include "cli/ReportFileSystem.h"

#include "base/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace cli::reportfs {
namespace {

using base::posix::UniqueFd;

// As many links as the kernel passes through for one name before it answers ELOOP.
constexpr int MaxLinks = 40;
// A temporary's name is ".NAME." and six of these, as mkstemp makes them (and earlier versions did).
constexpr std::string_view TemporaryLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t TemporaryRandomLength = 6;
// What a temporary's name adds to the report's: the dot before it, the dot and the letters after.
constexpr std::size_t TemporaryExtraLength = 2 + TemporaryRandomLength;
// The proc file system's magic number: its links name open files, which reading them as text cannot find.
constexpr decltype(statfs::f_type) ProcSuperMagic = 0x9fa0;

Failure Errno(int error) {
    return {error, {}};
}

std::string TemporaryName(const std::string& name) {
    static std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, TemporaryLetters.size() - 1);
    std::string temporary = "." + name + ".";
    for (std::size_t i = 0; i < TemporaryRandomLength; ++i)
        temporary += TemporaryLetters[pick(source)];
    return temporary;
}

bool IsTemporaryOf(std::string_view entry, const std::string& name) {
    if (entry.size() != name.size() + TemporaryExtraLength || entry[0] != '.' ||
        entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.')
        return false;
    return entry.substr(name.size() + 2).find_first_not_of(TemporaryLetters) == std::string_view::npos;
}

bool InSharedFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// In a sticky world-writable folder a link is followed only when the caller or the folder's owner made it:
// anyone else's may have been planted to send the caller's write somewhere it was never meant to go. It is
// the kernel's own rule for such folders (protected_symlinks), applied whether or not the kernel applies it,
// to every link on the way to the report, not only the last.
bool MayFollow(const struct stat& folder, const struct stat& link) {
    return !InSharedFolder(folder) || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool InProc(int folder) {
    struct statfs fs {};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == ProcSuperMagic;
}

// Where a report's name leads. Found one part at a time, each link judged before it is followed, and the
// folder held open from then on, so whatever changes on the way later cannot move the report elsewhere.
struct Place {
    enum class Kind { Missing, Regular, Stream, Refused };
    Kind kind = Kind::Refused;
    UniqueFd folder; //!< O_PATH, the folder that holds `name`
    std::string name;
    struct stat file {};      //!< the file under `name`, unless Missing
    bool throughProc = false; //!< `name` is a proc link: opened through it, never read as text
    Failure failure;
};

Place Refuse(Failure failure) {
    Place place;
    place.failure = std::move(failure);
    return place;
}

// Puts the parts of `path`, in order, before those still to walk; "." and empty parts are nothing to walk.
void PushParts(std::deque<std::string>& parts, const std::string& path) {
    std::deque<std::string> added;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        std::string part = path.substr(begin, end - begin);
        if (!part.empty() && part != ".")
            added.push_back(std::move(part));
        begin = end + 1;
    }
    parts.insert(parts.begin(), added.begin(), added.end());
}

// A name that ends in "/", "." or ".." names a folder whatever is there.
bool NamesAFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return last.empty() || last == "." || last == "..";
}

const char* const PlantedLink = "it leads through a symbolic link that another user made in a shared folder; "
                                "remove that link or name another file";

Place Walk(const std::string& path) {
    if (path.empty())
        return Refuse(Errno(ENOENT));
    if (NamesAFolder(path))
        return Refuse(Errno(EISDIR));
    std::deque<std::string> parts;
    PushParts(parts, path);
    UniqueFd folder(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return Refuse(Errno(errno));
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        struct stat folderStat {};
        struct stat st {};
        if (::fstat(folder.Get(), &folderStat) != 0)
            return Refuse(Errno(errno));
        if (::fstatat(folder.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last)
                return Refuse(Errno(errno));
            Place place;
            place.kind = Place::Kind::Missing;
            place.folder = std::move(folder);
            place.name = part;
            return place;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                return Refuse(Errno(ELOOP));
            if (!MayFollow(folderStat, st))
                return Refuse({EACCES, PlantedLink});
            if (InProc(folder.Get())) {
                // /dev/stdout's /proc/self/fd/1 and the like: the kernel follows it to the open file.
                if (last) {
                    if (::fstatat(folder.Get(), part.c_str(), &st, 0) != 0)
                        return Refuse(Errno(errno));
                    if (S_ISDIR(st.st_mode))
                        return Refuse(Errno(EISDIR));
                    Place place;
                    place.kind = Place::Kind::Stream;
                    place.folder = std::move(folder);
                    place.name = part;
                    place.file = st;
                    place.throughProc = true;
                    return place;
                }
                folder.Reset(::openat(folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!folder.Valid())
                    return Refuse(Errno(errno));
                continue;
            }
            std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
            const ssize_t length = ::readlinkat(folder.Get(), part.c_str(), target.data(), target.size());
            if (length < 0)
                return Refuse(Errno(errno));
            if (static_cast<std::size_t>(length) >= target.size())
                return Refuse(Errno(EAGAIN)); // changed while it was read
            target.resize(static_cast<std::size_t>(length));
            if (target.empty())
                return Refuse(Errno(ENOENT));
            if (last && NamesAFolder(target))
                return Refuse(Errno(EISDIR));
            PushParts(parts, target);
            if (target[0] == '/') {
                folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!folder.Valid())
                    return Refuse(Errno(errno));
            }
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode))
                return Refuse(Errno(ENOTDIR));
            folder.Reset(::openat(folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder.Valid())
                return Refuse(Errno(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return Refuse(Errno(EISDIR));
        if (S_ISBLK(st.st_mode))
            return Refuse({ENOTSUP, "it is a block device, which a report never overwrites; name a file"});
        if (S_ISSOCK(st.st_mode))
            return Refuse({ENOTSUP, "it is a socket, which cannot take a report; name a file"});
        Place place;
        place.kind = S_ISREG(st.st_mode) ? Place::Kind::Regular : Place::Kind::Stream;
        place.folder = std::move(folder);
        place.name = part;
        place.file = st;
        return place;
    }
    return Refuse(Errno(EISDIR)); // the walk ended on a folder (a link to ".")
}

bool Older(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes what runs killed outright left of `name`'s temporaries: only names of exactly our pattern, only
// regular files of the caller's, older than this run, and that no live run holds (each run holds a lock on
// its temporary until it is renamed into place).
void RemoveStaleTemporaries(int folder, const std::string& name) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.Valid())
        return;
    DIR* entries = ::fdopendir(listing.Get());
    if (!entries)
        return;
    listing.Release();
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryOf(entry->d_name, name))
            continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || !Older(st.st_mtim, now))
            continue;
        UniqueFd candidate(
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!candidate.Valid() || ::fstat(candidate.Get(), &opened) != 0 || opened.st_ino != st.st_ino ||
            opened.st_dev != st.st_dev || ::flock(candidate.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat still {};
        if (::fstatat(folder, entry->d_name, &still, AT_SYMLINK_NOFOLLOW) == 0 && still.st_ino == st.st_ino &&
            still.st_dev == st.st_dev)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The replaced file's permissions, and its owner and group where the caller may give them (root may; anyone
// may give a group they are in), as `sed -i` keeps them. Set-user-ID and the like are not kept: a report is
// no program. Nothing to keep for a new name.
Failure KeepModeAndOwner(int folder, const std::string& name, int fd) {
    struct stat old {};
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
        return {};
    struct stat mine {};
    if (::fstat(fd, &mine) != 0)
        return Errno(errno);
    if ((old.st_uid != mine.st_uid || old.st_gid != mine.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not root: the report stays the caller's, in the old group when the caller is in it.
        [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 0777) != 0)
        return Errno(errno);
    return {};
}

// A report written to a temporary file in the folder of its name and renamed over the name.
class ReplacingFile final : public ReportFile {
  public:
    ReplacingFile(UniqueFd folder, std::string name, UniqueFd temporary, std::string temporaryName)
        : folder_(std::move(folder)), name_(std::move(name)), temporary_(std::move(temporary)),
          temporaryName_(std::move(temporaryName)) {}
    ~ReplacingFile() override { RemoveTemporaryName(); }

    Failure Commit(const std::function<void(std::FILE*)>& write) override {
        if (!temporary_.Valid())
            return Errno(EBADF);
        ReportStream out(::fdopen(temporary_.Get(), "w"));
        if (!out)
            return Errno(errno);
        const int fd = temporary_.Release();
        write(out.Get());
        Failure failure;
        errno = 0;
        if (std::fflush(out.Get()) != 0 || std::ferror(out.Get()))
            failure = Errno(errno != 0 ? errno : EIO);
        if (!failure.Failed() && ::fsync(fd) != 0)
            failure = Errno(errno);
        if (!failure.Failed())
            failure = KeepModeAndOwner(folder_.Get(), name_, fd);
        if (!failure.Failed() && temporaryName_.empty())
            failure = LinkUnnamed(fd);
        if (!out.Close() && !failure.Failed())
            failure = Errno(errno);
        if (!failure.Failed() &&
            ::renameat(folder_.Get(), temporaryName_.c_str(), folder_.Get(), name_.c_str()) != 0)
            failure = Errno(errno);
        if (failure.Failed())
            RemoveTemporaryName();
        temporaryName_.clear();
        return failure;
    }

  private:
    // An unnamed file gets a name of the temporaries' pattern in the folder, to be renamed over the report's
    // (a new link cannot replace a name). Through /proc, which any user may; else by the descriptor itself,
    // which the kernel may keep for the privileged.
    Failure LinkUnnamed(int fd) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryName(name_);
            if (::linkat(AT_FDCWD, self.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno != EEXIST && ::linkat(fd, "", folder_.Get(), name.c_str(), AT_EMPTY_PATH) == 0)) {
                temporaryName_ = name;
                return {};
            }
            if (errno != EEXIST)
                return Errno(errno);
        }
        return Errno(EEXIST);
    }

    void RemoveTemporaryName() {
        if (!temporaryName_.empty())
            ::unlinkat(folder_.Get(), temporaryName_.c_str(), 0);
        temporaryName_.clear();
    }

    UniqueFd folder_;
    std::string name_;
    UniqueFd temporary_;        //!< until the commit
    std::string temporaryName_; //!< empty while the temporary has no name
};

// A report written into what its name leads to: a character device, a FIFO, or the open file a proc link
// names (/dev/stdout). Appended there, as `>>` would; never replaced.
class DirectFile final : public ReportFile {
  public:
    DirectFile(UniqueFd folder, std::string name, bool throughProc, bool fifo)
        : folder_(std::move(folder)), name_(std::move(name)), throughProc_(throughProc), fifo_(fifo) {}

    // Opened without waiting: a FIFO nobody reads yet is opened again at the commit, a terminal without its
    // carrier does not hold the start up.
    Failure Open() {
        const Failure failure = OpenNow();
        return failure.error == ENXIO && fifo_ ? Failure{} : failure;
    }

    Failure Commit(const std::function<void(std::FILE*)>& write) override {
        if (!fd_.Valid()) {
            const Failure failure = OpenNow();
            if (failure.error == ENXIO && fifo_)
                return {ENXIO, "no program reads this FIFO; start its reader before the run ends"};
            if (failure.Failed())
                return failure;
        }
        ReportStream out(::fdopen(fd_.Get(), "w"));
        if (!out)
            return Errno(errno);
        fd_.Release();
        return WriteAndClose(out, write);
    }

  private:
    Failure OpenNow() {
        const int flags =
            O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (throughProc_ ? 0 : O_NOFOLLOW);
        fd_.Reset(::openat(folder_.Get(), name_.c_str(), flags));
        if (!fd_.Valid())
            return Errno(errno);
        // Writes wait as they would for any writer: a reader slower than the run is no error.
        const int status = ::fcntl(fd_.Get(), F_GETFL);
        if (status < 0 || ::fcntl(fd_.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
            const int error = errno;
            fd_.Reset();
            return Errno(error);
        }
        return {};
    }

    UniqueFd folder_;
    std::string name_;
    bool throughProc_;
    bool fifo_;
    UniqueFd fd_;
};

// The temporary for a report replacing `name` in `folder`: unnamed where the file system has such files, else
// a hidden name of our pattern. Locked while it lives, so another run never takes it for stale.
Failure MakeTemporary(int folder, const std::string& name, TemporaryKind kind, UniqueFd& fd,
                      std::string& temporaryName) {
    if (kind == TemporaryKind::Unnamed) {
        fd.Reset(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (!fd.Valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Errno(errno);
    }
    for (int attempt = 0; !fd.Valid() && attempt < 100; ++attempt) {
        temporaryName = TemporaryName(name);
        fd.Reset(::openat(folder, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666));
        if (!fd.Valid() && errno != EEXIST) {
            const int error = errno;
            temporaryName.clear();
            return Errno(error);
        }
    }
    if (!fd.Valid()) {
        temporaryName.clear();
        return Errno(EEXIST);
    }
    ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    return {};
}

Prepared PrepareReplacing(Place place, TemporaryKind kind) {
    const long nameMax = ::fpathconf(place.folder.Get(), _PC_NAME_MAX);
    if (nameMax > 0 && place.name.size() + TemporaryExtraLength > static_cast<std::size_t>(nameMax))
        return {nullptr,
                {ENAMETOOLONG, "its name is too long: here a report's name may have at most " +
                                   std::to_string(static_cast<std::size_t>(nameMax) - TemporaryExtraLength) +
                                   " bytes, to leave room for its temporary file's; give a shorter name"}};
    struct stat folderStat {};
    if (::fstat(place.folder.Get(), &folderStat) != 0)
        return {nullptr, Errno(errno)};
    // A sticky folder lets only a file's owner, its own owner and root replace the file: learnt now, not
    // after the run.
    const uid_t caller = ::geteuid();
    if (place.kind == Place::Kind::Regular && (folderStat.st_mode & S_ISVTX) && caller != 0 &&
        place.file.st_uid != caller && folderStat.st_uid != caller)
        return {nullptr,
                {EPERM,
                 "it belongs to another user in a folder that lets only its owner replace it; name another "
                 "file"}};
    RemoveStaleTemporaries(place.folder.Get(), place.name);
    UniqueFd temporary;
    std::string temporaryName;
    const Failure failure = MakeTemporary(place.folder.Get(), place.name, kind, temporary, temporaryName);
    if (failure.Failed())
        return {nullptr, failure};
    return {std::make_unique<ReplacingFile>(std::move(place.folder), std::move(place.name),
                                            std::move(temporary), std::move(temporaryName)),
            {}};
}

} // namespace

Prepared Prepare(const std::string& path, TemporaryKind kind) {
    Place place = Walk(path);
    switch (place.kind) {
    case Place::Kind::Refused:
        return {nullptr, std::move(place.failure)};
    case Place::Kind::Stream: {
        auto file = std::make_unique<DirectFile>(std::move(place.folder), std::move(place.name),
                                                 place.throughProc, S_ISFIFO(place.file.st_mode));
        if (Failure failure = file->Open(); failure.Failed())
            return {nullptr, std::move(failure)};
        return {std::move(file), {}};
    }
    case Place::Kind::Missing:
    case Place::Kind::Regular:
        return PrepareReplacing(std::move(place), kind);
    }
    return {nullptr, Errno(EINVAL)};
}

std::string FileKey(const std::string& path) {
    const Place place = Walk(path);
    struct stat folder {};
    switch (place.kind) {
    case Place::Kind::Regular:
        return "file " + std::to_string(place.file.st_dev) + ":" + std::to_string(place.file.st_ino);
    case Place::Kind::Missing:
        if (::fstat(place.folder.Get(), &folder) != 0)
            return {};
        return "name " + std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" +
               place.name;
    case Place::Kind::Stream:
    case Place::Kind::Refused:
        return {};
    }
    return {};
}

std::string CaptureText(const std::function<void(std::FILE*)>& write) {
    char* text = nullptr;
    std::size_t size = 0;
    ReportStream out(::open_memstream(&text, &size));
    if (!out)
        return {};
    write(out.Get());
    out.Close(); // the text is whole only once the stream is closed
    std::string captured(text, size);
    std::free(text);
    return captured;
}

} // namespace cli::reportfs
