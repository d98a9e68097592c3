/*
 * Reads run records back for the history, yield and export commands, and sets up recording and
 * sharing for a host run from the same options. ParseRecordOption fills a RecordOptions, from
 * which ChooseHostStore and ConfiguredRecordsServer derive the store and the server for both uses.
 * RunRecordsCommand puts its question to a RunReader, either the local store or the line's server,
 * so the formatting helpers need not know which one answered. History and yield come back as text
 * with an exit status, while an export goes straight into its file. Connection strings are masked
 * before they are printed here.
 */
#include "cli/RecordCommands.h"

#include "cli/ReportFileSystem.h"
#include "platform/Station.h"
#include "records/Export.h"
#include "records/LineServer.h"
#include "records/RecordJson.h"
#include "records/ServerAddress.h"
#include "records/Store.h"
#include "ui/RecordsPane.h"
#include "ui/RecordsServerSetting.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <streambuf>

namespace cli {
namespace {

// An ostream's characters straight into a stdio stream, so an export of the whole store is never held whole.
class FileBuffer final : public std::streambuf {
  public:
    // The stream is borrowed and never closed here. No put area is set up, so single characters
    // arrive in overflow and blocks in xsputn, and this object holds nothing back that would need
    // a flush.
    explicit FileBuffer(std::FILE* out) : out_(out) {}

  protected:
    // Called with end-of-file there is no character to write, and any value other than end-of-file
    // reports success. Otherwise a failed fputc returns end-of-file, which makes the ostream go
    // bad.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return std::fputc(c, out_) == EOF ? traits_type::eof() : c;
    }
    // A short count from fwrite is passed on as it is; the ostream compares it with what it asked
    // for and sets its error state.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(count), out_));
    }

  private:
    std::FILE* out_;
};

// "--name=value": the value when `word` is that option; none otherwise.
std::optional<std::string> OptionValue(const std::string& word, std::string_view name) {
    // The character after the name must be '=', so "--records" does not match
    // "--records-server=x". "--unit=" does match and gives an empty value, which is different from
    // no value.
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=')
        return word.substr(name.size() + 1);
    return std::nullopt;
}

std::string Percent(int part, int whole) {
    char text[32];
    const double value = whole ? 100.0 * part / whole : 0.0;
    const auto end = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 1);
    return std::string(text, end.ptr) + "%";
}

// An empty field becomes "-" so that the columns of a line keep their places. Recorded text is
// escaped before it reaches the terminal.
std::string Shown(const std::string& text) {
    return text.empty() ? "-" : ui::EscapedForDisplay(text, std::nullopt);
}

std::string Milliseconds(std::chrono::milliseconds duration) {
    return std::to_string(duration.count()) + " ms";
}

// One line per run. Unit, command, station and operator are always there, with "-" when empty; the
// first failing check and the interface appear only when they were recorded.
void AppendRun(std::string& out, const records::RunRecord& run) {
    out += records::FormatLocal(run.Start) + "  " + Shown(run.UnitSerial) + "  " + Shown(run.Command) + "  " +
           std::string(records::OutcomeText(run.Result));
    if (!run.FirstFailingCheck.empty())
        out += "  first failing: " + ui::EscapedForDisplay(run.FirstFailingCheck, std::nullopt);
    out += "  station " + Shown(run.Station) + "  operator " + Shown(run.Operator);
    // The mismatch note belongs to the interface serial, so it is printed only when there is a
    // serial to show.
    if (run.Interface && !run.Interface->UsbSerial.empty()) {
        out += "  interface " + ui::EscapedForDisplay(run.Interface->UsbSerial, std::nullopt);
        if (run.SerialMismatch)
            out += " (serial mismatch)";
    }
    out += "\n";
}

