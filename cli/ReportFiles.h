// The report files of a host run. Each report is written to a temporary file in the folder of its name and
// renamed into place, so the file under that name is always a whole report: this run's, or the one before.
#pragma once

#include "cli/Reports.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class ReportFormat { Junit, Json };

struct ReportTarget {
    ReportFormat format;
    std::string path;
};

// True when the two names lead to one file: the same name written two ways, or a link to the same file.
bool SameFile(const std::string& a, const std::string& b);

class ReportFiles {
  public:
    ReportFiles() = default;
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;
    // Removes the temporary files of reports never committed.
    ~ReportFiles();

    // Makes a temporary file beside each target before anything runs, so a report that cannot be written
    // costs no run. false with `error` set when one cannot be made (none is left behind then).
    bool Create(const std::vector<ReportTarget>& targets, std::string& error);
    // Writes each report to its temporary file, flushes it to the disk and renames it into place. false with
    // `error` set when one fails; its temporary file is removed and the file under its name left as it was.
    bool Commit(const ReportBook& book, std::string& error);

  private:
    struct Pending {
        ReportFormat format;
        std::string name;        //!< as given, for messages
        std::string destination; //!< where it is renamed to: the name, or the file a link there leads to
        std::string temporary;
        std::FILE* file = nullptr;
    };
    void Discard(Pending& pending);

    std::vector<Pending> pending_;
};

// The verdicts of a run and the files they go to, shared by the core's thread, which adds verdicts, and the
// thread that handles signals, which may have to write the reports before a quick exit. Every member locks.
class ReportDesk {
  public:
    // Records are kept only when there is a report to write them to.
    explicit ReportDesk(std::vector<ReportTarget> targets)
        : targets_(std::move(targets)), book_(!targets_.empty()) {}

    bool Create(std::string& error);
    void BeginCommand(const std::string& word);
    void Add(const ui::CheckRecord& record);
    bool AnyFailed() const;
    // Writes every report, the first time only; every call returns the outcome of that first time.
    bool WriteOnce(std::string& error);

  private:
    mutable std::mutex lock_;
    std::vector<ReportTarget> targets_;
    ReportBook book_;
    ReportFiles files_;
    std::optional<bool> written_;
    std::string writeError_;
};

} // namespace cli
