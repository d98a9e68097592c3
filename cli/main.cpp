// pelkan-tester-cli: the tester without a window. It starts exactly as the window does, then runs the actions
// given on the command line in order, one command at a time, and prints what the program changes.
#include "app/PelkanTesterApp.h"
#include "cli/Actions.h"
#include "cli/Aliases.h"
#include "cli/HostEvents.h"
#include "cli/PortMapping.h"
#include "cli/ReportFileSystem.h"
#include "cli/ReportFiles.h"
#include "cli/SetupCheck.h"
#include "cli/StopSignals.h"
#include "link/FrameTrace.h"
#include "platform/SerialPort.h"
#include "ui/PelkanTesterDlg.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* UsageHead = R"(usage: pelkan-tester-cli [OPTION ...] [ACTION ...]
       pelkan-tester-cli --check-setup
       pelkan-tester-cli --map-port COMn=PATH

Starts the tester as the window does (COM1 at 19200 baud, destination address FF; COMn is the device named
by the environment variable PELKAN_COMn, else the one remembered for it by --map-port, else /dev/ttyS<n-1>;
PELKAN_HID_DIR selects virtual USB devices), then runs the actions in order, each to its end, as the operator
would in the window. Every action is checked before the first one runs.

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
  --fail-exit            exit 1 when any check failed
  --check-setup          list the serial devices found (USB adapters first, with the COM ports that lead
                         to each), the COM ports that lead somewhere and whether each opens (and why not),
                         the settings file, the USB interfaces found, and whether the udev rule is
                         installed; then exit 0
  --map-port COMn=PATH   remember PATH as COMn for the window and this host, from now on: a line in
                         $XDG_CONFIG_HOME/pelkan-tester/com-ports.conf (else ~/.config/...). PATH must be a
                         terminal; prefer its /dev/serial/by-id name. COMn= forgets COMn. May be given more
                         than once; with no action the host exits after remembering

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

Stopping: SIGINT (Ctrl-C), SIGTERM and SIGHUP let the exchange under way finish, then end the command:
Test All writes "Stopped by operator", its summary for the checks that completed and a line naming the run
stopped and the first check it did not reach ("Run 7 stopped before ISO"), and sets 1010 to "Stopped";
auto-detection writes "Stopped by operator". No further action runs, reports are written, and the exit
status is 130, 143 or 129. A second such signal ends the program at once, with the reports written as far
as the run got. A standard output that can no longer be written (a closed pipe, a full disk) stops the run
the same way.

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
failed; 74 when standard output could not be written (one line on standard error says why); 130, 143 or 129
when stopped by SIGINT, SIGTERM or SIGHUP.
)";

std::string Usage() {
    return UsageHead + cli::AliasHelp() + UsageTail;
}

// What the setup check prints.
std::string SetupReport() {
    return cli::reportfs::CaptureText(
        [](std::FILE* out) { cli::CheckSetup(theApp, out, cli::UdevRulePaths()); });
}

// Standard output is lost for good (a closed pipe, a full disk): sysexits' EX_IOERR.
constexpr int ExitOutputLost = 74;

// Writes a command's whole output and exits with `status`, unless standard output does not take it: output
// lost is no success. One write, so the error is the one that write met.
int Finish(const std::string& text, int status) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return status;
    std::fprintf(stderr, "pelkan-tester-cli: cannot write to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return ExitOutputLost;
}

// Straight to the descriptor, not through stdio: the notice goes out at once, even while the core's thread
// holds standard error's lock.
void Notice(const char* text) {
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, text, std::strlen(text));
}

struct Command {
    std::string word;
    std::vector<cli::Action> actions;
};

} // namespace

