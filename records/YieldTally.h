// Yield figures counted from runs as a query hands them over, so the bench's store and the line's server
// count alike.
#pragma once

#include "records/Queries.h"

#include <map>
#include <string>
#include <string_view>

namespace records {

// Takes runs (or, grouped by check, checks) unit by unit, each unit's in time order: the order of
// "unit_serial, started_utc" in either database, whose indexes hand them over so without sorting.
class YieldTally {
  public:
    explicit YieldTally(YieldGrouping by) : By(by) {}
    // One run: its unit, outcome, first failing check, the day on its station's clock (YYYY-MM-DD), station.
    void AddRun(std::string_view unit, std::string_view outcome, std::string_view firstFailingCheck,
                std::string_view day, std::string_view station);
    // One execution of a check, when grouped by check (after every run was added).
    void AddCheck(std::string_view unit, std::string_view verdict, std::string_view check);
    // The figures; no Problem.
    YieldReport Report();

  private:
    class Counter {
      public:
        void Add(std::string_view unit, std::string_view key, bool pass);
        std::vector<YieldFigures> Figures();

      private:
        struct Tally {
            std::string Key;
            int Verdicts;
            bool FirstPass, LastPass;
        };
        void FinishUnit();

        std::string Unit;
        std::vector<Tally>
            UnitGroups; //!< the current unit's groups: one for the whole, a few days or stations
        std::map<std::string, YieldFigures> Groups;
    };

    YieldGrouping By;
    Counter Total, Grouped;
    std::map<std::string, int> Failures; //!< failed runs by first failing check
};

} // namespace records
