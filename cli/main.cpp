// pelkan-tester-cli: the tester without a window. It starts exactly as the window does, then runs the actions
// given on the command line in order, one command at a time, and prints what the program changes.
#include "app/PelkanTesterApp.h"
#include "cli/Actions.h"
#include "cli/Aliases.h"
#include "cli/CommandLine.h"
#include "cli/Help.h"
#include "cli/HostEvents.h"
#include "cli/PortMapping.h"
#include "cli/PushCommand.h"
#include "cli/RecordCommands.h"
#include "cli/ReportFileSystem.h"
#include "cli/ReportFiles.h"
#include "cli/SetupCheck.h"
#include "cli/StopSignals.h"
#include "link/FrameTrace.h"
#include "platform/SerialPort.h"
#include "platform/StandardStreams.h"
#include "ui/PelkanTesterDlg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the setup check prints.
std::string SetupReport(const cli::RecordOptions& recordOptions) {
    return cli::reportfs::CaptureText([&](std::FILE* out) {
        cli::CheckSetup(theApp, out, cli::UdevRulePaths());
        std::string notice;
        const std::string server = cli::ConfiguredRecordsServer(recordOptions, &notice);
        cli::CheckRecordsSetup(cli::ChooseHostStore(recordOptions), server, notice, out);
    });
}

// How long the host waits at its end for the runs' push to the line's server: a server that is down or
// slow costs the operator no more than this (the runs wait in the store for the next push).
constexpr std::chrono::seconds PushWaitAtExit{5};

// Standard output is lost for good (a closed pipe, a full disk): sysexits' EX_IOERR.
constexpr int ExitOutputLost = 74;

