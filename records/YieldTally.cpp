/*
 * Turns a stream of verdicts into yield figures while holding only the current unit's tallies.
 * Each Counter gathers one unit's verdicts per group and folds them into its running groups when
 * the next unit arrives or the figures are read. Total counts runs as a whole, Grouped counts them
 * by day, station or check, and Failures counts failed runs for the Pareto list.
 */
#include "records/YieldTally.h"

#include <algorithm>
#include <optional>

namespace records {

namespace {

// Whether a verdict judges the unit, and how: a stopped run or a link error says nothing of it.
std::optional<bool> Judged(std::string_view verdict) {
    if (verdict == "pass") {
        return true;
    }
    if (verdict == "fail") {
        return false;
    }
    return std::nullopt;
}

} // namespace

void YieldTally::Counter::Add(std::string_view unit, std::string_view key, bool pass) {
    // A change of unit closes the previous one for good, so a unit that came back later would be
    // counted as tested twice.
    if (unit != Unit) {
        FinishUnit();
        Unit = std::string(unit);
    }
    auto found = std::find_if(UnitGroups.begin(), UnitGroups.end(),
                              [&](const Tally& tally) { return tally.Key == key; });
    if (found == UnitGroups.end()) {
        UnitGroups.push_back({std::string(key), 0, pass, pass});
        found = UnitGroups.end() - 1;
    }
    found->LastPass = pass;
    ++found->Verdicts;
}

std::vector<YieldFigures> YieldTally::Counter::Figures() {
    // The last unit has no successor to close it. Adding more verdicts for it after this would
    // count it again.
    FinishUnit();
    std::vector<YieldFigures> figures;
    for (auto& [key, group] : Groups) {
        group.Key = key;
        figures.push_back(group);
    }
    return figures;
}

// A unit with fail, pass, pass in one group adds 1 tested, 0 first-pass, 1 final-pass and 2
// retests.
void YieldTally::Counter::FinishUnit() {
    for (const auto& tally : UnitGroups) {
        auto& group = Groups[tally.Key];
        ++group.UnitsTested;
        group.FirstPassUnits += tally.FirstPass;
        group.FinalPassUnits += tally.LastPass;
        group.Retests += tally.Verdicts - 1;
    }
    UnitGroups.clear();
}

void YieldTally::AddRun(std::string_view unit, std::string_view outcome, std::string_view firstFailingCheck,
                        std::string_view day, std::string_view station) {
    // Counted before the unit check below, so a failed run without a serial still shows in the
    // Pareto list.
    if (outcome == "fail") {
        ++Failures[std::string(firstFailingCheck)];
    }
    const auto pass = Judged(outcome);
    if (unit.empty() || !pass) {
        return;
    }
    Total.Add(unit, "", *pass);
    // Grouped by check, Grouped is fed by AddCheck alone; mixing runs in would add false groups.
    if (By == YieldGrouping::Day || By == YieldGrouping::Station) {
        Grouped.Add(unit, By == YieldGrouping::Day ? day : station, *pass);
    }
}

void YieldTally::AddCheck(std::string_view unit, std::string_view verdict, std::string_view check) {
    const auto pass = Judged(verdict);
    if (!unit.empty() && pass) {
        Grouped.Add(unit, check, *pass);
    }
}

YieldReport YieldTally::Report() {
    YieldReport report;
    const auto totals = Total.Figures();
    if (!totals.empty()) {
        report.Total = totals.front();
    }
    if (By != YieldGrouping::None) {
        report.Groups = Grouped.Figures();
    }
    for (const auto& [check, count] : Failures) {
        report.Pareto.push_back({check, count});
    }
    // The map yields checks in name order and the sort is stable, so equal counts stay in name
    // order.
    std::stable_sort(report.Pareto.begin(), report.Pareto.end(),
                     [](const ParetoRow& a, const ParetoRow& b) { return a.Failures > b.Failures; });
    return report;
}

} // namespace records
