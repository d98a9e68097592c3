// What the store answers: plain data, printed by the host and shown by the windows.
#pragma once

#include "records/RunRecord.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct HistoryQuery {
    std::optional<std::string> UnitSerial;                                 //!< one unit's runs only
    std::optional<std::chrono::sys_time<std::chrono::milliseconds>> Since; //!< runs started at or after
    bool WithChecks = false;                                               //!< read each run's checks too
    bool NewestFirst = true;  //!< history reads newest first, exports oldest first
    std::size_t Limit = 0;    //!< at most this many runs; 0 for all
    bool WaitingOnly = false; //!< only runs not yet on the line's records server
};

struct HistoryResult {
    std::vector<RunRecord> Runs;
    std::string Problem; //!< why the store could not answer; empty when it did
};

// How yield figures are split: not at all, by the station's calendar day of the run, by station, by check.
enum class YieldGrouping : std::uint8_t { None, Day, Station, Check };

// Yield counts units (serials), judged by the runs that gave a verdict (pass or fail): a stopped run or a
// link error says nothing about the unit. Grouped by check, a "run" is one execution of that check.
struct YieldFigures {
    std::string Key;        //!< the day (YYYY-MM-DD), station or check; empty for the whole
    int UnitsTested = 0;    //!< distinct unit serials
    int FirstPassUnits = 0; //!< units whose first run passed
    int FinalPassUnits = 0; //!< units whose last run passed
    int Retests = 0;        //!< runs after a unit's first
    double FirstPassYield() const { return UnitsTested ? double(FirstPassUnits) / UnitsTested : 0.0; }
    double FinalYield() const { return UnitsTested ? double(FinalPassUnits) / UnitsTested : 0.0; }
    bool operator==(const YieldFigures&) const = default;
};

struct ParetoRow {
    std::string Check; //!< the first failing check of failed runs
    int Failures = 0;
    bool operator==(const ParetoRow&) const = default;
};

struct YieldQuery {
    std::optional<std::chrono::sys_time<std::chrono::milliseconds>> Since;
    YieldGrouping By = YieldGrouping::None;
};

struct YieldReport {
    YieldFigures Total;
    std::vector<YieldFigures> Groups; //!< in key order; empty when not grouped
    std::vector<ParetoRow> Pareto;    //!< most failures first, then by name
    std::string Problem;
};

// What the record commands read: the bench's store, or the line's server.
class RunReader {
  public:
    virtual ~RunReader() = default;
    // Calls `each` for every run the query selects, one at a time, so an export of every run need not hold
    // them in memory. The problem, empty when every run was read.
    virtual std::string ForEachRun(const HistoryQuery& query,
                                   const std::function<void(const RunRecord&)>& each) const = 0;
    virtual YieldReport Yield(const YieldQuery& query) const = 0;
    HistoryResult History(const HistoryQuery& query) const;
};

} // namespace records
