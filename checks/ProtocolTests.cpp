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

// Where a check shows and counts its verdict.
struct CheckSlot {
    const char* Name;
    int Label;
    std::int32_t CPelkanTesterDlg::*PassCount;
    std::int32_t CPelkanTesterDlg::*FailCount;
};

constexpr CheckSlot GmSlot{"GM", ui::IdGmResult, &CPelkanTesterDlg::GmPassCount,
                           &CPelkanTesterDlg::GmFailCount};
constexpr CheckSlot FordSlot{"Ford", ui::IdFordResult, &CPelkanTesterDlg::FordPassCount,
                             &CPelkanTesterDlg::FordFailCount};
constexpr CheckSlot IsoSlot{"ISO", ui::IdIsoResult, &CPelkanTesterDlg::IsoPassCount,
                            &CPelkanTesterDlg::IsoFailCount};
constexpr CheckSlot CanSlot{"CAN", ui::IdCanResult, &CPelkanTesterDlg::CanPassCount,
                            &CPelkanTesterDlg::CanFailCount};

bool OnRs232(CPelkanTesterApp& app) {
    return app.ActiveLink() == links::LinkKind::Rs232;
}

// One check's record from its start to its verdict; handed on when the check has ended.
class CheckRun {
  public:
    CheckRun(CPelkanTesterDlg& dlg, const CheckSlot& slot) : dlg_(dlg), started_(Now(dlg)) {
        record_.Name = slot.Name;
        record_.Run = dlg.TestAllRun;
        dlg.App().LastRequestSent.clear();
        dlg.App().LastReplyRead.clear();
    }

    // The judged exchange is the last one so far; follow-up frames after it are not the verdict's.
    void Judged(Verdict verdict) {
        record_.Result = verdict == Verdict::Pass ? Outcome::Pass : Outcome::Fail;
        record_.Detail =
            verdict == Verdict::Pass ? "reply as expected" : "reply differs from the expected one";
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
    CheckRecord record_;
};

// The one place a check's verdict is reached, shown and counted.
Verdict Judge(CPelkanTesterDlg& dlg, const CheckSlot& slot, const ReplyPattern& expected, CheckRun& run) {
    Verdict verdict = ReplyMatches(dlg.App(), expected) ? Verdict::Pass : Verdict::Fail;
    run.Judged(verdict);
    if (verdict == Verdict::Pass) {
        dlg.Texts.SetWindowText(slot.Label, "Pass");
        ++(dlg.*slot.PassCount);
    } else {
        dlg.Texts.SetWindowText(slot.Label, "Fail");
        ++(dlg.*slot.FailCount);
    }
    dlg.App().Sleep(1);
    return verdict;
}

} // namespace

Verdict RunGmCheck(CPelkanTesterDlg& dlg) {
    CPelkanTesterApp& app = dlg.App();
    CheckRun run(dlg, GmSlot);
    app.ClearResponse();
    FillRequest(app, app.DestinationAddress, GmRequest);
    app.FillChecksum();
    dlg.Texts.SetWindowText(GmSlot.Label, "Testing");
    if (OnRs232(app))
        app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    // One repeat only: a second retry reply is judged like any other wrong reply.
    if (ReplyMatches(app, GmRetryReply)) {
        FillRequest(app, app.DestinationAddress, GmRequest);
        app.FillChecksum();
        if (OnRs232(app))
            app.ClearResponse();
        app.SendRequest();
        app.ReadResponse();
    }
    Verdict verdict = Judge(dlg, GmSlot, GmExpectedReply, run);
    if (OnRs232(app))
        app.ClearRecvBuf();
    return run.Finish(verdict);
}

Verdict RunFordCheck(CPelkanTesterDlg& dlg) {
    CPelkanTesterApp& app = dlg.App();
    CheckRun run(dlg, FordSlot);
    app.ClearResponse();
    FillRequest(app, app.DestinationAddress, FordRequest);
    app.FillChecksum();
    dlg.Texts.SetWindowText(FordSlot.Label, "Testing");
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    Verdict verdict = Judge(dlg, FordSlot, FordExpectedReply, run);
    if (OnRs232(app))
        app.ClearRecvBuf();
    return run.Finish(verdict);
}

Verdict RunIsoCheck(CPelkanTesterDlg& dlg) {
    CPelkanTesterApp& app = dlg.App();
    CheckRun run(dlg, IsoSlot);
    app.ClearResponse();
    if (OnRs232(app) && !app.SetCommTimeouts(IsoTimeouts))
        app.LogLine("SetCommTimeouts Failed");
    FillRequest(app, app.DestinationAddress, IsoRequest);
    app.FillChecksum();
    dlg.Texts.SetWindowText(IsoSlot.Label, "Testing");
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    Verdict verdict = Judge(dlg, IsoSlot, IsoExpectedReply, run);
    // The drain ends with the normal time-outs, so the long total lasts for this one exchange.
    if (OnRs232(app))
        app.ClearRecvBuf();
    return run.Finish(verdict);
}

Verdict RunCanCheck(CPelkanTesterDlg& dlg) {
    CPelkanTesterApp& app = dlg.App();
    CheckRun run(dlg, CanSlot);
    FillRequest(app, app.DestinationAddress, CanRequest);
    app.FillChecksum();
    dlg.Texts.SetWindowText(CanSlot.Label, "Testing");
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    Verdict verdict = Judge(dlg, CanSlot, CanExpectedReply, run);
    if (OnRs232(app)) {
        // A healthy interface pushes the rest of the answer as two more replies; take them off the line.
        if (verdict == Verdict::Pass) {
            app.ClearResponse();
            app.ReadResponse();
            app.ClearResponse();
            app.ReadResponse();
        }
        app.ClearRecvBuf();
    } else {
        // Over USB the rest of the answer waits in the interface until fetched.
        for (const RequestBytes& next : CanNextFrameRequests) {
            FillRequest(app, app.DestinationAddress, next);
            app.FillChecksum();
            app.ClearResponse();
            app.SendRequest();
            app.ReadResponse();
        }
    }
    return run.Finish(verdict);
}

} // namespace checks

void CPelkanTesterDlg::RunGmTest() {
    checks::RunGmCheck(*this);
}

void CPelkanTesterDlg::RunFordTest() {
    checks::RunFordCheck(*this);
}

void CPelkanTesterDlg::RunIsoTest() {
    checks::RunIsoCheck(*this);
}

void CPelkanTesterDlg::RunCanTest() {
    checks::RunCanCheck(*this);
}