// The indented lines under a run: one for the interface if the run has one, then one per check in
// the order they are stored.
void AppendChecks(std::string& out, const records::RunRecord& run) {
    if (run.Interface) {
        out += "    interface: serial " + Shown(run.Interface->UsbSerial) + ", legacy " +
               Shown(run.Interface->LegacyVersion) + ", CAN " + Shown(run.Interface->CanVersion);
        if (run.Interface->DestinationAddress) {
            // In hexadecimal, as the interface information's log line gives it.
            char hex[16];
            // At least two digits, so 10 prints as "0A". The test above asks whether an address is
            // present, not whether it is nonzero, so address 0 prints as "00".
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(*run.Interface->DestinationAddress));
            out += ", destination " + std::string(hex);
        }
        out += "\n";
    }
    for (const records::CheckRecord& check : run.Checks) {
        out += "    " + ui::EscapedForDisplay(check.Name, std::nullopt);
        // A check made outside Test All has no run number, and the column is left out rather than
        // shown as zero.
        if (check.TestAllRun)
            out += "  run " + std::to_string(*check.TestAllRun);
        out += "  " + std::string(records::OutcomeText(check.Verdict)) + "  " + Milliseconds(check.Duration);
        if (check.Retries != 0)
            out += "  retries " + std::to_string(check.Retries);
        out += "  request " + Shown(records::HexText(check.Request)) + "  reply " +
               Shown(records::HexText(check.Reply));
        if (!check.Reason.empty())
            out += "  reason: " + ui::EscapedForDisplay(check.Reason, std::nullopt);
        out += "\n";
    }
}

// None has no title: YieldText does not ask for one, and the empty string only completes the
// function.
const char* GroupingTitle(records::YieldGrouping by) {
    switch (by) {
    case records::YieldGrouping::Day:
        return "By day:";
    case records::YieldGrouping::Station:
        return "By station:";
    case records::YieldGrouping::Check:
        return "By check:";
    case records::YieldGrouping::None:
        break;
    }
    return "";
}

// The store a record command reads: the one the options choose, which must exist already (reading does not
// make one).
std::optional<std::filesystem::path> ExistingStore(const RecordOptions& options, std::FILE* err) {
    // No path with no problem means that records were switched off, which gets its own wording. A
    // missing file is reported as "no records yet" before anything tries to open it.
    const records::StoreChoice choice = ChooseHostStore(options);
    if (!choice.Path) {
        std::fprintf(err, "pelkan-tester-cli: no store to read: %s\n",
                     choice.Problem.empty() ? "records are off" : choice.Problem.c_str());
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::exists(*choice.Path, error)) {
        std::fprintf(err, "pelkan-tester-cli: no records yet: %s does not exist\n", choice.Path->string().c_str());
        return std::nullopt;
    }
    return choice.Path;
}

struct Usage {
    std::string error;
};

// The lookup handed to the ui settings functions. An unset variable gives no value, while one set
// to nothing gives an empty string; the text is copied out of the environment's own storage.
std::optional<std::string> ProcessEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Both percentages are taken of the group's own units, not of the whole report. A group of 4 units
// with 3 passing first and 4 in the end reads "4 units, first-pass 75.0%, final 100.0%".
void AppendGroups(std::string& out, const char* title, const std::vector<records::YieldFigures>& groups) {
    out += std::string(title) + "\n";
    for (const records::YieldFigures& group : groups)
        out += "  " + Shown(group.Key) + ": " + std::to_string(group.UnitsTested) + " units, first-pass " +
               Percent(group.FirstPassUnits, group.UnitsTested) + ", final " +
               Percent(group.FinalPassUnits, group.UnitsTested) + ", retests " + std::to_string(group.Retests) +
               "\n";
}

// Only exactly one is singular: "0 runs", "1 run", "2 runs". Callers sort out a negative count,
// which stands for an unknown one, before they come here.
std::string RunsWaiting(long long count) {
    return std::to_string(count) + (count == 1 ? " run" : " runs");
}

} // namespace

