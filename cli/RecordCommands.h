// The host and the bench's unit records: the options that say who tests which unit where and which store
// takes the records, and the commands that read the store back (history, yield, export).
#pragma once

#include "records/Queries.h"
#include "records/StoreLocation.h"
#include "ui/RunRecorder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// --unit=SERIAL, --operator=NAME, --station=NAME, --records=PATH|off, --records-server=CONNINFO and
// --remember, as given.
struct RecordOptions {
    std::string Unit;
    std::string Operator;
    std::string Station;
    std::optional<std::string> Records;
    std::optional<std::string> RecordsServer; //!< empty: none for this run, whatever is remembered
    bool Remember = false;                    //!< remember RecordsServer in the settings file
};

enum class OptionParse { NotOurs, Taken, Bad };
// Takes `word` into `options` when it is one of them; Bad (with `error`) for one of them without its value.
OptionParse ParseRecordOption(const std::string& word, RecordOptions& options, std::string& error);

// The store the options choose (records::ChooseStorePath on the system's folders).
records::StoreChoice ChooseHostStore(const RecordOptions& options);

// The line's records server: --records-server when given, else the one remembered in the settings file
// (with `notice` saying why that file could not be read); empty for none.
std::string ConfiguredRecordsServer(const RecordOptions& options, std::string* notice = nullptr);

// --remember: remembers --records-server in the settings file. 0 once remembered (with a line for `out`),
// 1 when the file could not be written, 2 when there is nothing to remember or the connection string holds
// a password (never written down); the reason goes to `err`.
int RememberRecordsServer(const RecordOptions& options, std::FILE* out, std::FILE* err);

// The recorder of a host run: the store the options choose (none for --records=off; with `notice` telling why
// when there is none though records were not turned off), the unit, operator and station. With a records
// server configured, its worker pushes each run there (see WaitForPush).
std::unique_ptr<ui::RunRecorder> MakeHostRecorder(const RecordOptions& options, std::string& notice);

// Waits up to `wait` for the recorder's push to end; a line for the operator when runs still wait (how many,
// why, the password masked), empty when none do or nothing is pushed.
std::string WaitForPush(const ui::RunRecorder& recorder, std::chrono::milliseconds wait);

// "3 runs not yet on the records server": the runs of the store at `store` that wait for the line's server;
// empty when the store cannot say.
std::string WaitingLine(const std::filesystem::path& store);

// What the reports say of the unit and the bench: unit_serial, station, operator, and once interface
// information was read interface_serial, interface_legacy_version, interface_can_version.
std::vector<std::pair<std::string, std::string>> SuiteProperties(const ui::RunRecorder& recorder);

// The command's name for its record, from its verdicts: "Test All" when they belong to Test All's runs, else
// the first verdict's check. Before any verdict, "Test All" for a test-all word (a run cut short by a second
// stop signal may have none yet) and the word as given for the others.
std::string RecordedCommandName(const std::string& word, const std::vector<ui::CheckRecord>& verdicts);

// "2026-12-17": the start of that day on the station's clock, as an instant; none for anything else.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> ParseSinceDay(const std::string& text);

// The plain text `history` prints: one line per run, and under each its checks when `withChecks`.
std::string HistoryText(const std::vector<records::RunRecord>& runs, bool withChecks);
// The plain text `yield` prints; `byDay`, when given, adds its groups as the figures per day.
std::string YieldText(const records::YieldReport& report, records::YieldGrouping by,
                      const records::YieldReport* byDay = nullptr);

// The words the record commands start with.
bool IsRecordsCommand(const std::string& word);

struct RecordsCommandResult {
    std::string Output; //!< for standard output
    int Status = 0;     //!< 0, 1 (the store could not answer, the file could not be written), 2 (usage)
};
// Runs `history`, `yield` or `export` (args: every argument after the program's name); problems go to `err`.
RecordsCommandResult RunRecordsCommand(const std::vector<std::string>& args, std::FILE* err);

} // namespace cli