int main(int argc, char** argv) {
    cli::StopSignals::KeepOnBrokenPipe();
    cli::OutputFormat format = cli::OutputFormat::Plain;
    std::vector<Command> commands;
    std::vector<cli::ReportTarget> reports;
    bool trace = false;
    bool failExit = false;
    bool checkSetup = false;
    std::vector<cli::PortMapping> portMappings;
    bool optionsEnded = false;
    auto usageError = [](const std::string& message) {
        std::fprintf(stderr, "pelkan-tester-cli: %s\n", message.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (!optionsEnded && (word == "--help" || word == "-h")) {
            return Finish(Usage(), 0);
        }
        if (!optionsEnded && word == "--json") {
            format = cli::OutputFormat::Json;
            continue;
        }
        if (!optionsEnded && word == "--trace") {
            trace = true;
            continue;
        }
        if (!optionsEnded && word == "--fail-exit") {
            failExit = true;
            continue;
        }
        if (!optionsEnded && word == "--check-setup") {
            checkSetup = true;
            continue;
        }
        if (!optionsEnded && (word == "--map-port" || word.rfind("--map-port=", 0) == 0)) {
            const std::string value = word.size() > 10 ? word.substr(11) : i + 1 < argc ? argv[++i] : "";
            cli::PortMappingParse parsed = cli::ParsePortMapping(value);
            if (!parsed.ok)
                return usageError("cannot parse option '--map-port " + value + "': " + parsed.error);
            portMappings.push_back(parsed.mapping);
            continue;
        }
        if (!optionsEnded && word.rfind("--report=", 0) == 0) {
            std::string target = word.substr(9);
            cli::ReportTarget report{};
            if (target.rfind("junit:", 0) == 0)
                report.format = cli::ReportFormat::Junit;
            else if (target.rfind("json:", 0) == 0)
                report.format = cli::ReportFormat::Json;
            else
                return usageError("cannot parse option '" + word +
                                  "': expected --report=junit:FILE or --report=json:FILE");
            report.path = target.substr(target.find(':') + 1);
            if (report.path.empty())
                return usageError("cannot parse option '" + word + "': the FILE is missing");
            reports.push_back(std::move(report));
            continue;
        }
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && word.size() > 1 && word[0] == '-')
            return usageError("unknown option '" + word + "' (see --help)");
        cli::CommandParse parsed = cli::ParseCommand(word);
        if (parsed.actions.empty())
            return usageError(parsed.error);
        commands.push_back({word, std::move(parsed.actions)});
    }
    // Two reports written to one file would leave only the one renamed last.
    for (std::size_t a = 0; a < reports.size(); ++a) {
        for (std::size_t b = a + 1; b < reports.size(); ++b) {
            if (cli::SameFile(reports[a].path, reports[b].path))
                return usageError("the reports '" + reports[a].path + "' and '" + reports[b].path +
                                  "' name the same file: give each report a file of its own");
        }
    }

    if (!portMappings.empty()) {
        const int status = cli::MapPorts(theApp, portMappings, stdout, stderr);
        if (status != 0 || (commands.empty() && !checkSetup))
            return status;
    }
    if (checkSetup) {
        return Finish(SetupReport(), 0);
    }

    // Lives as long as the process: a second signal may write the reports while main returns.
    static cli::ReportDesk* const desk = new cli::ReportDesk(reports);
    if (std::string error; !desk->Create(error))
        return usageError(error);

    cli::StopSignals::Start(
        [] {
            theApp.StopRequested = true;
            Notice("pelkan-tester-cli: stopping after the exchange under way (signal again to quit at once; "
                   "the reports are written either way)\n");
        },
        [] {
            if (std::string error; !desk->WriteOnce(error))
                Notice(("pelkan-tester-cli: " + error + "\n").c_str());
            // Ends without closing its port: a terminal left exclusive would shut out every user but root.
            platform::ReleaseExclusiveModes();
        });

    cli::EventPrinter printer(stdout, format);
    printer.SetWriteErrorListener([](int error) {
        theApp.StopRequested = true;
        std::fprintf(stderr,
                     "pelkan-tester-cli: cannot write to standard output: %s; stopping after the exchange "
                     "under way\n",
                     std::strerror(error));
    });
    if (trace) {
        theApp.FrameTracer = [](const CPelkanTesterApp::FrameTraceEvent& event) {
            std::string line = FormatFrameTrace(event) + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        };
    }
    theApp.MainWindowRunner = [&](CPelkanTesterApp& app) {
        CPelkanTesterDlg dlg(app);
        printer.Attach(app, dlg);
        dlg.CheckListener = [](const ui::CheckRecord& record) { desk->Add(record); };
        dlg.OnInitDialog();
        for (const Command& command : commands) {
            if (app.StopRequested.load())
                break;
            desk->BeginCommand(command.word);
            for (const auto& action : command.actions) {
                if (!cli::RunAction(dlg, action))
                    std::fprintf(stderr, "pelkan-tester-cli: nothing handles %s\n", action.source.c_str());
            }
        }
    };
    theApp.InitInstance();

    std::string error;
    const bool written = desk->WriteOnce(error);
    if (!written)
        std::fprintf(stderr, "pelkan-tester-cli: %s\n", error.c_str());
    if (const int signal = cli::StopSignals::First(); signal != 0)
        return cli::StopSignals::ExitStatus(signal);
    if (printer.WriteError() != 0)
        return ExitOutputLost;
    if (!written)
        return 2;
    return failExit && desk->AnyFailed() ? 1 : 0;
}
