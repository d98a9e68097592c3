#include "cli/ReportFiles.h"

#include "cli/ReportFileSystem.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string Describe(const char* what, const std::string& path, int error) {
    return std::string(what) + " report file '" + path + "': " + std::strerror(error);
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
        reportfs::Remove(pending.temporary);
        pending.temporary.clear();
    }
}

bool ReportFiles::Create(const std::vector<ReportTarget>& targets, std::string& error) {
    for (const ReportTarget& target : targets) {
        Pending pending{target.format, target.path, reportfs::Destination(target.path), {}, nullptr};
        const reportfs::Temporary made = reportfs::CreateBeside(pending.destination);
        if (!made.file) {
            error = Describe("cannot create", target.path, made.error);
            return false;
        }
        pending.temporary = made.name;
        pending.file = made.file;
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
        else
            failure = reportfs::Sync(pending.file);
        if (std::fclose(pending.file) != 0 && failure == 0)
            failure = errno;
        pending.file = nullptr;
        if (failure == 0)
            failure = reportfs::Replace(pending.temporary, pending.destination);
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