// A closed standard stream that cannot be filled: sysexits' EX_OSERR.
constexpr int ExitNoNullDevice = 71;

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
    argv = cli::Utf8Arguments(argc, argv);
    // Before anything opens a file: a closed standard stream would hand its number to a report or the port.
    if (!platform::OpenMissingStandardStreams()) {
        Notice("pelkan-tester-cli: a standard stream is closed and the null device cannot take its place\n");
        return ExitNoNullDevice;
    }
    if (const std::vector<std::string> words(argv + 1, argv + argc); cli::IsPushCommand(words))
        return cli::RunPushCommand(words, stdout, stderr, cli::ConfiguredRecordsServer({}));
    cli::StopSignals::KeepOnBrokenPipe();
    // A failed assertion must not leave a terminal that only root may open again.
    cli::StopSignals::ReleaseOnAbort(platform::ReleaseExclusiveModes);
    // The records' own commands read the store and run no check: the first word that is no option says.
    {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const auto first = std::find_if(args.begin(), args.end(), [](const std::string& word) {
            return !word.starts_with("-");
        });
        if (first != args.end() && cli::IsRecordsCommand(*first)) {
            const cli::RecordsCommandResult result = cli::RunRecordsCommand(args, stderr);
            return Finish(result.Output, result.Status);
        }
    }
    cli::RecordOptions recordOptions;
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
            return Finish(cli::HelpText(), 0);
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
        if (!optionsEnded) {
            std::string error;
            const cli::OptionParse parsed = cli::ParseRecordOption(word, recordOptions, error);
            if (parsed == cli::OptionParse::Bad)
                return usageError(error);
            if (parsed == cli::OptionParse::Taken)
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
    if (const auto shared = cli::FindSharedFile(reports))
        return usageError("the reports '" + reports[shared->first].path + "' and '" +
                          reports[shared->second].path +
                          "' name the same file: give each report a file of its own");

    if (recordOptions.Remember) {
        const int status = cli::RememberRecordsServer(recordOptions, stdout, stderr);
        if (status != 0 || (commands.empty() && !checkSetup && portMappings.empty()))
            return status;
    }
    if (!portMappings.empty()) {
        const int status = cli::MapPorts(theApp, portMappings, stdout, stderr);
        if (status != 0 || (commands.empty() && !checkSetup))
            return status;
    }
    if (checkSetup) {
        return Finish(SetupReport(recordOptions), 0);
    }

    // Lives as long as the process: a second signal may write the reports while main returns.
    static cli::ReportDesk* const desk = new cli::ReportDesk(reports);
    // The recorder, once made: a second signal writes the record of the command it stopped. Never freed, for
    // the same reason as the desk.
    static std::atomic<ui::RunRecorder*> liveRecorder{nullptr};
    if (std::string error; !desk->Create(error))
        return usageError(error);

    cli::StopSignals::Start(
        [] {
            theApp.StopRequested = true;
            Notice("pelkan-tester-cli: stopping after the exchange under way (signal again to quit at once; "
                   "the reports are written either way)\n");
        },
        [] {
            // A command stopped by the first signal and cut short by this one is recorded with what it did.
            if (ui::RunRecorder* recorder = liveRecorder.load(); recorder && theApp.StopRequested.load()) {
                ui::CommandEnd stopped;
                stopped.Stopped = true;
                if (const auto record = recorder->End(stopped); record && !record->Stored())
                    Notice(("pelkan-tester-cli: " + record->Message() + "\n").c_str());
            }
            if (std::vector<std::string> errors; !desk->WriteOnce(errors)) {
                for (const std::string& error : errors)
                    Notice(("pelkan-tester-cli: " + error + "\n").c_str());
            }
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
    // Every frame tells the recorder that the command under way reached the interface, so that a record
    // written from the signal thread knows it as the commands' thread would.
    theApp.FrameTracer = [trace](const CPelkanTesterApp::FrameTraceEvent& event) {
        if (ui::RunRecorder* recorder = liveRecorder.load())
            recorder->NoteFrameExchanged();
        if (!trace)
            return;
        std::string line = links::FormatFrameTrace(event) + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    // Commands that start a check yet report no verdict were refused by the program (a Test All count out
    // of range): with --fail-exit that is no success either.
    bool refusedCommand = false;
    // Each command that exchanged a frame leaves a unit record, written when it ends.
    std::string recordsNotice;
    ui::RunRecorder* const recorder = cli::MakeHostRecorder(recordOptions, recordsNotice).release();
    liveRecorder.store(recorder);
    if (!recordsNotice.empty())
        std::fprintf(stderr, "pelkan-tester-cli: %s\n", recordsNotice.c_str());
    bool recordNotStored = false;
    theApp.MainWindowRunner = [&](CPelkanTesterApp& app) {
        CPelkanTesterDlg dlg(app);
        printer.Attach(app, dlg);
        std::size_t verdicts = 0;
        std::string commandWord;
        std::vector<ui::CheckRecord> commandVerdicts;
        dlg.CheckListener = [&](const ui::CheckRecord& record) {
            ++verdicts;
            desk->Add(record);
            recorder->Add(record);
            commandVerdicts.push_back(record);
            // Named as it goes: a second stop signal writes the record from its own thread at any moment.
            recorder->SetCommand(cli::RecordedCommandName(commandWord, commandVerdicts));
        };
        dlg.OnInitDialog();
        for (const Command& command : commands) {
            if (app.StopRequested.load())
                break;
            desk->BeginCommand(command.word);
            commandWord = command.word;
            commandVerdicts.clear();
            ui::BeginCommand(*recorder, app, cli::RecordedCommandName(command.word, {}));
            const std::size_t verdictsBefore = verdicts;
            bool startsChecks = false;
            for (const auto& action : command.actions) {
                startsChecks = startsChecks || cli::StartsChecks(action);
                if (!cli::RunAction(dlg, action))
                    std::fprintf(stderr, "pelkan-tester-cli: nothing handles %s\n", action.source.c_str());
            }
            desk->SetSuiteProperties(cli::SuiteProperties(*recorder));
            recorder->SetCommand(cli::RecordedCommandName(command.word, commandVerdicts));
            if (const auto record = ui::EndCommand(*recorder, app); record && !record->Stored()) {
                recordNotStored = true;
                app.LogLine(record->Message());
                std::fprintf(stderr, "pelkan-tester-cli: %s\n", record->Message().c_str());
            }
            if (failExit && startsChecks && verdicts == verdictsBefore && !app.StopRequested.load()) {
                refusedCommand = true;
                std::fprintf(stderr,
                             "pelkan-tester-cli: %s ran no check: the program refused it (see its log)\n",
                             command.word.c_str());
            }
        }
    };
    theApp.InitInstance();

    std::vector<std::string> errors;
    const bool written = desk->WriteOnce(errors);
    for (const std::string& error : errors)
        std::fprintf(stderr, "pelkan-tester-cli: %s\n", error.c_str());
    // The runs are in the store whatever the server does: a push that cannot end soon changes no verdict.
    if (const std::string waiting = cli::WaitForPush(*recorder, PushWaitAtExit); !waiting.empty())
        std::fprintf(stderr, "pelkan-tester-cli: %s\n", waiting.c_str());
    if (const int signal = cli::StopSignals::First(); signal != 0)
        return cli::StopSignals::ExitStatus(signal);
    if (printer.WriteError() != 0)
        return ExitOutputLost;
    if (!written)
        return 2;
    return failExit && (desk->AnyFailed() || refusedCommand || recordNotStored) ? 1 : 0;
}
