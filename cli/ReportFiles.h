// The report files of a host run. Each is made ready before the run (reportfs::ReportFile: a temporary file
// in the folder of its name, renamed into place at the end, or the device or FIFO the name leads to, written
// into), so the file under that name is always a whole report: this run's, or the one before.
#pragma once

#include "cli/ReportFileSystem.h"
#include "cli/Reports.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

enum class ReportFormat { Junit, Json };

struct ReportTarget {
    ReportFormat format;
    std::string path;
};

// The first two targets that lead to one file (a name written two ways, a link to it, another hard link), of
// which only the report put in place last would be left: their positions, or none. Each target is keyed by
// the file it leads to, so the check is linear. Devices and FIFOs take one report after another: never one.
std::optional<std::pair<std::size_t, std::size_t>> FindSharedFile(const std::vector<ReportTarget>& targets);

class ReportFiles {
  public:
    ReportFiles() = default;
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;

    // Makes every report's file ready before anything runs, so a report that cannot be written costs no run.
    // false with `error` set for the first that cannot be; none of them is begun then.
    bool Create(const std::vector<ReportTarget>& targets, std::string& error);
    // Writes each report and puts it in place. false with one line in `errors` for each that fails (its name
    // is left as it was); the others are written all the same.
    bool Commit(const ReportBook& book, std::vector<std::string>& errors);

  private:
    struct Pending {
        ReportFormat format;
        std::string name; //!< as given, for messages
        std::unique_ptr<reportfs::ReportFile> file;
    };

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
    void SetSuiteProperties(ReportBook::Properties properties);
    bool AnyFailed() const;
    // Writes every report, the first time only; every call returns the outcome of that first time, with one
    // line in `errors` for each report that could not be written.
    bool WriteOnce(std::vector<std::string>& errors);

  private:
    mutable std::mutex lock_;
    std::vector<ReportTarget> targets_;
    ReportBook book_;
    ReportFiles files_;
    std::optional<bool> written_;
    std::vector<std::string> writeErrors_;
};

} // namespace cli