// Taken means that `options` was changed, Bad that `error` holds the message, and NotOurs that
// neither was touched, so the caller may try the word as something else. An option given twice
// keeps its last value.
OptionParse ParseRecordOption(const std::string& word, RecordOptions& options, std::string& error) {
    struct Option {
        std::string_view name;
        std::string* target;
    };
    // These three accept an empty value, as in "--unit=", but refuse the bare name, which would
    // otherwise pass as an unknown word.
    for (const Option& option : {Option{"--unit", &options.Unit}, Option{"--operator", &options.Operator},
                                 Option{"--station", &options.Station}}) {
        if (auto value = OptionValue(word, option.name)) {
            *option.target = std::move(*value);
            return OptionParse::Taken;
        }
        if (word == option.name) {
            error = "cannot parse option '" + word + "': expected " + std::string(option.name) + "=VALUE";
            return OptionParse::Bad;
        }
    }
    if (auto value = OptionValue(word, "--records")) {
        // Refused here so that an empty --records= cannot be mistaken later for the option not
        // being given: ChooseHostStore passes an empty string for that case.
        if (value->empty()) {
            error = "cannot parse option '" + word + "': expected --records=PATH or --records=off";
            return OptionParse::Bad;
        }
        options.Records = std::move(*value);
        return OptionParse::Taken;
    }
    if (word == "--records") {
        error = "cannot parse option '" + word + "': expected --records=PATH or --records=off";
        return OptionParse::Bad;
    }
    // The value may hold a password: an error names the option only.
    if (auto value = OptionValue(word, "--records-server")) {
        options.RecordsServer = std::move(*value);
        return OptionParse::Taken;
    }
    // The bare option counts as an empty value. Set but empty is not the same as unset: it keeps
    // ConfiguredRecordsServer from using the remembered server, and with --remember it forgets
    // that server.
    if (word == "--records-server" || word == "--records-server=") {
        options.RecordsServer = std::string();
        return OptionParse::Taken;
    }
    if (word == "--remember") {
        options.Remember = true;
        return OptionParse::Taken;
    }
    return OptionParse::NotOurs;
}

records::StoreChoice ChooseHostStore(const RecordOptions& options) {
    return records::ChooseStorePath(options.Records.value_or(""), records::SystemStoreEnvironment());
}

// An option that was given wins, even when empty, and the settings file is then not read at all.
// `notice` may be null, and it is written only when reading the settings met a problem.
std::string ConfiguredRecordsServer(const RecordOptions& options, std::string* notice) {
    if (options.RecordsServer)
        return *options.RecordsServer;
    ui::RememberedServer remembered = ui::ReadRecordsServer(ProcessEnvironment);
    if (notice && !remembered.Problem.empty())
        *notice = remembered.Problem;
    return remembered.ConnInfo;
}

// Returns 2 for a wrong use, which includes a connection string that holds a password, and 1 when
// the settings could not be changed for another reason.
int RememberRecordsServer(const RecordOptions& options, std::FILE* out, std::FILE* err) {
    if (!options.RecordsServer) {
        std::fprintf(err, "pelkan-tester-cli: --remember goes with --records-server=CONNINFO (an empty one "
                          "forgets the remembered server)\n");
        return 2;
    }
    if (const std::string why = ui::RememberRecordsServer(ProcessEnvironment, *options.RecordsServer);
        !why.empty()) {
        std::fprintf(err, "pelkan-tester-cli: %s\n", why.c_str());
        return ui::HoldsPassword(*options.RecordsServer) ? 2 : 1;
    }
    const std::string file = ui::RecordsServerSettingsPath(ProcessEnvironment);
    if (options.RecordsServer->empty())
        std::fprintf(out, "No records server is remembered now (%s)\n", file.c_str());
    else
        std::fprintf(out, "Remembered the records server %s in %s\n",
                     records::MaskConnInfo(*options.RecordsServer).c_str(), file.c_str());
    return 0;
}

