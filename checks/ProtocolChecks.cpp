// The per-bus checks behind "&GM", "&Ford", "&ISO" and "&CAN" (one row each of the table), also run by Test
// All.
#include "app/PelkanTesterApp.h"
#include "checks/Checks.h"

#include <cstdio>
#include <optional>

namespace checks {

namespace {

// The first judged position where the reply is not what the pattern wants; none when it matches.
std::optional<int> FirstDifference(CPelkanTesterApp& app, const ReplyPattern& expected) {
    for (int k = 0; k < static_cast<int>(expected.size()); ++k) {
        std::int16_t want = expected[static_cast<std::size_t>(k)];
        if (want != AnyByte && app.Response(k) != want)
            return k;
    }
    return std::nullopt;
}

} // namespace

bool ReplyMatches(CPelkanTesterApp& app, const ReplyPattern& expected) {
    return !FirstDifference(app, expected);
}

namespace {

std::string NoReplyReason(const links::Link& link) {
    const std::optional<std::chrono::milliseconds> wait = link.ReplyWait();
    if (!wait)
        return "no reply";
    char text[48];
    std::snprintf(text, sizeof text, "no reply within %.1f s", static_cast<double>(wait->count()) / 1000.0);
    return text;
}

// Why a reply failed its pattern, in the operator's words.
std::string FailureReason(CPelkanTesterApp& app, const ReplyPattern& expected) {
    if (app.LastReplyRead().empty())
        return NoReplyReason(app.Link());
    const int k = FirstDifference(app, expected).value_or(0);
    char text[64];
    std::snprintf(text, sizeof text, "reply differs at byte %d (expected %02X, got %02X)", k,
                  static_cast<unsigned>(expected[static_cast<std::size_t>(k)]),
                  static_cast<unsigned>(app.Response(k)));
    return text;
}

// One check's record from its start to its verdict; handed on when the check has ended.
class CheckRun {
  public:
    CheckRun(CheckContext& context, const ProtocolCheck& check, std::int32_t testAllRun)
        : context_(context), started_(Now(context)) {
        record_.Name = check.Name;
        record_.Run = testAllRun;
        context.App().ForgetLastFrames();
    }

    // The request went out once more because the interface answered busy.
    void Repeated() { ++record_.Retries; }

    // The judged exchange is the last one so far; follow-up frames after it are not the verdict's.
    // `repeatedTwice`: the interface asked for the request again after the repeat too.
    void Judged(Verdict verdict, const ProtocolCheck& check, bool repeatedTwice) {
        CPelkanTesterApp& app = context_.App();
        record_.Result = verdict == Verdict::Pass ? app::Outcome::Pass : app::Outcome::Fail;
        if (verdict == Verdict::Pass)
            record_.Detail = "reply as expected";
        // No reply can differ where the request never went out: the link says why it did not.
        else if (std::string why = app.WhyUnreachable(); !why.empty())
            record_.Detail = std::move(why);
        else if (repeatedTwice)
            record_.Detail = "retry answered twice";
        else
            record_.Detail = FailureReason(app, check.Expected);
        record_.Request = app.LastRequestSent();
        record_.Reply = app.LastReplyRead();
    }

    Verdict Finish(Verdict verdict) {
        record_.DurationMs = std::chrono::duration<double, std::milli>(Now(context_) - started_).count();
        context_.Report(record_);
        return verdict;
    }

  private:
    static platform::TimePoint Now(CheckContext& context) { return context.App().System().clock->Now(); }

    CheckContext& context_;
    platform::TimePoint started_;
    app::CheckRecord record_;
};

// The one place a check's verdict is reached, shown and counted.
Verdict Judge(CheckContext& context, const ProtocolCheck& check, CheckRun& run, bool repeatedTwice) {
    Verdict verdict = ReplyMatches(context.App(), check.Expected) ? Verdict::Pass : Verdict::Fail;
    run.Judged(verdict, check, repeatedTwice);
    proto::CheckCounts& counts = context.Counters()[check.Slot];
    if (verdict == Verdict::Pass) {
        context.SetLabel(check.Label, "Pass");
        ++counts.Passed;
    } else {
        context.SetLabel(check.Label, "Fail");
        ++counts.Failed;
    }
    context.App().Sleep(1);
    return verdict;
}

// The request (already filled) goes out over a cleared response buffer, and its reply is read into it.
void Exchange(CPelkanTesterApp& app, bool clear = true) {
    if (clear)
        app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
}

void Fill(CPelkanTesterApp& app, const RequestBytes& request) {
    app.FillRequest(app.DestinationAddress, request);
    app.FillChecksum();
}

void TakeRestOfAnswer(CPelkanTesterApp& app, Verdict verdict) {
    if (app.Link().HowRepliesFollow() == links::Link::FollowingReplies::Pushed) {
        // A healthy interface pushes the rest of the answer as two more replies; take them off the line.
        if (verdict == Verdict::Pass) {
            for (int more = 0; more < 2; ++more) {
                app.ClearResponse();
                app.ReadResponse();
            }
        }
        return;
    }
    // Otherwise the rest of the answer waits in the interface until fetched.
    for (const RequestBytes& next : CanNextFrameRequests) {
        Fill(app, next);
        Exchange(app);
    }
}

} // namespace

Verdict RunCheck(CheckContext& context, const ProtocolCheck& check, std::int32_t testAllRun) {
    CPelkanTesterApp& app = context.App();
    CheckRun run(context, check, testAllRun);
    if (check.ReadTimeouts && !app.SetCommTimeouts(*check.ReadTimeouts))
        app.LogLine("SetCommTimeouts Failed");
    Fill(app, check.Request);
    context.SetLabel(check.Label, "Testing");
    Exchange(app);
    bool repeatedTwice = false;
    if (check.RepeatReply && ReplyMatches(app, *check.RepeatReply)) {
        run.Repeated();
        Fill(app, check.Request);
        Exchange(app, app.Link().RepeatNeedsClearedResponse());
        repeatedTwice = ReplyMatches(app, *check.RepeatReply);
    }
    Verdict verdict = Judge(context, check, run, repeatedTwice);
    if (check.TakeRestOfAnswer)
        TakeRestOfAnswer(app, verdict);
    // The drain also ends a longer read time-out: the normal ones are back for the next exchange.
    app.ClearRecvBuf();
    return run.Finish(verdict);
}

} // namespace checks
