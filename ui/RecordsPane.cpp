/*
 * Takes what the operator types or scans, passes it to the record source and the environment's
 * callbacks, and turns the store's answers into texts and lists for a face to show. A handler
 * reads a control's text, updates the pane's members, tells the source, then writes control texts
 * back or emits an event. Strings from outside go through EscapedForDisplay before they reach a
 * status, verdict or history line. The rows of the history list and the runs kept behind them
 * share one order, so a chosen row leads back to its run. OnInitDialog has to come before the
 * handlers, since it loads the remembered operator and server they compare against.
 */
#include "ui/RecordsPane.h"

#include "records/ServerAddress.h"
#include "ui/RecordsServerSetting.h"

#include <cstdio>
#include <cstring>

namespace ui {
namespace {

constexpr std::string_view Blanks = " \t\r\n";
constexpr std::size_t MaxSettingsBytes = 64 * 1024;
// How long RememberOperator waits for the settings lock; it runs on the face's thread, so this
// also bounds how long the window can stall on that lock.
constexpr std::chrono::milliseconds SettingsWait{2000};

// Text of blanks alone has to return early: substr with npos as its start would throw. Otherwise
// the length runs from the first to the last kept character: in " SN-1\r\n" these are at 1 and 4,
// which gives 4 - 1 + 1 = 4 characters.
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(Blanks) - first + 1));
}

// The digit count is a minimum, padded with zeros: 0x0A with two digits gives "0A", while a
// five-digit code point asked for with four keeps all five.
std::string Hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// The length of the UTF-8 sequence at text[i] and the code point it encodes; 0 when it is not one.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and miss the range
    // tests below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t min = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; F5 and above
    // would pass the last code point, U+10FFFF. The minimum kept here lets the final test catch
    // the longer overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before the loop reads past that end.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 80 AE starts as 0x02, becomes 0x80, then
        // 0x202E.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms and surrogates: E0 9F BF decodes to 0x7FF, below the 0x800 a
    // three-byte form must reach, and ED A0 80 decodes to 0xD800. The code is already written by
    // then, so a caller must look at the returned length first.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// C1 controls and the marks that embed, override or isolate a direction: shown, never obeyed.
bool Hostile(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x200E && code <= 0x200F) ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// Changes a to z by hand, so the result does not depend on the process locale.
std::string UpperOutcome(records::Outcome outcome) {
    std::string text(records::OutcomeText(outcome));
    for (char& c : text)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

// "2026-12-18 00:05:09": the station's wall clock to the second.
std::string LocalSeconds(const records::Timestamp& time) {
    // Nineteen characters reach through the seconds, and index 10 is the separator between date
    // and time. The size test keeps the write in range should the text be shorter.
    std::string text = records::FormatLocal(time).substr(0, 19);
    if (text.size() > 10)
        text[10] = ' ';
    return text;
}

// Bytes 0A and FF become "0A FF"; an empty list gets a word of its own, so an absent request or
// reply does not look like a blank line.
std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty())
        return "(none)";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += Hex(b, 2);
    }
    return text;
}

// Takes a fraction, not a percentage: 0.875 shows as "87.5 %".
std::string Percent(double fraction) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f %%", fraction * 100.0);
    return buffer;
}

} // namespace