// Gives an empty string when there is nothing to tell: no sharing, or a push that finished in time
// with nothing left. Otherwise it returns one line for the user; the wait is bounded, so a slow
// server cannot hold the host longer than `wait`.
std::string WaitForPush(const ui::RunRecorder& recorder, std::chrono::milliseconds wait) {
    records::RunSharing* sharing = recorder.Sharing();
    if (!sharing)
        return {};
    // WaitIdle comes before Last, so that a push that ends within the wait is the one reported.
    const bool idle = sharing->WaitIdle(wait);
    const records::PushReport last = sharing->Last();
    if (idle && last.Waiting == 0)
        return {};
    // A negative count means that the number is not known, so the line says that runs may wait
    // instead of printing it.
    std::string line = last.Waiting < 0 ? std::string("runs may wait for the records server")
                                        : RunsWaiting(last.Waiting) + " not yet on the records server";
    // Whole seconds, rounded down: a wait of 5000 ms prints as 5 s, one of 1500 ms as 1 s.
    if (!idle)
        line += " (still pushing after " + std::to_string(wait.count() / 1000) + " s)";
    if (!last.Problem.empty())
        line += ": " + last.Problem;
    return line + "; they go with the next run or pelkan-tester-cli push";
}

// A store that does not exist yet counts as 0 runs and is not opened, since opening would create
// it. An empty result means that the count could not be had, and the caller then leaves the line
// out.
std::string WaitingLine(const std::filesystem::path& store) {
    std::error_code error;
    if (!std::filesystem::exists(store, error))
        return RunsWaiting(0) + " not yet on the records server";
    const records::Store opened(store);
    const long long waiting = opened.WaitingCount();
    return waiting < 0 ? std::string() : RunsWaiting(waiting) + " not yet on the records server";
}

// A recorder is made in every case; without a store it gets a null sink. What went wrong is
// collected in `notice`, parted by "; ", and does not stop the run.
std::unique_ptr<ui::RunRecorder> MakeHostRecorder(const RecordOptions& options, std::string& notice) {
    const records::StoreChoice choice = ChooseHostStore(options);
    // Records that are off on purpose have neither path nor problem, and so give no notice.
    if (!choice.Path && !choice.Problem.empty())
        notice = "records nothing: " + choice.Problem;
    auto recorder =
        std::make_unique<ui::RunRecorder>(choice.Path ? ui::OpenStoreSink(*choice.Path) : nullptr);
    recorder->SetUnitSerial(options.Unit);
    recorder->SetOperator(options.Operator);
    recorder->SetStation(options.Station);
    std::string settingsNotice;
    // The settings notice is kept apart and added last, because ConfiguredRecordsServer would
    // overwrite the text already gathered in `notice`.
    if (const std::string server = ConfiguredRecordsServer(options, &settingsNotice); !server.empty()) {
        if (const std::string why = recorder->ShareWith(server); !why.empty())
            notice += (notice.empty() ? "" : "; ") + why;
    }
    if (!settingsNotice.empty())
        notice += (notice.empty() ? "" : "; ") + settingsNotice;
    return recorder;
}

// The first three properties are always present, even when empty, whereas the interface ones
// appear only once the recorder knows an interface.
std::vector<std::pair<std::string, std::string>> SuiteProperties(const ui::RunRecorder& recorder) {
    std::vector<std::pair<std::string, std::string>> properties{{"unit_serial", recorder.UnitSerial()},
                                                               {"station", recorder.Station()},
                                                               {"operator", recorder.Operator()}};
    if (const auto identity = recorder.Interface()) {
        properties.emplace_back("interface_serial", identity->UsbSerial);
        properties.emplace_back("interface_legacy_version", identity->LegacyVersion);
        properties.emplace_back("interface_can_version", identity->CanVersion);
    }
    return properties;
}

// Without verdicts the command word itself must do, with "test-all=..." shortened to "Test All".
// With verdicts, a single one that carries a run number above zero marks the whole command as Test
// All; otherwise the first check gives the name.
std::string RecordedCommandName(const std::string& word, const std::vector<ui::CheckRecord>& verdicts) {
    if (verdicts.empty())
        return word.starts_with("test-all=") ? "Test All" : word;
    for (const ui::CheckRecord& verdict : verdicts) {
        if (verdict.Run > 0)
            return "Test All";
    }
    return verdicts.front().Name;
}

