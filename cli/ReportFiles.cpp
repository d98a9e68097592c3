/*
 * Carries a run's verdicts into its report files in two stages: the files are made ready first and
 * filled at the end. ReportFiles holds the prepared files in between, and ReportDesk puts one
 * mutex around them and the book that gathers the verdicts. Create has to come before WriteOnce,
 * which otherwise finds nothing pending and reports success. Failures come back as message lines
 * that carry the path as the user gave it.
 */
#include "cli/ReportFiles.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace cli {

reportfs::Failure reportfs::WriteAndClose(ReportStream& out, const std::function<void(std::FILE*)>& write) {
    write(out.Get());
    Failure failure;
    // Cleared so that a stale number is not blamed: an error flag left by an earlier write, with a
    // flush that sets nothing, becomes EIO.
    errno = 0;
    if (std::fflush(out.Get()) != 0 || std::ferror(out.Get()))
        failure = {errno != 0 ? errno : EIO, {}};
    // Close stands first in the condition so that it runs even after a failed flush, whose error
    // is the one kept.
    if (!out.Close() && !failure.Failed())
        failure = {errno, {}};
    return failure;
}

namespace {

std::string Describe(const char* what, const std::string& path, const reportfs::Failure& failure) {
    return std::string(what) + " report file '" + path +
           "': " + (failure.reason.empty() ? std::strerror(failure.error) : failure.reason);
}

} // namespace

std::optional<std::pair<std::size_t, std::size_t>> FindSharedFile(const std::vector<ReportTarget>& targets) {
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string key = reportfs::FileKey(targets[i].path);
        if (key.empty())
            continue;
        // try_emplace keeps the earlier position: keys A, B, A give the pair 0 and 2.
        const auto [where, added] = seen.try_emplace(std::move(key), i);
        if (!added)
            return std::pair{where->second, i};
    }
    return std::nullopt;
}

bool ReportFiles::Create(const std::vector<ReportTarget>& targets, std::string& error) {
    for (const ReportTarget& target : targets) {
        reportfs::Prepared prepared = reportfs::Prepare(target.path);
        if (!prepared.file) {
            error = Describe("cannot create", target.path, prepared.failure);
            // Destroying the files already prepared leaves their names as they were.
            pending_.clear();
            return false;
        }
        pending_.push_back({target.format, target.path, std::move(prepared.file)});
    }
    return true;
}

bool ReportFiles::Commit(const ReportBook& book, std::vector<std::string>& errors) {
    bool allWritten = true;
    for (Pending& pending : pending_) {
        // Committed files are reset below, so a second call would skip them all and return true;
        // WriteOnce therefore stores the first outcome.
        if (!pending.file)
            continue;
        const reportfs::Failure failure = pending.file->Commit([&](std::FILE* out) {
            if (pending.format == ReportFormat::Junit)
                book.WriteJunit(out);
            else
                book.WriteJson(out);
        });
        pending.file.reset();
        if (failure.Failed()) {
            errors.push_back(Describe("cannot write", pending.name, failure));
            allWritten = false;
        }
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

void ReportDesk::SetSuiteProperties(ReportBook::Properties properties) {
    std::lock_guard guard(lock_);
    book_.SetSuiteProperties(std::move(properties));
}

bool ReportDesk::AnyFailed() const {
    std::lock_guard guard(lock_);
    return book_.AnyFailed();
}

bool ReportDesk::WriteOnce(std::vector<std::string>& errors) {
    std::lock_guard guard(lock_);
    // The lock is held throughout the writing, so a second caller waits and then gets the stored
    // outcome.
    if (!written_)
        written_ = files_.Commit(book_, writeErrors_);
    errors = writeErrors_;
    return *written_;
}

} // namespace cli
