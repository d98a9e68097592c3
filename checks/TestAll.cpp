// "&Test All": the four checks, repeated, each run behind a check that the interface answers at all.
#include "app/PelkanTesterApp.h"
#include "app/TextConversions.h"
#include "checks/Checks.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <string>

namespace {

bool OnRs232(CPelkanTesterApp& app) {
    return app.ConnectionMode == 0;
}

void SendPowerProbe(CPelkanTesterApp& app) {
    checks::FillRequest(app, app.DestinationAddress, checks::PowerProbeRequest);
    app.FillChecksum();
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
}

bool ProbeReplyIsAllZero(CPelkanTesterApp& app) {
    for (int k = 0; k <= 12; ++k)
        if (app.Response(k) != 0)
            return false;
    return true;
}

std::string SummaryLine(const char* label, std::int32_t passed, std::int32_t failed) {
    return std::string(label) + "Passed: " + std::to_string(passed) + " Failed:" + std::to_string(failed);
}

} // namespace

void CPelkanTesterDlg::TestAll() {
    CPelkanTesterApp& app = App();
    // First of all, so that even a rejected count leaves clean counters.
    GmPassCount = GmFailCount = FordPassCount = FordFailCount = 0;
    IsoPassCount = IsoFailCount = CanPassCount = CanFailCount = 0;

    if (app.ConnectionMode == 1 && app.AutomaticRenumeration)
        app.UsbConnected = app.FindUsbInterface();
    // A reply left from an earlier exchange may still have bytes on the way.
    if (OnRs232(app)) {
        for (int pass = 0; pass < 2; ++pass)
            if (app.Response(0) != 0)
                app.ClearRecvBuf();
    }

    const std::int32_t repetitions = ParseDecimalText(Texts.GetWindowText(ui::IdRepetitions));
    if (repetitions > checks::MaxRepetitions || repetitions < checks::MinRepetitions) {
        app.LogLine("******ATTENTION*******");
        app.LogLine("Input for Test All must be");
        app.LogLine("between 1 and 100000");
        return;
    }

    for (std::int32_t run = 1; run <= repetitions; ++run) {
        Texts.SetWindowText(ui::IdTestAllProgress, "Running Test# " + std::to_string(run));
        SendPowerProbe(app);
        if (ProbeReplyIsAllZero(app)) {
            app.LogLine("");
            app.LogLine("***No Power Applied");
            app.LogLine("to Interface***");
            app.LogLine("");
            return;
        }
        // Only a reply that is wrong in both bytes is taken for noise worth draining.
        if (app.Response(0) != 0x40 && app.Response(1) != 0x83 && OnRs232(app))
            app.ClearRecvBuf();
        for (int more = 0; more < 2; ++more)
            SendPowerProbe(app);
        app.UsbConnected = 1;

        app.Sleep(checks::TestAllPauseMs);
        RunGmTest();
        app.Sleep(checks::TestAllPauseMs);
        RunFordTest();
        app.Sleep(checks::TestAllPauseMs);
        RunIsoTest();
        app.Sleep(checks::TestAllPauseMs);
        RunCanTest();
        app.Sleep(checks::TestAllPauseMs);
    }

    Texts.SetWindowText(ui::IdTestAllProgress, "Complete");
    app.LogLine("Test All ran " + std::to_string(repetitions) + " tests.");
    app.LogLine(SummaryLine("GM      ", GmPassCount, GmFailCount));
    app.LogLine(SummaryLine("FORD ", FordPassCount, FordFailCount));
    app.LogLine(SummaryLine("ISO     ", IsoPassCount, IsoFailCount));
    app.LogLine(SummaryLine("CAN    ", CanPassCount, CanFailCount));
    if (OnRs232(app))
        app.ClearRecvBuf();
}