std::optional<std::chrono::sys_time<std::chrono::milliseconds>> ParseSinceDay(const std::string& text) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // The length is tested first, so that positions 4 and 7 exist when they are read.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // The digits must fill their whole field: from_chars alone would stop early and accept "1x" as
    // 1.
    const auto number = [&](std::size_t at, std::size_t length, auto& value) {
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
        return error == std::errc{} && end == text.data() + at + length;
    };
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    // Catches days that have the right form but are not in the calendar, such as 2023-02-30.
    if (!date.ok())
        return std::nullopt;
    // Midnight on the station's clock: the offset that holds then.
    const std::chrono::sys_time<std::chrono::milliseconds> midnightAsUtc = std::chrono::sys_days{date};
    // The first offset is only a guess, taken at midnight UTC; the second is taken close to the
    // real local midnight. Say the clock goes from UTC+10 to UTC+11 at 02:00 that day: the guess
    // is +11, which leads to 13:00 UTC the day before, where +10 still holds, so the result is
    // 14:00 UTC the day before. With the guess alone the day would start an hour early.
    const auto offset = platform::UtcOffsetAt(midnightAsUtc);
    return midnightAsUtc - platform::UtcOffsetAt(midnightAsUtc - offset);
}

std::string HistoryText(const std::vector<records::RunRecord>& runs, bool withChecks) {
    if (runs.empty())
        return "No runs recorded\n";
    std::string out;
    for (const records::RunRecord& run : runs) {
        AppendRun(out, run);
        if (withChecks)
            AppendChecks(out, run);
    }
    return out;
}

// `byDay` may be null; when given, its day groups follow the groups of `report`. The totals and
// the failure list come from `report` alone.
std::string YieldText(const records::YieldReport& report, records::YieldGrouping by,
                      const records::YieldReport* byDay) {
    const records::YieldFigures& total = report.Total;
    std::string out = "Units tested: " + std::to_string(total.UnitsTested) + "\n";
    out += "First-pass yield: " + Percent(total.FirstPassUnits, total.UnitsTested) + " (" +
           std::to_string(total.FirstPassUnits) + " of " + std::to_string(total.UnitsTested) + ")\n";
    out += "Final yield: " + Percent(total.FinalPassUnits, total.UnitsTested) + " (" +
           std::to_string(total.FinalPassUnits) + " of " + std::to_string(total.UnitsTested) + ")\n";
    out += "Retests: " + std::to_string(total.Retests) + "\n";
    if (by != records::YieldGrouping::None)
        AppendGroups(out, GroupingTitle(by), report.Groups);
    if (byDay)
        AppendGroups(out, GroupingTitle(records::YieldGrouping::Day), byDay->Groups);
    out += "Failures by first failing check:\n";
    if (report.Pareto.empty())
        out += "  none\n";
    for (const records::ParetoRow& row : report.Pareto)
        out += "  " + Shown(row.Check) + ": " + std::to_string(row.Failures) + "\n";
    return out;
}

// RunRecordsCommand has a branch for history and one for yield and handles what is left as export,
// so a word added here needs a branch there.
bool IsRecordsCommand(const std::string& word) {
    return word == "history" || word == "yield" || word == "export";
}

