// "&Test All": the protocol checks, repeated, each run behind a check that the interface answers at all.
#include "app/PelkanTesterApp.h"
#include "app/TextConversions.h"
#include "checks/Checks.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace {

void SendPowerProbe(CPelkanTesterApp& app) {
    app.FillRequest(app.DestinationAddress, checks::PowerProbeRequest);
    app.FillChecksum();
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
}

bool ProbeReplyIsAllZero(CPelkanTesterApp& app) {
    for (int k = 0; k < static_cast<int>(proto::JudgedReplyBytes); ++k)
        if (app.Response(k) != 0)
            return false;
    return true;
}

double MsSince(CPelkanTesterApp& app, platform::TimePoint start) {
    return std::chrono::duration<double, std::milli>(app.System().clock->Now() - start).count();
}

using checks::ProtocolChecks;

// Where a stop ended the runs: the run it came in (or the next, when it came between two) and the first check
// of that run that did not go out.
struct StopPoint {
    std::int32_t Run;
    std::size_t NotReached;
};

std::string SummaryLine(const checks::ProtocolCheck& check, const proto::CheckCounts& counts) {
    return std::string(check.SummaryLabel) + "Passed: " + std::to_string(counts.Passed) +
           " Failed:" + std::to_string(counts.Failed);
}

// "FORD " names the check "FORD".
std::string_view TrimmedLabel(std::string_view label) {
    return label.substr(0, label.find_last_not_of(' ') + 1);
}

} // namespace

namespace checks {

void TestAll(CheckContext& context) {
    CPelkanTesterApp& app = context.App();
    proto::CheckCounters& counters = context.Counters();
    // First of all, so that even a rejected count leaves clean counters.
    counters.fill({});

    if (app.AutomaticRenumeration)
        app.Renumerate();
    // A reply left from an earlier exchange may still have bytes on the way, where the link holds them.
    for (int pass = 0; pass < 2; ++pass)
        if (app.Response(0) != 0)
            app.ClearRecvBuf();

    const std::int32_t repetitions = ParseDecimalText(context.RepetitionsTyped());
    if (repetitions > proto::MaxRepetitions || repetitions < proto::MinRepetitions) {
        app.LogLine("******ATTENTION*******");
        app.LogLine("Input for Test All must be");
        app.LogLine("between 1 and 100000");
        return;
    }

    // A stop lets the exchange under way finish (a check runs to its end), then ends the runs at the next
    // pause. The counters then hold the checks that completed, and one line after the summary says where the
    // runs stopped, so the numbers add up.
    std::int32_t started = 0;
    std::optional<StopPoint> stop;
    for (std::int32_t run = 1; run <= repetitions && !stop; ++run) {
        if (app.StopRequested.load()) {
            stop = StopPoint{run, 0};
            break;
        }
        started = run;
        const platform::TimePoint runStart = app.System().clock->Now();
        app::CheckRecord record{"Test All", run, app::Outcome::Fail, {}, {}, {}, 0};

        context.SetProgress("Running Test# " + std::to_string(run));
        app.ForgetLastFrames();
        SendPowerProbe(app);
        record.Request = app.LastRequestSent();
        record.Reply = app.LastReplyRead();
        if (ProbeReplyIsAllZero(app)) {
            app.LogLine("");
            app.LogLine("***No Power Applied");
            app.LogLine("to Interface***");
            app.LogLine("");
            // A port that is not open is the cause, not the interface's power.
            record.Detail = app.WhyUnreachable();
            if (record.Detail.empty())
                record.Detail = "Test All stopped in run " + std::to_string(run) + ": no power on the interface";
            record.DurationMs = MsSince(app, runStart);
            context.Report(record);
            return;
        }
        // Only a reply that is wrong in both bytes is taken for noise worth draining.
        if (app.Response(0) != 0x40 && app.Response(1) != 0x83)
            app.ClearRecvBuf();
        for (int more = 0; more < 2; ++more)
            SendPowerProbe(app);

        std::size_t checksRun = 0;
        std::size_t passes = 0;
        for (const ProtocolCheck& check : ProtocolChecks) {
            if (!app.SleepUnlessStopped(TestAllPauseMs))
                break;
            if (RunCheck(context, check, run) == Verdict::Pass)
                ++passes;
            ++checksRun;
        }
        if (checksRun < ProtocolChecks.size())
            stop = StopPoint{run, checksRun};
        // A stop in the last pause of the last run comes too late to change anything.
        else if (!app.SleepUnlessStopped(TestAllPauseMs) && run < repetitions)
            stop = StopPoint{run + 1, 0};

        const std::string ofAll = " of " + std::to_string(ProtocolChecks.size()) + " checks";
        if (checksRun < ProtocolChecks.size()) {
            record.Result = app::Outcome::Stopped;
            record.Detail = "Stopped by operator after " + std::to_string(checksRun) + ofAll;
        } else {
            record.Result = passes == ProtocolChecks.size() ? app::Outcome::Pass : app::Outcome::Fail;
            record.Detail = std::to_string(passes) + ofAll + " passed";
        }
        record.DurationMs = MsSince(app, runStart);
        context.Report(record);
    }

    if (stop) {
        context.SetProgress("Stopped");
        app.LogStopped();
    } else {
        context.SetProgress("Complete");
    }
    app.LogLine("Test All ran " + std::to_string(stop ? started : repetitions) + " tests.");
    for (const ProtocolCheck& check : ProtocolChecks)
        app.LogLine(SummaryLine(check, counters[check.Slot]));
    if (stop) {
        app.LogLine("Run " + std::to_string(stop->Run) + " stopped before " +
                    std::string(TrimmedLabel(ProtocolChecks[stop->NotReached].SummaryLabel)));
    }
    app.ClearRecvBuf();
}

} // namespace checks