std::string EscapedForDisplay(std::string_view text, std::optional<std::size_t> limit) {
    std::string shown;
    std::size_t i = 0;
    while (i < text.size()) {
        if (limit && shown.size() >= *limit) {
            shown += "… (" + std::to_string(text.size()) + " bytes)";
            return shown;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // Doubled so that a backslash typed in the text cannot be mistaken for the start of an
        // escape made here.
        if (c == '\\') {
            shown += "\\\\";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            shown += "\\x" + Hex(c, 2);
            ++i;
        } else if (c < 0x80) {
            shown += static_cast<char>(c);
            ++i;
        } else {
            char32_t code = 0;
            const std::size_t length = Utf8Sequence(text, i, code);
            // Only the one bad byte is consumed; decoding resumes at the next, so a valid
            // character after a stray byte still shows.
            if (length == 0) {
                shown += "\\x" + Hex(c, 2);
                ++i;
            } else if (Hostile(code)) {
                shown += "\\u{" + Hex(static_cast<unsigned>(code), 4) + "}";
                i += length;
            } else {
                shown.append(text.substr(i, length));
                i += length;
            }
        }
    }
    return shown;
}

// The first line with the key wins; comments and other lines are passed over. A key with nothing
// after it yields an empty name, which differs from nullopt, the answer when no line has the key.
std::optional<std::string> ParseRememberedOperator(std::string_view fileText) {
    while (!fileText.empty()) {
        const auto eol = fileText.find('\n');
        // Without a further newline eol is npos and substr takes the rest, so a last line that
        // lacks its newline is still read.
        std::string_view line = fileText.substr(0, eol);
        fileText = eol == std::string_view::npos ? std::string_view{} : fileText.substr(eol + 1);
        // Accepts files with CRLF line ends. A carriage return belonging to the name is not lost,
        // as it is written escaped.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        constexpr std::string_view Key = "operator=";
        if (line.substr(0, Key.size()) != Key)
            continue;
        std::string name;
        for (std::size_t k = Key.size(); k < line.size(); ++k) {
            // A lone backslash at the end of the line has nothing to escape and is kept as it
            // stands.
            if (line[k] != '\\' || k + 1 == line.size()) {
                name += line[k];
                continue;
            }
            const char next = line[++k];
            // Any other escaped character stands for itself, which also turns a doubled backslash
            // back into one. Because the pair is consumed together, an n after a doubled backslash
            // stays a letter.
            name += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        return name;
    }
    return std::nullopt;
}

// The inverse of ParseRememberedOperator. The backslash must be escaped too, or a name holding a
// backslash and an n would come back with a line break.
std::string RememberedOperatorText(std::string_view name) {
    std::string text = "# The Records pane's last operator, written by pelkan-tester.\noperator=";
    for (char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text + "\n";
}

std::string HistoryLine(const records::RunRecord& run) {
    // The fields from outside are escaped and capped, so a long value or one with line breaks
    // still makes a single list row.
    std::string line = LocalSeconds(run.Start) + "  " +
                       (run.UnitSerial.empty() ? "(no unit)" : EscapedForDisplay(run.UnitSerial, 40)) + "  " +
                       EscapedForDisplay(run.Command, 40) + "  " + UpperOutcome(run.Result);
    if (!run.FirstFailingCheck.empty())
        line += "  first fail: " + EscapedForDisplay(run.FirstFailingCheck, 40);
    if (run.SerialMismatch)
        line += "  serial mismatch";
    line += "  " + EscapedForDisplay(run.Station, 40) + "  " + EscapedForDisplay(run.Operator, 40);
    return line;
}

std::vector<std::string> RunDetailLines(const records::RunRecord& run) {
    constexpr std::size_t Long = 400; // the details have room for more than a list line
    std::vector<std::string> lines{
        "Run " + EscapedForDisplay(run.RunId, Long),
        "Unit: " + (run.UnitSerial.empty() ? std::string("(none entered)")
                                           : EscapedForDisplay(run.UnitSerial, Long)),
        "Command: " + EscapedForDisplay(run.Command, Long) + ", " + UpperOutcome(run.Result) +
            (run.FirstFailingCheck.empty()
                 ? ""
                 : ", first fail: " + EscapedForDisplay(run.FirstFailingCheck, Long)),
        "Station: " + EscapedForDisplay(run.Station, Long) +
            ", operator: " + EscapedForDisplay(run.Operator, Long),
        "Started " + records::FormatLocal(run.Start) + ", ended " + records::FormatLocal(run.End),
    };
    // The interface's identity is optional; a run without one simply has no such line.
    if (run.Interface) {
        const records::InterfaceIdentity& id = *run.Interface;
        lines.push_back("Interface: serial " + EscapedForDisplay(id.UsbSerial, Long) + ", versions " +
                        EscapedForDisplay(id.LegacyVersion, Long) + " / " +
                        EscapedForDisplay(id.CanVersion, Long) +
                        (run.SerialMismatch ? " (not the unit's serial)" : ""));
    }
    int number = 0;
    for (const records::CheckRecord& check : run.Checks) {
        std::string head = std::to_string(++number) + ". " + EscapedForDisplay(check.Name, Long);
        if (check.TestAllRun)
            head += " (run " + std::to_string(*check.TestAllRun) + ")";
        head += ": " + UpperOutcome(check.Verdict);
        if (!check.Reason.empty())
            head += " — " + EscapedForDisplay(check.Reason, Long);
        lines.push_back(std::move(head));
        lines.push_back("    request " + Bytes(check.Request));
        lines.push_back("    reply   " + Bytes(check.Reply));
        lines.push_back("    " + std::to_string(check.Duration.count()) + " ms, " +
                        std::to_string(check.Retries) + (check.Retries == 1 ? " retry" : " retries"));
    }
    // A run read without its checks would end here as well, so RunChosen queries with WithChecks
    // before it calls this.
    if (run.Checks.empty())
        lines.push_back("No checks were recorded for this run.");
    return lines;
}

// The source is held by reference and must outlive the pane.
RecordsPane::RecordsPane(RecordsSource& source, Environment environment)
    : source_(source), env_(std::move(environment)) {}

const std::string& RecordsPane::Text(int id) const {
    return Texts.GetWindowText(id);
}

// The listener runs before this returns and gets a reference to a temporary event, so it must copy
// whatever it wants to keep.
void RecordsPane::Emit(RecordsPaneEvent event) {
    if (listener_)
        listener_(event);
}

// An empty path means there is nowhere to remember anything; callers test for it before touching
// the disk.
std::string RecordsPane::SettingsPath() const {
    return env_.getEnv ? platform::SettingsFile(env_.getEnv, RecordsSettingsName) : std::string();
}

void RecordsPane::OnInitDialog() {
    if (const std::string path = SettingsPath(); !path.empty()) {
        const platform::TextFileRead read = platform::ReadTextFile(path, MaxSettingsBytes);
        if (read.Exists && read.Error == 0) {
            if (std::optional<std::string> name = ParseRememberedOperator(read.Text)) {
                // Setting both members marks the name as already saved, so entering a unit without
                // changing the operator writes nothing.
                operator_ = rememberedOperator_ = *name;
                source_.SetOperator(operator_);
            }
        }
    }
    Texts.SetWindowText(IdRecordsOperator, operator_);
    Texts.SetWindowText(IdRecordsStation, source_.Station());
    Texts.SetWindowText(IdRecordsVerdict, "No unit entered");
    // ShowServer writes the server status line itself, so a problem found while reading has to be
    // written after it or it would be overwritten.
    const RememberedServer remembered = ReadRecordsServer(env_.getEnv);
    ShowServer(remembered.ConnInfo);
    if (!remembered.Problem.empty())
        Texts.SetWindowText(IdRecordsServerStatus, EscapedForDisplay(remembered.Problem, 400));
}

// Keeps the real connection string beside its masked form: ServerEntered compares the field with
// the masked one to tell an untouched field from a new server.
void RecordsPane::ShowServer(const std::string& conninfo) {
    server_ = conninfo;
    shownServer_ = records::MaskConnInfo(conninfo);
    Texts.SetWindowText(IdRecordsServer, shownServer_);
    Texts.SetWindowText(IdRecordsServerStatus,
                        conninfo.empty()
                            ? std::string("No records server: the runs stay on this bench")
                            : "Runs go to the records server " + EscapedForDisplay(shownServer_, 200));
}

void RecordsPane::ServerEntered() {
    std::string conninfo = Trimmed(Texts.GetWindowText(IdRecordsServer));
    // The field shows a password-holding server masked: left as it was, it still means that server.
    if (conninfo == shownServer_)
        conninfo = server_;
    // Remembering comes first because it can refuse. The early return then leaves the server in
    // use, its masked text and the pushing as they were, with the reason on the status line.
    if (const std::string why = RememberRecordsServer(env_.getEnv, conninfo); !why.empty()) {
        Texts.SetWindowText(IdRecordsServerStatus, EscapedForDisplay(why, 400));
        return;
    }
    ShowServer(conninfo);
    if (conninfo.empty()) {
        sharing_.clear(); // nothing goes anywhere: nothing waits
        ShowStoreLine();
    }
    if (env_.useServer)
        env_.useServer(conninfo);
}

// The flag flips before anything is reported, so a listener that asks Shown() gets the new state.
// On opening, the History event from Refresh arrives ahead of the Shown event.
void RecordsPane::ToggleShown() {
    shown_ = !shown_;
    if (shown_)
        Refresh();
    Emit({RecordsPaneEvent::Kind::Shown, shown_, {}, {}});
}

void RecordsPane::Refresh() {
    RefreshCounters();
    ShowHistory();
}

// The source hears the name only when it changes, but saving is attempted each time, so a save
// that failed before is tried again at the next Enter.
void RecordsPane::TakeIdentity() {
    const std::string name = Texts.GetWindowText(IdRecordsOperator);
    if (name != operator_) {
        operator_ = name;
        source_.SetOperator(operator_);
    }
    RememberOperator(operator_);
}

void RecordsPane::UnitEntered() {
    std::string serial = Trimmed(Texts.GetWindowText(IdRecordsUnit));
    if (serial.empty())
        return;
    // The window runs from the scan that was taken, and repeats do not extend it: with scans of
    // one serial at 0, 1.5 and 2.1 seconds, the second is dropped and the third is taken as new. A
    // different serial is taken at once.
    const platform::TimePoint now = env_.clock->Now();
    // A scanner that reads the label twice types it twice: the second is no new unit and starts nothing.
    if (serial == unit_ && unitTakenAt_ && now - *unitTakenAt_ < DuplicateScanWindow)
        return;
    unit_ = std::move(serial);
    unitTakenAt_ = now;
    // The source must have the unit and the operator before Test All starts below, so that the run
    // is recorded under them. The start comes last for another reason too: the "not tested yet"
    // text would otherwise replace a verdict the run had already shown.
    source_.SetUnitSerial(unit_);
    TakeIdentity();
    // The verdict on screen belongs to the unit before: it goes only now.
    Texts.SetWindowText(IdRecordsVerdict, EscapedForDisplay(unit_) + ": not tested yet");
    Texts.SetWindowText(IdRecordsMismatch, "");
    if (startOnScan_ && env_.startTestAll)
        env_.startTestAll();
}

void RecordsPane::OperatorEntered() {
    TakeIdentity();
}

void RecordsPane::StationEntered() {
    source_.SetStation(Trimmed(Texts.GetWindowText(IdRecordsStation)));
    // An emptied field falls back to the host name: show which.
    Texts.SetWindowText(IdRecordsStation, source_.Station());
}

void RecordsPane::SetStartOnScan(bool ticked) {
    // No event for an unchanged value, so a face that sets its check box on the event and reports
    // that back does not go round in circles.
    if (ticked == startOnScan_)
        return;
    startOnScan_ = ticked;
    Emit({RecordsPaneEvent::Kind::StartCheck, ticked, {}, {}});
}

void RecordsPane::RememberOperator(const std::string& name) {
    const std::string path = SettingsPath();
    if (path.empty() || name == rememberedOperator_)
        return;
    // A value here is the reason for failure; an empty optional means the folder is ready.
    if (std::optional<std::string> why = platform::MakeSettingsFolder(env_.getEnv)) {
        settingsProblem_ = "the operator is not remembered: " + *why;
        return;
    }
    const std::string lock = platform::SettingsFile(env_.getEnv, RecordsSettingsLockName);
    int error = 0;
    // The lock is a file of its own, because the settings file itself gets replaced. When the lock
    // is not obtained, its code is reported; otherwise the write's own error counts.
    const int locked = platform::WithFileLock(lock, SettingsWait, [&] {
        error = platform::ReplaceTextFile(path, RememberedOperatorText(name)).Error;
    });
    if (locked != 0 || error != 0) {
        settingsProblem_ =
            "the operator is not remembered: " + path + ": " + std::strerror(locked ? locked : error);
        return;
    }
    // Reached only after a successful write. On failure the remembered name stays old, which is
    // what lets the next attempt get past the comparison above.
    settingsProblem_.clear();
    rememberedOperator_ = name;
}

void RecordsPane::RefreshCounters() {
    if (!env_.now)
        return;
    // Midnight on the station's calendar, as an instant.
    const records::Timestamp now = env_.now();
    // Shift to local time, cut to the day, then shift back: at 23:05 UTC on the 17th with an
    // offset of +1 hour it is 00:05 on the 18th locally, so today began at 23:00 UTC on the 17th.
    const auto localDay = std::chrono::floor<std::chrono::days>(now.Utc + now.UtcOffset);
    records::YieldQuery query;
    query.Since = std::chrono::sys_time<std::chrono::milliseconds>(localDay) - now.UtcOffset;
    const records::YieldReport report = source_.Yield(query);
    if (!report.Problem.empty()) {
        Texts.SetWindowText(IdRecordsCounters,
                            "Today: the store cannot say (" + EscapedForDisplay(report.Problem) + ")");
        return;
    }
    const records::YieldFigures& today = report.Total;
    // With no units tested there is no yield to speak of, and a dash stands in its place instead
    // of a percentage.
    Texts.SetWindowText(IdRecordsCounters, "Today: " + std::to_string(today.UnitsTested) + " units tested, " +
                                               std::to_string(today.FinalPassUnits) +
                                               " passed, first-pass yield " +
                                               (today.UnitsTested ? Percent(today.FirstPassYield()) : "-"));
}

void RecordsPane::ShowHistory() {
    filter_ = Trimmed(Texts.GetWindowText(IdRecordsFilter));
    records::HistoryQuery query;
    // Left unset for an empty filter, so the query covers every unit.
    if (!filter_.empty())
        query.UnitSerial = filter_;
    query.NewestFirst = true;
    query.Limit = HistoryLimit;
    records::HistoryResult result = source_.History(query);
    // Only the runs are moved out; the result's problem text is still read below.
    historyRuns_ = std::move(result.Runs);
    historyLines_.clear();
    for (const records::RunRecord& run : historyRuns_)
        historyLines_.push_back(HistoryLine(run));
    // Messages go after the runs and have no run behind them. Their row is therefore at least
    // historyRuns_.size(), and RunChosen ignores a double-click on one: with no runs the message
    // is row 0, and 0 >= 0 returns.
    if (!result.Problem.empty())
        historyLines_.push_back("The store cannot show the history: " + EscapedForDisplay(result.Problem));
    else if (historyRuns_.empty())
        historyLines_.push_back(filter_.empty() ? "No runs recorded yet."
                                                : "No runs of unit " + EscapedForDisplay(filter_) + ".");
    Emit({RecordsPaneEvent::Kind::History, false, {}, historyLines_});
}

void RecordsPane::RunChosen(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= historyRuns_.size())
        return;
    const records::RunRecord& chosen = historyRuns_[static_cast<std::size_t>(row)];
    // The list holds runs without their checks: read this unit's runs with them.
    records::HistoryQuery query;
    query.UnitSerial = chosen.UnitSerial;
    query.WithChecks = true;
    const records::HistoryResult result = source_.History(query);
    const std::string title =
        "Run of " +
        (chosen.UnitSerial.empty() ? std::string("no unit")
                                   : "unit " + EscapedForDisplay(chosen.UnitSerial, 60)) +
        ", " + LocalSeconds(chosen.Start);
    // One unit may have many runs, so the chosen one is found by its id. It can be missing if the
    // store has changed since the list was read or if the query failed, and the event after the
    // loop says which.
    for (const records::RunRecord& run : result.Runs) {
        if (run.RunId == chosen.RunId) {
            Emit({RecordsPaneEvent::Kind::Details, false, title, RunDetailLines(run)});
            return;
        }
    }
    Emit({RecordsPaneEvent::Kind::Details,
          false,
          title,
          {result.Problem.empty() ? "The run is no longer in the store."
                                  : "The store cannot show the run: " + EscapedForDisplay(result.Problem)}});
}

void RecordsPane::RecordWritten(const records::RunRecord& record, records::WriteStatus status,
                                const std::string& message) {
    // A record of the unit on screen (or of no unit, when none was entered) is its latest verdict.
    if (record.UnitSerial == unit_) {
        std::string verdict = (unit_.empty() ? std::string("No unit") : EscapedForDisplay(unit_)) + ": " +
                              UpperOutcome(record.Result) + " (" + EscapedForDisplay(record.Command, 40) +
                              ")";
        if (!record.FirstFailingCheck.empty())
            verdict += ", first fail: " + EscapedForDisplay(record.FirstFailingCheck, 40);
        Texts.SetWindowText(IdRecordsVerdict, verdict);
        // Written even when empty, so a mismatch left by the unit's previous record disappears
        // once a record without one arrives.
        std::string mismatch;
        if (record.SerialMismatch)
            mismatch =
                "Serial mismatch: the interface reports " +
                (record.Interface ? EscapedForDisplay(record.Interface->UsbSerial, 40) : "another serial") +
                ", the label says " + EscapedForDisplay(unit_, 40);
        Texts.SetWindowText(IdRecordsMismatch, mismatch);
    }
    const bool stored = status == records::WriteStatus::Stored;
    // The store's line changes for any record, also one whose unit is no longer on screen, so a
    // failed write does not go unseen.
    storeStatus_ =
        stored ? EscapedForDisplay(message, 200) : "NOT STORED: " + EscapedForDisplay(message, 200);
    ShowStoreLine();
    if (shown_)
        Refresh();
}

// A negative count means the number waiting is unknown. Zero returns before the problem text is
// considered. The text is not escaped here; Pushed does that before showing it.
std::string SharingText(const records::PushReport& report) {
    if (report.Waiting == 0)
        return "All runs are on the records server";
    std::string text = report.Waiting < 0
                           ? std::string("Runs may wait for the records server")
                           : std::to_string(report.Waiting) + (report.Waiting == 1 ? " run" : " runs") +
                                 " not yet on the records server";
    return report.Problem.empty() ? text : text + ": " + report.Problem;
}

void RecordsPane::Pushed(const records::PushReport& report) {
    sharing_ = EscapedForDisplay(SharingText(report), 200);
    ShowStoreLine();
}

// When either part is empty, joining them leaves just the other, without a stray dash.
void RecordsPane::ShowStoreLine() {
    // The last record's write, then what waits for the records server as the last push left it.
    Texts.SetWindowText(IdRecordsStoreStatus, storeStatus_.empty() || sharing_.empty()
                                                  ? storeStatus_ + sharing_
                                                  : storeStatus_ + " \u2014 " + sharing_);
}

} // namespace ui
