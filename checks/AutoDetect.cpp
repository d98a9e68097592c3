// "Auto Detect Protocol": asks the interface to try one bus and initialisation after another until the
// vehicle answers.
#include "app/PelkanTesterApp.h"
#include "checks/Checks.h"
#include "link/CanIdPacking.h"

#include <algorithm>
#include <string>

namespace {

// Set-up frames and waits belong to steps that announce themselves before they send.
static_assert(std::ranges::all_of(checks::DetectSteps, [](const checks::DetectStep& step) {
    return step.LogBeforeSend || (!step.EidSetUp && step.WaitMs == 0);
}));

// 40 80 is the interface's "nothing on the bus"; 00 00 is no reply at all.
bool SomethingAnswered(CPelkanTesterApp& app) {
    const std::uint8_t first = app.Response(0);
    const std::uint8_t second = app.Response(1);
    const bool nothing = (first == 0x40 && second == 0x80) || (first == 0x00 && second == 0x00);
    return !nothing;
}

// Set-up replies only acknowledge; nothing is judged and the response is not cleared. False when a stop
// came during the pause after it.
bool SendEidSetUpFrame(CPelkanTesterApp& app) {
    app.FillChecksum();
    app.SendRequest();
    app.ReadResponse();
    return app.SleepUnlessStopped(checks::DetectSettleMs);
}

// The 29-bit functional address, mask and filter the EID steps listen with. False when stopped.
bool SendEidSetUp(CPelkanTesterApp& app) {
    app.FillRequest(app.DestinationAddress, checks::EidAddressRequest);
    app.Exchange().Put(links::PutEidAddress, checks::EidFunctionalAddress);
    if (!SendEidSetUpFrame(app))
        return false;
    app.FillRequest(app.DestinationAddress, checks::EidMaskFilterRequest);
    app.Exchange().Put(links::PutEidMask, checks::EidResponseMask);
    app.Exchange().Put(links::PutEidFilter, checks::EidResponseFilter);
    return SendEidSetUpFrame(app);
}

void LogStepLines(CPelkanTesterApp& app, const checks::DetectStep& step) {
    app.LogLine(std::string(step.Line));
    if (!step.SecondLine.empty())
        app.LogLine(std::string(step.SecondLine));
}

} // namespace

void checks::AutoDetectProtocol(CheckContext& context) {
    CPelkanTesterApp& app = context.App();
    const platform::TimePoint start = app.System().clock->Now();
    app::CheckRecord record{"Auto Detect Protocol", 0, app::Outcome::Fail, {}, {}, {}, 0};
    auto finish = [&](app::Outcome outcome, std::string_view line) {
        if (outcome == app::Outcome::Stopped)
            app.LogStopped();
        else
            app.LogLine(std::string(line));
        record.Result = outcome;
        record.Detail = std::string(line);
        // The log keeps its line; the record names the cause where the requests never went out.
        if (std::string why = app.WhyUnreachable(); outcome == app::Outcome::Fail && !why.empty())
            record.Detail = std::move(why);
        record.DurationMs =
            std::chrono::duration<double, std::milli>(app.System().clock->Now() - start).count();
        context.Report(record);
    };

    // A stop lets the exchange under way finish and sends nothing after it; a find in that exchange still
    // counts.
    for (const checks::DetectStep& step : checks::DetectSteps) {
        if (app.StopRequested.load())
            return finish(app::Outcome::Stopped, "Stopped by operator");
        if (step.LogBeforeSend) {
            LogStepLines(app, step);
            // The set-up frames reuse the request buffer, so they go out before the step's own request is
            // filled, and the response is cleared after them, right before the judged exchange.
            if (step.EidSetUp && !SendEidSetUp(app))
                return finish(app::Outcome::Stopped, "Stopped by operator");
        }
        app.FillRequest(app.DestinationAddress, step.Request);
        app.FillChecksum();
        app.ClearResponse();
        app.ForgetLastFrames();
        if (step.LogBeforeSend) {
            if (!app.SleepUnlessStopped(step.WaitMs))
                return finish(app::Outcome::Stopped, "Stopped by operator");
            app.SendRequest();
        } else {
            app.SendRequest();
            LogStepLines(app, step);
        }
        app.ReadResponse();
        record.Request = app.LastRequestSent();
        record.Reply = app.LastReplyRead();
        app.SleepUnlessStopped(checks::DetectSettleMs);
        if (SomethingAnswered(app))
            return finish(app::Outcome::Pass, step.FoundLine);
    }
    finish(app::Outcome::Fail, checks::NoProtocolDetected);
}
