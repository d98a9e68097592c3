/*
 * Puts together the whole --help text from fixed blocks, the alias lines that AliasHelp generates
 * from its table, and paragraphs supplied by the system's backend. HelpText joins them in reading
 * order and returns one string; it prints nothing itself. The blocks are raw strings whose first
 * and last line breaks decide the spacing between neighbours, so moving a block or trimming its
 * ends changes the layout of the next one too. Numbers, ranges and output forms in the fixed
 * blocks are plain text, and nothing ties them to the code they describe.
 */
#include "cli/Help.h"

#include "cli/Aliases.h"
#include "cli/SetupCheck.h"
#include "cli/SystemTexts.h"

namespace cli {
namespace {

// Ends with an empty line, so the system's start-up paragraph that HelpText puts next stands apart
// from the list of command forms. The text starts right after the opening bracket, because a line
// break there would be printed before "usage:".
constexpr const char* UsageHead = R"(usage: pelkan-tester-cli [OPTION ...] [ACTION ...]
       pelkan-tester-cli --check-setup
       pelkan-tester-cli --map-port COMn=PATH
       pelkan-tester-cli history [SERIAL] [--since=YYYY-MM-DD] [--json] [--records=PATH] [--from-server]
       pelkan-tester-cli yield [--since=YYYY-MM-DD] [--by=day|station|check] [--records=PATH] [--from-server]
       pelkan-tester-cli export --format=csv|jsonl [--since=YYYY-MM-DD] [--records=PATH] [--from-server] FILE
       pelkan-tester-cli push [--records=PATH] [--records-server=CONNINFO]

)";

// The numbers here are typed by hand, while the alias lines that follow take theirs from the
// constants, so a renumbered control or command has to be changed here as well. The COM ports run
// downwards in two stretches with 32838 left out between them: COM5 to COM21 are 32860 minus the
// port (COM21 is 32839), and COM22 to COM30 are 32859 minus the port (COM22 is 32837). The block
// ends with the heading and one line break, so the first alias stands directly below it.
constexpr const char* UsageActions = R"(
Actions (WINDOW is main, custom or eid; numbers are decimal):
  set:WINDOW:CONTROL=TEXT   type TEXT into that edit box, replacing its text (TEXT may be empty)
  click:WINDOW:CONTROL      press that button
  menu:COMMAND              choose that item of the main menu

  Main window: edit boxes 1006 (Test All repetitions) and 1009 (destination address); buttons 1001 GM,
  1002 Ford, 1003 ISO, 1004 CAN, 1005 Test All, 1007 Set Destination Address, 1038 Manually Renumerate.
  Menu: 32771 Custom Messages, 32782 EID/SID Messages, 32780 RS232, 32781 USB, 32783 Get Interface Info,
  32788 Auto Detect Protocol, 32774 Enable Bad Check Sum, 32776 Automatic Renumeration, 32790..32792
  Disable Checksum Generation for Message 1..3, 32795/32796/32797 9600/19200/38400 baud,
  32799..32802 COM1..COM4, 32855 down to 32839 COM5..COM21, 32837 down to 32829 COM22..COM30,
  32793 Software Information.
  set: takes only an edit box of that window (the panes' edit boxes are those their aliases below type
  into); anything else is refused before the first action runs. A pane ignores a click on a control it
  does not handle; the host then says so on stderr and goes on.

Aliases (each stands for the actions in brackets and behaves exactly like them; HEX is hexadecimal):
)";

// The leading line break sets this text apart from the last alias line. The custom example must
// keep 14 or 15 bytes, the only counts ExpandCustomRow accepts; it has 14, which leaves byte 14 to
// the row. The block ends inside the description of --records-server, because HelpText adds the
// TLS notes there and UsageRecordsTail then goes on with the next option.
constexpr const char* UsageTail = R"(
  custom=ROW:HEX,... takes frame bytes 0 to 13 (byte 14 is then the checksum the row computes, or what its
  edit box holds when no-checksum=ROW is on) or 0 to 14, separated by commas, for example
      custom=1:FF,02,05,68,6A,01,01,00,00,00,00,00,00,00
  The panes need not be shown for their aliases to work.

Options:
  --json                 one JSON object per line instead of plain lines (below)
  --trace                every request and reply on standard error: monotonic time in ms, the link, the
                         bytes in hex as they went over the link (USB: report ID position first)
  --report=junit:FILE    write a JUnit XML report of the verdicts when the run ends; one testsuite per
  --report=json:FILE     command-line word, one testcase per check run (both formats may be given, each
                         to a file of its own). A report is written to a temporary file in the same folder
                         and renamed into place, so FILE always holds a whole report: this run's, or the
                         one before. Without a report the verdicts are not kept, only whether one failed.
  --fail-exit            exit 1 when any check failed, or when a command that starts checks ran none
                         because the program refused it, or when a unit record could not be stored
  --unit=SERIAL          the unit under test, as scanned or typed: kept in each unit record
  --operator=NAME        who tests it, kept in each unit record
  --station=NAME         the bench, kept in each unit record (default: the host name)
  --records=PATH|off     the store of unit records (default: $XDG_DATA_HOME/pelkan-tester/records.sqlite3,
                         else ~/.local/share/pelkan-tester/records.sqlite3); off records nothing
  --records-server=CONNINFO  the line's PostgreSQL records server (key=value words or a postgresql:// URI;
                         PGSERVICE and ~/.pgpass or PGPASSFILE work): each run is pushed there after it is
                         stored, by a worker that never holds up a check; at the end the host waits up to 5 s
                         for the push and says how many runs still wait. An empty CONNINFO pushes nothing.
)";