// `args` must hold one of the words that IsRecordsCommand knows. Returns the text to print and the
// exit status: 2 for a wrong command line, 1 when the store, server or file fails, 0 otherwise.
// Messages go to `err`, and a failure carries no text.
RecordsCommandResult RunRecordsCommand(const std::vector<std::string>& args, std::FILE* err) {
    RecordOptions options;
    std::string command;
    std::vector<std::string> operands;
    std::optional<std::chrono::sys_time<std::chrono::milliseconds>> since;
    bool json = false;
    bool fromServer = false;
    std::optional<records::YieldGrouping> by;
    std::optional<records::ExportFormat> format;
    const auto usage = [&](const std::string& message) {
        std::fprintf(err, "pelkan-tester-cli: %s\n", message.c_str());
        return RecordsCommandResult{{}, 2};
    };
    for (const std::string& word : args) {
        std::string error;
        const OptionParse parsed = ParseRecordOption(word, options, error);
        if (parsed == OptionParse::Bad)
            return usage(error);
        if (parsed == OptionParse::Taken)
            continue;
        if (auto value = OptionValue(word, "--since")) {
            since = ParseSinceDay(*value);
            if (!since)
                return usage("cannot parse option '" + word + "': expected --since=YYYY-MM-DD");
        } else if (word == "--json") {
            json = true;
        } else if (word == "--from-server") {
            fromServer = true;
        } else if (auto grouping = OptionValue(word, "--by")) {
            if (*grouping == "day")
                by = records::YieldGrouping::Day;
            else if (*grouping == "station")
                by = records::YieldGrouping::Station;
            else if (*grouping == "check")
                by = records::YieldGrouping::Check;
            else
                return usage("cannot parse option '" + word + "': expected --by=day, station or check");
        } else if (auto kind = OptionValue(word, "--format")) {
            if (*kind == "csv")
                format = records::ExportFormat::Csv;
            else if (*kind == "jsonl")
                format = records::ExportFormat::JsonLines;
            else
                return usage("cannot parse option '" + word + "': expected --format=csv or --format=jsonl");
        } else if (command.empty() && IsRecordsCommand(word)) {
            // Only the first such word is the command. A later one is an operand, so "history
            // yield" asks for the unit named "yield".
            command = word;
        } else if (word.size() > 1 && word[0] == '-') {
            // A lone "-" does not come here; it is kept as an operand.
            return usage("unknown option '" + word + "' (see --help)");
        } else {
            operands.push_back(word);
        }
    }
    // Checked after the loop because options may stand before the command word.
    if ((json && command != "history") || (by && command != "yield") || (format && command != "export"))
        return usage("--json goes with history, --by with yield, --format with export (see --help)");
    if (command == "yield" && !operands.empty())
        return usage("yield takes no unit: '" + operands.front() + "'");
    if (command == "history" && operands.size() > 1)
        return usage("history takes one unit at most");
    // The export below dereferences `format` and takes the first operand without asking again, so
    // both must be settled here.
    if (command == "export" && (!format || operands.size() != 1))
        return usage("export needs --format=csv|jsonl and one FILE");

    // The export's file is made ready before the store is read: a name that cannot take it costs nothing.
    std::unique_ptr<reportfs::ReportFile> exportFile;
    if (command == "export") {
        reportfs::Prepared prepared = reportfs::Prepare(operands.front());
        if (!prepared.file) {
            std::fprintf(err, "pelkan-tester-cli: cannot create export file '%s': %s\n", operands.front().c_str(),
                         prepared.failure.reason.empty() ? std::strerror(prepared.failure.error)
                                                         : prepared.failure.reason.c_str());
            return {{}, 1};
        }
        // Kept until Commit near the end; a return before that drops it uncommitted.
        exportFile = std::move(prepared.file);
    }
    if (options.Remember)
        return usage("--remember goes with a run, not with " + command);
    std::string settingsNotice;
    const std::string server = ConfiguredRecordsServer(options, &settingsNotice);
    if (!settingsNotice.empty())
        std::fprintf(err, "pelkan-tester-cli: %s\n", settingsNotice.c_str());
    // The bench's own store, or the line's server: the same questions, the same printing.
    std::optional<std::filesystem::path> path;
    // Exactly one of `store` and `serverReader` is set past the next block, and `path` only along
    // with `store`. They own what `reader` refers to and must outlive it.
    std::unique_ptr<records::Store> store;
    std::unique_ptr<records::RunReader> serverReader;
    std::string source;
    if (fromServer) {
        if (server.empty())
            return usage("--from-server needs --records-server=CONNINFO or a remembered server");
        // Masked here once, since `source` goes into the error messages.
        source = "the records server " + records::MaskConnInfo(server);
        std::string problem;
        serverReader = records::OpenLineServer(server, problem);
        if (!serverReader) {
            std::fprintf(err, "pelkan-tester-cli: %s\n", problem.c_str());
            return {{}, 1};
        }
    } else {
        path = ExistingStore(options, err);
        if (!path)
            return {{}, 1};
        source = "the store " + path->string();
        store = std::make_unique<records::Store>(*path);
        if (!store->IsOpen()) {
            std::fprintf(err, "pelkan-tester-cli: %s could not answer: %s\n", source.c_str(),
                         store->OpenProblem().c_str());
            return {{}, 1};
        }
    }
    const records::RunReader& reader = store ? static_cast<const records::RunReader&>(*store) : *serverReader;
    const auto failed = [&](const std::string& problem) {
        std::fprintf(err, "pelkan-tester-cli: %s could not answer: %s\n", source.c_str(), problem.c_str());
        return RecordsCommandResult{{}, 1};
    };

    if (command == "history") {
        records::HistoryQuery query;
        query.Since = since;
        if (!operands.empty()) {
            query.UnitSerial = operands.front();
            query.WithChecks = true;
        }
        // JSON carries the checks for every run; plain text asks for them only when one unit was
        // named.
        query.WithChecks = query.WithChecks || json;
        const records::HistoryResult result = reader.History(query);
        if (!result.Problem.empty())
            return failed(result.Problem);
        if (!json) {
            std::string text = HistoryText(result.Runs, query.UnitSerial.has_value());
            // `path` is empty with --from-server, where a count of runs waiting in the local store
            // would not belong to the answer.
            if (!server.empty() && path) {
                if (const std::string waiting = WaitingLine(*path); !waiting.empty())
                    text += waiting + "\n";
            }
            return {text, 0};
        }
        // With no runs this stays empty, unlike the plain text with its "No runs recorded", so
        // that each line of the output is a JSON object.
        std::string out;
        for (const records::RunRecord& run : result.Runs)
            out += records::RecordToJson(run) + "\n";
        return {out, 0};
    }
    if (command == "yield") {
        const records::YieldGrouping grouping = by.value_or(records::YieldGrouping::None);
        const records::YieldReport report = reader.Yield({since, grouping});
        if (!report.Problem.empty())
            return failed(report.Problem);
        // Across the line, each station's figures and each day's.
        if (fromServer && grouping == records::YieldGrouping::Station) {
            // A second query, since a report is grouped one way only. If it fails, the whole
            // command fails and the first report is not printed.
            const records::YieldReport byDay = reader.Yield({since, records::YieldGrouping::Day});
            if (!byDay.Problem.empty())
                return failed(byDay.Problem);
            return {YieldText(report, grouping, &byDay), 0};
        }
        return {YieldText(report, grouping), 0};
    }
    records::HistoryQuery query;
    query.Since = since;
    std::string problem;
    // The callback cannot report that the reader failed, so Export's problem leaves through the
    // captured `problem`, while the returned failure is about the file. The characters pass
    // through FileBuffer into the stream that Commit supplies.
    const reportfs::Failure failure = exportFile->Commit([&](std::FILE* out) {
        FileBuffer buffer(out);
        std::ostream stream(&buffer);
        problem = records::Export(reader, *format, query, stream);
        stream.flush();
    });
    // The file's failure is reported first and alone; the reader's problem is looked at only when
    // the file was written.
    if (failure.Failed()) {
        std::fprintf(err, "pelkan-tester-cli: cannot write export file '%s': %s\n", operands.front().c_str(),
                     failure.reason.empty() ? std::strerror(failure.error) : failure.reason.c_str());
        return {{}, 1};
    }
    // A store that stopped answering half way leaves a file that is not the whole export: say so.
    if (!problem.empty())
        return failed(problem);
    return {{}, 0};
}

} // namespace cli
