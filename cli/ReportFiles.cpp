#include "cli/ReportFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string Describe(const char* what, const std::string& path, int error) {
    return std::string(what) + " report file '" + path + "': " + std::strerror(error);
}

// Where the report really goes: through a link to the file it names, so the link stays a link.
std::string Destination(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A temporary file's name in the folder of `destination`: hidden, and unique to this run.
std::string TemporaryPattern(const std::string& destination) {
    const fs::path target(destination);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return (folder / ("." + target.filename().string() + ".XXXXXX")).string();
}

} // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error))
        return true;
    std::error_code errorA, errorB;
    const fs::path canonicalA = fs::weakly_canonical(fs::absolute(a, errorA), errorA);
    const fs::path canonicalB = fs::weakly_canonical(fs::absolute(b, errorB), errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

ReportFiles::~ReportFiles() {
    for (Pending& pending : pending_)
        Discard(pending);
}

void ReportFiles::Discard(Pending& pending) {
    if (pending.file) {
        std::fclose(pending.file);
        pending.file = nullptr;
    }
    if (!pending.temporary.empty()) {
        ::unlink(pending.temporary.c_str());
        pending.temporary.clear();
    }
}

bool ReportFiles::Create(const std::vector<ReportTarget>& targets, std::string& error) {
    // mkstemp makes the file for its owner alone; a report gets the mode a plain create would give it. The
    // umask is read before any other thread runs.
    const mode_t umaskBits = ::umask(0);
    ::umask(umaskBits);
    for (const ReportTarget& target : targets) {
        Pending pending{target.format, target.path, Destination(target.path), {}, nullptr};
        std::string name = TemporaryPattern(pending.destination);
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = Describe("cannot create", target.path, errno);
            return false;
        }
        pending.temporary = name;
        pending.file = ::fdopen(fd, "w");
        if (!pending.file || ::fchmod(fd, 0666 & ~umaskBits) != 0) {
            error = Describe("cannot create", target.path, errno);
            if (!pending.file)
                ::close(fd);
            Discard(pending);
            return false;
        }
        pending_.push_back(std::move(pending));
    }
    return true;
}

bool ReportFiles::Commit(const ReportBook& book, std::string& error) {
    bool allWritten = true;
    for (Pending& pending : pending_) {
        if (!pending.file)
            continue;
        if (pending.format == ReportFormat::Junit)
            book.WriteJunit(pending.file);
        else
            book.WriteJson(pending.file);
        int failure = 0;
        if (std::fflush(pending.file) != 0 || std::ferror(pending.file))
            failure = errno ? errno : EIO;
        else if (::fsync(::fileno(pending.file)) != 0)
            failure = errno;
        if (std::fclose(pending.file) != 0 && failure == 0)
            failure = errno;
        pending.file = nullptr;
        if (failure == 0 && ::rename(pending.temporary.c_str(), pending.destination.c_str()) != 0)
            failure = errno;
        if (failure != 0) {
            if (allWritten)
                error = Describe("cannot write", pending.name, failure);
            allWritten = false;
            Discard(pending);
            continue;
        }
        pending.temporary.clear();
    }
    return allWritten;
}

bool ReportDesk::Create(std::string& error) {
    std::lock_guard guard(lock_);
    return files_.Create(targets_, error);
}

void ReportDesk::BeginCommand(const std::string& word) {
    std::lock_guard guard(lock_);
    book_.BeginCommand(word);
}

void ReportDesk::Add(const ui::CheckRecord& record) {
    std::lock_guard guard(lock_);
    book_.Add(record);
}

bool ReportDesk::AnyFailed() const {
    std::lock_guard guard(lock_);
    return book_.AnyFailed();
}

bool ReportDesk::WriteOnce(std::string& error) {
    std::lock_guard guard(lock_);
    if (!written_)
        written_ = files_.Commit(book_, writeError_);
    error = writeError_;
    return *written_;
}

} // namespace cli
