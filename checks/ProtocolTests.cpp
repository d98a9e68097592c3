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
    int Label;
    std::int32_t CPelkanTesterDlg::*PassCount;
    std::int32_t CPelkanTesterDlg::*FailCount;
};

constexpr CheckSlot GmSlot{ui::IdGmResult, &CPelkanTesterDlg::GmPassCount, &CPelkanTesterDlg::GmFailCount};
constexpr CheckSlot FordSlot{ui::IdFordResult, &CPelkanTesterDlg::FordPassCount,
                             &CPelkanTesterDlg::FordFailCount};
constexpr CheckSlot IsoSlot{ui::IdIsoResult, &CPelkanTesterDlg::IsoPassCount,
                            &CPelkanTesterDlg::IsoFailCount};
constexpr CheckSlot CanSlot{ui::IdCanResult, &CPelkanTesterDlg::CanPassCount,
                            &CPelkanTesterDlg::CanFailCount};

bool OnRs232(CPelkanTesterApp& app) {
    return app.ConnectionMode == 0;
}

// The one place a check's verdict is reached, shown and counted.
Verdict Judge(CPelkanTesterDlg& dlg, const CheckSlot& slot, const ReplyPattern& expected) {
    Verdict verdict = ReplyMatches(dlg.App(), expected) ? Verdict::Pass : Verdict::Fail;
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
    Verdict verdict = Judge(dlg, GmSlot, GmExpectedReply);
    if (OnRs232(app))
        app.ClearRecvBuf();
    return verdict;
}

Verdict RunFordCheck(CPelkanTesterDlg& dlg) {
    CPelkanTesterApp& app = dlg.App();
    app.ClearResponse();
    FillRequest(app, app.DestinationAddress, FordRequest);
    app.FillChecksum();
    dlg.Texts.SetWindowText(FordSlot.Label, "Testing");
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    Verdict verdict = Judge(dlg, FordSlot, FordExpectedReply);
    if (OnRs232(app))
        app.ClearRecvBuf();
    return verdict;
}

Verdict RunIsoCheck(CPelkanTesterDlg& dlg) {
    CPelkanTesterApp& app = dlg.App();
    app.ClearResponse();
    if (OnRs232(app) && !app.SetCommTimeouts(IsoTimeouts))
        app.LogLine("SetCommTimeouts Failed");
    FillRequest(app, app.DestinationAddress, IsoRequest);
    app.FillChecksum();
    dlg.Texts.SetWindowText(IsoSlot.Label, "Testing");
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    Verdict verdict = Judge(dlg, IsoSlot, IsoExpectedReply);
    // The drain ends with the normal time-outs, so the long total lasts for this one exchange.
    if (OnRs232(app))
        app.ClearRecvBuf();
    return verdict;
}

Verdict RunCanCheck(CPelkanTesterDlg& dlg) {
    CPelkanTesterApp& app = dlg.App();
    FillRequest(app, app.DestinationAddress, CanRequest);
    app.FillChecksum();
    dlg.Texts.SetWindowText(CanSlot.Label, "Testing");
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    Verdict verdict = Judge(dlg, CanSlot, CanExpectedReply);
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
    return verdict;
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
