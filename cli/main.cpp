// pelkan-tester-cli: the tester without a window. It starts exactly as the window does, then runs the actions
// given on the command line in order, one command at a time, and prints what the program changes.
#include "app/PelkanTesterApp.h"
#include "cli/Actions.h"
#include "cli/HostEvents.h"
#include "ui/PelkanTesterDlg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* Usage = R"(usage: pelkan-tester-cli [--json] [ACTION ...]

Starts the tester as the window does (COM1 at 19200 baud, destination address FF; COMn is the device named
by the environment variable PELKAN_COMn, else /dev/ttyS<n-1>; PELKAN_HID_DIR selects virtual USB devices),
then runs the actions in order, each to its end, as the operator would in the window. Every action is
checked before the first one runs.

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
  A pane ignores a control it does not handle; the host then says so on stderr and goes on.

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

Exit status: 0 when every action ran; 2 when an action cannot be parsed (nothing runs then).
)";

} // namespace

int main(int argc, char** argv) {
    host::OutputFormat format = host::OutputFormat::Plain;
    std::vector<host::Action> actions;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (!optionsEnded && (word == "--help" || word == "-h")) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (!optionsEnded && word == "--json") {
            format = host::OutputFormat::Json;
            continue;
        }
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            std::fprintf(stderr, "pelkan-tester-cli: unknown option '%s' (see --help)\n", word.c_str());
            return 2;
        }
        host::ParseResult parsed = host::ParseAction(word);
        if (!parsed.action) {
            std::fprintf(stderr, "pelkan-tester-cli: %s\n", parsed.error.c_str());
            return 2;
        }
        actions.push_back(std::move(*parsed.action));
    }

    host::EventPrinter printer(stdout, format);
    theApp.MainWindowRunner = [&](CPelkanTesterApp& app) {
        CPelkanTesterDlg dlg(app);
        printer.Attach(app, dlg);
        dlg.OnInitDialog();
        for (const auto& action : actions) {
            if (!host::RunAction(dlg, action))
                std::fprintf(stderr, "pelkan-tester-cli: nothing handles %s\n", action.source.c_str());
        }
    };
    theApp.InitInstance();
    return 0;
}
