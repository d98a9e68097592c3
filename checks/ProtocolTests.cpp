// The four per-bus checks behind "&GM", "&Ford", "&ISO" and "&CAN", also run by Test All.
#include "app/PelkanTesterApp.h"
#include "checks/Checks.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

namespace checks {

void FillRequest(CPelkanTesterApp& app, std::uint8_t destination, const RequestBytes& bytes) {
    app.Request(0) = destination;
    for (int k = 1; k <= 13; ++k)
        app.Request(k) = bytes[static_cast<std::size_t>(k - 1)];
}

bool ReplyMatches(CPelkanTesterApp& app, const ReplyPattern& expected) {
    for (int k = 0; k <= 12; ++k) {
        std::int16_t want = expected[static_cast<std::size_t>(k)];
        if (want != AnyByte && app.Response(k) != want)
            return false;
    }
    return true;
}

namespace {

bool OnRs232(CPelkanTesterApp& app) {
    return app.ActiveLink() == links::LinkKind::Rs232;
}

// One check's record from its start to its verdict; handed on when the check has ended.
class CheckRun {
  public:
    CheckRun(CPelkanTesterDlg& dlg, const ProtocolCheck& check) : dlg_(dlg), started_(Now(dlg)) {
        record_.Name = check.Name;
        record_.Run = dlg.TestAllRun;
        dlg.App().LastRequestSent.clear();
        dlg.App().LastReplyRead.clear();
    }

    // The judged exchange is the last one so far; follow-up frames after it are not the verdict's.
    void Judged(Verdict verdict) {
        record_.Result = verdict == Verdict::Pass ? ui::Outcome::Pass : ui::Outcome::Fail;
        record_.Detail =
            verdict == Verdict::Pass ? "reply as expected" : "reply differs from the expected one";
        // No reply can differ where the request never went out: the link says why it did not.
        if (verdict == Verdict::Fail) {
            if (std::string why = dlg_.App().WhyUnreachable(); !why.empty())
                record_.Detail = std::move(why);
        }
        record_.Request = dlg_.App().LastRequestSent;
        record_.Reply = dlg_.App().LastReplyRead;
    }

    Verdict Finish(Verdict verdict) {
        record_.DurationMs = std::chrono::duration<double, std::milli>(Now(dlg_) - started_).count();
        dlg_.ReportCheck(record_);
        return verdict;
    }

  private:
    static platform::TimePoint Now(CPelkanTesterDlg& dlg) { return dlg.App().System().clock->Now(); }

    CPelkanTesterDlg& dlg_;
    platform::TimePoint started_;
    ui::CheckRecord record_;
};

// The one place a check's verdict is reached, shown and counted.
Verdict Judge(CPelkanTesterDlg& dlg, const ProtocolCheck& check, CheckRun& run) {
    Verdict verdict = ReplyMatches(dlg.App(), check.Expected) ? Verdict::Pass : Verdict::Fail;
    run.Judged(verdict);
    if (verdict == Verdict::Pass) {
        dlg.Texts.SetWindowText(check.Label, "Pass");
        ++(dlg.*check.PassCount);
    } else {
        dlg.Texts.SetWindowText(check.Label, "Fail");
        ++(dlg.*check.FailCount);
    }
    dlg.App().Sleep(1);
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
    FillRequest(app, app.DestinationAddress, request);
    app.FillChecksum();
}

void TakeRestOfAnswer(CPelkanTesterApp& app, Verdict verdict) {
    if (OnRs232(app)) {
        // A healthy interface pushes the rest of the answer as two more replies; take them off the line.
        if (verdict == Verdict::Pass) {
            for (int more = 0; more < 2; ++more) {
                app.ClearResponse();
                app.ReadResponse();
            }
        }
        return;
    }
    // Over USB the rest of the answer waits in the interface until fetched.
    for (const RequestBytes& next : CanNextFrameRequests) {
        Fill(app, next);
        Exchange(app);
    }
}

} // namespace

Verdict RunCheck(CPelkanTesterDlg& dlg, const ProtocolCheck& check) {
    CPelkanTesterApp& app = dlg.App();
    CheckRun run(dlg, check);
    if (check.Rs232Timeouts && OnRs232(app) && !app.SetCommTimeouts(*check.Rs232Timeouts))
        app.LogLine("SetCommTimeouts Failed");
    Fill(app, check.Request);
    dlg.Texts.SetWindowText(check.Label, "Testing");
    Exchange(app);
    if (check.RepeatReply && ReplyMatches(app, *check.RepeatReply)) {
        Fill(app, check.Request);
        Exchange(app, OnRs232(app) || check.ClearBeforeRepeatOnUsb);
    }
    Verdict verdict = Judge(dlg, check, run);
    if (check.TakeRestOfAnswer)
        TakeRestOfAnswer(app, verdict);
    // The drain also ends a longer read time-out: the normal ones are back for the next exchange.
    if (OnRs232(app))
        app.ClearRecvBuf();
    return run.Finish(verdict);
}

} // namespace checks

void CPelkanTesterDlg::RunGmTest() {
    checks::RunCheck(*this, checks::GmCheck);
}

void CPelkanTesterDlg::RunFordTest() {
    checks::RunCheck(*this, checks::FordCheck);
}

void CPelkanTesterDlg::RunIsoTest() {
    checks::RunCheck(*this, checks::IsoCheck);
}

void CPelkanTesterDlg::RunCanTest() {
    checks::RunCheck(*this, checks::CanCheck);
}