// After the records server's option, what its build says of TLS; then the rest of the options.
constexpr const char* UsageRecordsTail = R"(  --remember             remember --records-server for later runs and the windows (never with a password:
                         keep it in ~/.pgpass); shown, a connection string's password is always masked

Unit records: each command that exchanged a frame with the interface leaves one record in the store when
it ends (unit, interface identity once interface information was read, station, operator, link, start and
end, outcome pass/fail/stopped/error, the first failing check, every check with its bytes). A record the
store cannot take goes to the pending file beside it (imported at the next start); the log and standard
error say so, and with --fail-exit the exit status is 1.
  history [SERIAL]       runs newest first, one line each; with a SERIAL that unit's runs with their checks.
                         --json: one record per line (the JSON-lines export's form). Text from the store is
                         shown escaped (\xNN for control characters).
  yield                  units tested, first-pass yield (units whose first run passed / units tested), final
                         yield, retests and the failures by first failing check; --by=day|station|check
                         splits the figures. A stopped run or a link error is no verdict on the unit.
  export FILE            every run oldest first: --format=csv (RFC 4180, one row per run) or --format=jsonl
                         (one record with its checks per line), written as the reports are (a whole file).
  --since=YYYY-MM-DD     only runs started on that day (station's clock) or later
  --from-server          read the line's records server instead of the bench's store: every bench's runs;
                         yield --by=station then gives each station's figures and each day's across the line
  They read the store the options choose and never make one; exit 1 when it cannot answer. With a records
  server configured, history also says how many runs are not yet on it.
  push                   push the runs waiting for the records server now; exit 0 only when none is left
)";

// In a raw string the quotes and backslashes of the JSON sample need no escaping, but a closing
// bracket directly followed by a quote would end the literal early. Keep that pair out of the
// text, or give the literal a delimiter of its own. The sample is a form other programs may read,
// so it has to change together with the report it describes.
constexpr const char* UsageVerdicts = R"(
Verdicts in reports: each GM, Ford, ISO and CAN check (alone or inside Test All) passes or fails as its
label shows; each Test All repetition passes when all four of its checks passed and fails when one failed
or the power probe got no reply; auto-detection passes when a protocol was found and fails when nothing
was ("**No Protocol Detected**"); interface information fails when the version request got no reply (or
only zeros). A command ended by a stop is reported as stopped (JUnit: skipped), which is not a failure.
Each entry carries the deciding request and reply in hex (frame bytes as written and as read; empty when
none went out or nothing came) and its duration in ms. Checks inside Test All are named "Test All run N:
GM" and so on. The JSON report reads
  {"tool":"pelkan-tester-cli","tests":N,"failures":N,"stopped":N,"commands":[{"command":WORD,"checks":[
   {"name":S,"run":N,"result":"pass"|"fail"|"stopped","detail":S,"request":HEX,"reply":HEX,
    "duration_ms":N}, ...]}, ...]}
where run is the Test All repetition (0 outside Test All).

)";

// The event lines repeat by hand what EventPrinter::Print writes, with the same keys in the same
// order, so a change to either needs the other. The text stops after a semicolon and a space, in
// the middle of the exit status sentence: HelpText appends the system's stoppedStatus, which has
// to complete that sentence.
constexpr const char* UsageOutput = R"(
Output:
  plain    each line of the debugging list as it is logged
  --json   one JSON object per line, flushed the moment the change happens:
             {"event":"log","text":T}                          a line of the debugging list
             {"event":"text","window":W,"control":N,"text":T}  the program set a control's text
             {"event":"list","window":W,"control":N,"text":T}  a line added to a pane's list (custom 1031)
             {"event":"menu","command":N,"checked":B}           a check mark changed
             {"event":"shown","window":W,"shown":B}             a pane was shown or hidden
           Start-up's own changes come first (main 1016 "FF", main 1006 "1", the panes' initial texts).
           Operator actions are not echoed.

Exit status: 0 when every action ran; 2 when an action, alias or option cannot be parsed, the same file is
named for two reports, a report file cannot be created, or --map-port refuses a path or cannot write the
settings file (nothing runs then), and when a report cannot be written; 1 with --fail-exit when a check
failed or a command ran no check; 71 when a standard stream is closed and the null device cannot take its
place; 74 when standard output could not be written (one line on standard error says why); )";

} // namespace

// The paragraphs that name things of the system come from its backend.
std::string HelpText() {
    const SystemTexts& system = HostSystemTexts();
    // Each note becomes a line of its own, indented by 25 spaces to the column where the option
    // descriptions start: "  --json" takes 8 characters and 17 spaces follow it. With no notes the
    // string stays empty and the option list runs on without a gap.
    std::string tlsNotes;
    for (const std::string& note : RecordsServerTlsNotes())
        tlsNotes += std::string(25, ' ') + note + '\n';
    // Starting from a std::string makes each + an append to a string; two of the const char*
    // blocks cannot be added to each other. The order matters in three places: AliasHelp must
    // follow the heading that ends UsageActions, the TLS notes must follow the --records-server
    // text that ends UsageTail, and stoppedStatus must come last to finish the sentence
    // UsageOutput leaves open.
    return std::string(UsageHead) + system.startUp + UsageActions + AliasHelp() + UsageTail + tlsNotes +
           UsageRecordsTail + system.checkSetupOption + system.mapPortOption + UsageVerdicts + system.stopping +
           UsageOutput + system.stoppedStatus;
}

} // namespace cli
