// A failed check's record says why in the operator's words: how long the link waited for a reply that never
// came (its own time-outs, the zero-reply rule's second read included), where a reply first differs, or that
// the interface asked for the request again after the repeat too.
#include "checks/CheckBench.h"

#include <gtest/gtest.h>

namespace checks_test {
namespace {

struct ReasonCase {
    const char* Name;
    bool Usb;
    int Button;                                    //!< the check's button
    std::function<Bytes(const Bytes&)> Rs232Reply; //!< unset: the interface is silent
    std::vector<Bytes> UsbReplies;                 //!< in order; a read past them times out
    const char* Reason;
};

TEST(FailureReason, ARecordSaysWhyTheCheckFailed) {
    const Bytes gmRetry = Frame({0x40, 0x80, 0x55, 0x07, 0x7F});
    const Bytes fordWrongAt4 =
        Frame({0x40, 0x84, 0x48, 0x6B, 0x4A, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48});
    const ReasonCase cases[] = {
        // 1000 ms + 40 ms per byte, twice: the zero-reply rule reopens the port and reads again.
        {"silent on RS232", false, ui::IdFord, {}, {}, "no reply within 3.1 s"},
        // The ISO exchange waits 5000 ms + 40 per byte; the read after the reopen has the normal time-outs.
        {"ISO silent on RS232", false, ui::IdIso, {}, {}, "no reply within 7.1 s"},
        {"silent on USB", true, ui::IdFord, {}, {}, "no reply within 6.0 s"},
        {"wrong byte on RS232",
         false,
         ui::IdFord,
         [&](const Bytes&) { return fordWrongAt4; },
         {},
         "reply differs at byte 4 (expected F1, got 4A)"},
        {"wrong byte on USB",
         true,
         ui::IdFord,
         {},
         {Frame({0x40, 0x82})},
         "reply differs at byte 1 (expected 84, got 82)"},
        // (On RS232 zeros reopen the port and read again: the reason is then that read's.)
        {"all zeros on USB",
         true,
         ui::IdGm,
         {},
         {Frame({})},
         "reply differs at byte 0 (expected 40, got 00)"},
        {"retry answered twice",
         false,
         ui::IdGm,
         [&](const Bytes&) { return gmRetry; },
         {},
         "retry answered twice"},
        {"retry answered twice on USB", true, ui::IdGm, {}, {gmRetry, gmRetry}, "retry answered twice"},
        {"retry then wrong",
         true,
         ui::IdGm,
         {},
         {gmRetry, Frame({0x40, 0x82, 0x00})},
         "reply differs at byte 2 (expected 48, got 00)"},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CheckBench bench;
        if (c.Usb) {
            bench.UseUsb();
            for (const Bytes& reply : c.UsbReplies)
                bench.QueueUsbReply(reply);
        } else {
            bench.UseRs232();
            bench.serial.OnRequest = c.Rs232Reply;
        }
        std::vector<ui::CheckRecord> records;
        bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
        bench.dlg.OnCommand(c.Button);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Result, ui::Outcome::Fail);
        EXPECT_EQ(records[0].Detail, c.Reason);
    }
}

TEST(FailureReason, TestAllNamesTheRunThatFoundNoPower) {
    CheckBench bench;
    bench.UseRs232();
    int probes = 0;
    // Healthy through two runs (three probes each), then silent.
    bench.serial.OnRequest = [&probes](const Bytes& request) {
        if (request.at(1) == 0x83 && ++probes > 6)
            return Bytes{};
        return HealthyRs232Reply(request);
    };
    bench.dlg.Texts.TypeText(ui::IdRepetitions, "5");
    std::vector<ui::CheckRecord> records;
    bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
    bench.dlg.TestAll();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().Name, "Test All");
    EXPECT_EQ(records.back().Result, ui::Outcome::Fail);
    EXPECT_EQ(records.back().Detail, "Test All stopped in run 3: no power on the interface");
}

} // namespace
} // namespace checks_test
