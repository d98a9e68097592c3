// The host and the bench's unit records: the options that say who tests which unit where and which store
// takes the records, and the commands that read the store back (history, yield, export).
#pragma once

#include "records/Queries.h"
#include "records/StoreLocation.h"
#include "ui/RunRecorder.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// --unit=SERIAL, --operator=NAME, --station=NAME, --records=PATH|off, as given.
struct RecordOptions {
    std::string Unit;
    std::string Operator;
    std::string Station;
    std::optional<std::string> Records;
};

enum class OptionParse { NotOurs, Taken, Bad };
// Takes `word` into `options` when it is one of the four; Bad (with `error`) for one of them without its value.
OptionParse ParseRecordOption(const std::string& word, RecordOptions& options, std::string& error);

// The store the options choose (records::ChooseStorePath on the system's folders).
records::StoreChoice ChooseHostStore(const RecordOptions& options);

// The recorder of a host run: the store the options choose (none for --records=off; with `notice` telling why
// when there is none though records were not turned off), the unit, operator and station.
std::unique_ptr<ui::RunRecorder> MakeHostRecorder(const RecordOptions& options, std::string& notice);

// What the reports say of the unit and the bench: unit_serial, station, operator, and once interface
// information was read interface_serial, interface_legacy_version, interface_can_version.
std::vector<std::pair<std::string, std::string>> SuiteProperties(const ui::RunRecorder& recorder);

// The command's name for its record, from its verdicts: "Test All" when they belong to Test All's runs, else
// the first verdict's check; the word as given when there were none.
std::string RecordedCommandName(const std::string& word, const std::vector<ui::CheckRecord>& verdicts);

// "2026-12-17": the start of that day on the station's clock, as an instant; none for anything else.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> ParseSinceDay(const std::string& text);

// The plain text `history` prints: one line per run, and under each its checks when `withChecks`.
std::string HistoryText(const std::vector<records::RunRecord>& runs, bool withChecks);
// The plain text `yield` prints.
std::string YieldText(const records::YieldReport& report, records::YieldGrouping by);

// The words the record commands start with.
bool IsRecordsCommand(const std::string& word);

struct RecordsCommandResult {
    std::string Output; //!< for standard output
    int Status = 0;     //!< 0, 1 (the store could not answer, the file could not be written), 2 (usage)
};
// Runs `history`, `yield` or `export` (args: every argument after the program's name); problems go to `err`.
RecordsCommandResult RunRecordsCommand(const std::vector<std::string>& args, std::FILE* err);

} // namespace cli
