/*
 * Presses each protocol check's button in a fresh window and compares the result label, the pass
 * and fail counters, the frames sent and the way the line is left. Checks() supplies the button,
 * request, healthy reply and counter slot of each check, so rules common to the four are tested in
 * one loop. Separate tests cover what differs: GM's single repeat, the longer ISO wait and the
 * multi-frame CAN answer. RS232 tests script a responder, while USB tests must queue their replies
 * before the button is pressed.
 */
#include "checks/CheckBench.h"
#include "ui/Commands.h"

#include <gtest/gtest.h>

using namespace checks_test;

namespace {

// One protocol check as the tests see it: what to press, what must go out, what counts as healthy
// and where the verdict is shown and counted.
struct CheckCase {
    const char* Name;
    int Button; //!< the check's button
    int Label;
    Bytes Request; //!< as sent to destination FF, checksum included
    // A healthy first reply of 14 bytes; tests copy it and change single bytes to provoke a
    // failure.
    Bytes Pass;
    std::size_t Slot; //!< its counters
};

// Built on the first call, when the shared reply constants already exist. GM must stay first,
// since the repeat test takes its request from entry 0. Each request ends in the sum of bytes 1 to
// 13, for example 02+05+68+6A+01+01 = DB for GM; for Ford the sum 158 is cut to 58.
const std::vector<CheckCase>& Checks() {
    static const std::vector<CheckCase> cases = {
        {"GM",
         ui::IdGm,
         ui::IdGmResult,
         {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xDB},
         GmPass,
         proto::CheckIndex("GM")},
        {"Ford",
         ui::IdFord,
         ui::IdFordResult,
         {0xFF, 0x80, 0x05, 0x68, 0x6A, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x58},
         FordPass,
         proto::CheckIndex("Ford")},
        {"ISO",
         ui::IdIso,
         ui::IdIsoResult,
         {0xFF, 0x01, 0x05, 0x68, 0x6A, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0xD9},
         IsoPass,
         proto::CheckIndex("ISO")},
        {"CAN",
         ui::IdCan,
         ui::IdCanResult,
         {0xFF, 0xA0, 0x08, 0x02, 0x09, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0xB5},
         CanPass,
         proto::CheckIndex("CAN")},
    };
    return cases;
}

// Every counter but the check's own is still zero.
void ExpectOtherCountersZero(CPelkanTesterDlg& dlg, const CheckCase& c) {
    // Walks every slot in the window's counters, so a verdict booked under another check is
    // caught.
    for (std::size_t slot = 0; slot < dlg.Counts.size(); ++slot)
        if (slot != c.Slot) {
            EXPECT_EQ(dlg.Counts[slot].Passed, 0) << c.Name;
            EXPECT_EQ(dlg.Counts[slot].Failed, 0) << c.Name;
        }
}

// The reply that asks GM to send again. Byte 2 may vary, but data after 07 7F makes it an ordinary
// wrong reply.
const Bytes GmRetry = Frame({0x40, 0x80, 0x55, 0x07, 0x7F});

TEST(ProtocolChecks, PassAndFailOnRs232) {
    for (const CheckCase& c : Checks()) {
        SCOPED_TRACE(c.Name);
        CheckBench bench;
        bench.UseRs232();
        bench.serial.OnRequest = HealthyRs232Reply;
        bench.dlg.OnCommand(c.Button);
        const std::string label = std::to_string(c.Label);
        // TextChanges keeps every text in order, so this also proves that "Testing" is shown
        // before the verdict.
        EXPECT_EQ(bench.TextChanges, (Lines{label + "=Testing", label + "=Pass"}));
        EXPECT_EQ(bench.dlg.Counts[c.Slot].Passed, 1);
        EXPECT_EQ(bench.dlg.Counts[c.Slot].Failed, 0);
        ASSERT_FALSE(bench.SerialWrites().empty());
        EXPECT_EQ(bench.SerialWrites()[0], c.Request);
        EXPECT_EQ(bench.Drains(), 1) << "each check ends by draining the line";
        EXPECT_TRUE(bench.Log().empty());

        // The same check with one wrong byte.
        bench.TextChanges.clear();
        bench.serial.OnRequest = [&c](const Bytes&) {
            Bytes reply = c.Pass;
            // Byte 12 is the last one judged, and a single flipped bit must be enough: 48 becomes
            // 49, or 00 becomes 01 for CAN.
            reply[12] ^= 0x01;
            return reply;
        };
        bench.dlg.OnCommand(c.Button);
        EXPECT_EQ(bench.TextChanges, (Lines{label + "=Testing", label + "=Fail"}));
        // The window is the same as for the pass, so the earlier count must survive the failure.
        EXPECT_EQ(bench.dlg.Counts[c.Slot].Passed, 1);
        EXPECT_EQ(bench.dlg.Counts[c.Slot].Failed, 1);
        ExpectOtherCountersZero(bench.dlg, c);
        EXPECT_TRUE(bench.Log().empty()) << "a failed check writes nothing to the list";
    }
}

TEST(ProtocolChecks, BytesZeroToTwelveAreJudgedAndByteThirteenIsNot) {
    for (const CheckCase& c : Checks()) {
        for (std::size_t position = 0; position <= 13; ++position) {
            CheckBench bench;
            bench.UseRs232();
            bench.serial.OnRequest = [&c, position](const Bytes&) {
                Bytes reply = c.Pass;
                // XOR with A5 changes any byte. GM's byte 1 turns from 82 into 27, not 80, so the
                // spoilt reply is not taken for a retry.
                reply[position] ^= 0xA5;
                return reply;
            };
            bench.dlg.OnCommand(c.Button);
            const bool judged = position <= 12;
            EXPECT_EQ(bench.dlg.Counts[c.Slot].Failed, judged ? 1 : 0) << c.Name << " byte " << position;
            EXPECT_EQ(bench.dlg.Counts[c.Slot].Passed, judged ? 0 : 1) << c.Name << " byte " << position;
        }
    }
}

// No responder is set, so the interface stays silent. Every healthy reply starts with 40, so an
// empty, zeroed frame can't match any of them.
TEST(ProtocolChecks, AnAllZeroReplyFailsEveryCheck) {
    for (const CheckCase& c : Checks()) {
        CheckBench bench;
        bench.UseRs232();
        bench.dlg.OnCommand(c.Button);
        EXPECT_EQ(bench.Text(c.Label), "Fail") << c.Name;
        EXPECT_EQ(bench.dlg.Counts[c.Slot].Failed, 1) << c.Name;
    }
}

TEST(ProtocolChecks, GmRepeatsOnceOnTheRetryReply) {
    struct Case {
        const char* Name;
        std::vector<Bytes> Replies;
        std::size_t Writes;
        const char* Label;
    };
    Bytes retryWithData = GmRetry;
    // Byte 5 is the first one after 07 7F.
    retryWithData[5] = 0x01;
    Bytes wrong = GmPass;
    wrong[3] = 0x00;
    // In "retry twice" the third reply is healthy but must not be fetched: two writes and "Fail"
    // show that the check stops after one repeat.
    const Case cases[] = {
        {"retry, then the reply", {GmRetry, GmPass}, 2, "Pass"},
        {"retry with another byte 2", {Frame({0x40, 0x80, 0x00, 0x07, 0x7F}), GmPass}, 2, "Pass"},
        {"retry twice", {GmRetry, GmRetry, GmPass}, 2, "Fail"},
        {"retry, then a wrong reply", {GmRetry, wrong}, 2, "Fail"},
        {"data after 07 7F is no retry", {retryWithData, GmPass}, 1, "Fail"},
    };
    for (const Case& c : cases) {
        CheckBench bench;
        bench.UseRs232();
        std::size_t next = 0;
        // Replies are handed out one per request; at() throws if the check sends more requests
        // than the case has replies.
        bench.serial.OnRequest = [&](const Bytes&) { return c.Replies.at(next++); };
        bench.dlg.OnCommand(ui::IdGm);
        const auto writes = bench.SerialWrites();
        ASSERT_EQ(writes.size(), c.Writes) << c.Name;
        for (const Bytes& w : writes)
            EXPECT_EQ(w, Checks()[0].Request) << c.Name << ": the repeat is the same request";
        EXPECT_EQ(bench.Text(ui::IdGmResult), c.Label) << c.Name;
        // The first, retried exchange must not be counted as a failure of its own.
        EXPECT_EQ(bench.dlg.Counts[proto::CheckIndex("GM")].Passed +
                      bench.dlg.Counts[proto::CheckIndex("GM")].Failed,
                  1)
            << c.Name << ": one verdict per call";
    }
}

// For the other checks the retry frame is just a wrong reply: its byte 1 is 80, where they expect
// 84, 81 or 88.
TEST(ProtocolChecks, OnlyGmRepeats) {
    for (const CheckCase& c : Checks()) {
        if (c.Button == ui::IdGm)
            continue;
        CheckBench bench;
        bench.UseRs232();
        bench.serial.OnRequest = [](const Bytes&) { return GmRetry; };
        bench.dlg.OnCommand(c.Button);
        EXPECT_EQ(bench.SerialWrites().size(), 1u) << c.Name;
        EXPECT_EQ(bench.Text(c.Label), "Fail") << c.Name;
    }
}

TEST(ProtocolChecks, CanOnRs232TakesTheRestOfTheAnswerOnlyAfterAPass) {
    struct Case {
        const char* Name;
        Bytes First;
        int ReplyReads;
        const char* Label;
    };
    Bytes spoilt = CanPass;
    spoilt[10] = 0x01; // bytes 10 to 12 must be zero
    const Case cases[] = {{"pass", CanPass, 3, "Pass"}, {"fail", spoilt, 1, "Fail"}};
    for (const Case& c : cases) {
        CheckBench bench;
        bench.UseRs232();
        // All three frames, 42 bytes, arrive in answer to the one request. After a pass they are
        // taken in three reads of 14; after a failure the remaining 28 bytes are left to the
        // drain.
        bench.serial.OnRequest = [&c](const Bytes&) {
            Bytes all = c.First;
            all.insert(all.end(), CanRest1.begin(), CanRest1.end());
            all.insert(all.end(), CanRest2.begin(), CanRest2.end());
            return all;
        };
        bench.dlg.OnCommand(ui::IdCan);
        EXPECT_EQ(bench.Text(ui::IdCanResult), c.Label) << c.Name;
        EXPECT_EQ(bench.ReplyReads(), c.ReplyReads) << c.Name;
        EXPECT_EQ(bench.SerialWrites().size(), 1u) << c.Name << ": nothing more is sent on RS232";
        EXPECT_EQ(bench.Drains(), 1) << c.Name;
        EXPECT_TRUE(bench.serial.Pending.empty()) << c.Name << ": the drain takes whatever is left";
    }
}

TEST(ProtocolChecks, IsoOnRs232WaitsLongerForThisOneExchange) {
    // The two records differ only in the constant part of the read total, 1000 ms against 5000 ms;
    // 40 ms per byte comes on top.
    const platform::CommTimeouts normal{40, 40, 1000, 40, 40};
    const platform::CommTimeouts iso{40, 40, 5000, 40, 40};
    CheckBench bench;
    bench.UseRs232();
    bench.serial.OnRequest = HealthyRs232Reply;
    bench.dlg.OnCommand(ui::IdIso);
    EXPECT_EQ(bench.Text(ui::IdIsoResult), "Pass");

    std::vector<platform::CommTimeouts> records;
    bool sentAfterIsoRecord = false;
    for (const SerialEvent& e : bench.serial.Events) {
        if (e.kind == SerialEvent::Kind::SetTimeouts)
            records.push_back(e.timeouts);
        // Checked at the moment of writing, because the longer wait must be in force before the
        // request goes out, not merely set at some point.
        if (e.kind == SerialEvent::Kind::Write)
            sentAfterIsoRecord = !records.empty() && records.back() == iso;
    }
    EXPECT_TRUE(sentAfterIsoRecord);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), normal) << "the drain puts the normal record back";

    // A silent interface: the long total, then the reopened port's normal one.
    CheckBench silent;
    silent.UseRs232();
    const auto start = silent.clock.Now();
    silent.dlg.OnCommand(ui::IdIso);
    // Each read asks for 14 bytes, so 14 times 40 adds 560 ms: 5560 for the first read and 1560
    // for the second, 7120 ms in all. The clock is virtual, so the test itself doesn't wait.
    EXPECT_GE(silent.clock.Now() - start, std::chrono::milliseconds(5000 + 560 + 1000 + 560));
    EXPECT_EQ(silent.Text(ui::IdIsoResult), "Fail");
}

TEST(ProtocolChecks, IsoReportsARefusedTimeoutRecordAndGoesOn) {
    CheckBench bench;
    // Must be set before UseRs232, which opens the port; the open then fails and the check runs
    // without one.
    bench.serial.OpenErrors[platform::DefaultComPortPath(1)] = ENOENT;
    bench.UseRs232();
    // The failed open may have logged lines of its own, so the check's first line is looked up
    // from here.
    const std::size_t before = bench.Log().size();
    bench.dlg.OnCommand(ui::IdIso);
    ASSERT_GT(bench.Log().size(), before);
    EXPECT_EQ(bench.Log()[before], "SetCommTimeouts Failed");
    EXPECT_EQ(bench.Text(ui::IdIsoResult), "Fail");
    EXPECT_EQ(bench.dlg.Counts[proto::CheckIndex("ISO")].Failed, 1);
}

TEST(ProtocolChecks, OnUsbNoSerialPortIsTouched) {
    for (const CheckCase& c : Checks()) {
        SCOPED_TRACE(c.Name);
        CheckBench bench;
        bench.UseUsb(); // no serial port was ever opened
        // The report is widened to 16 bytes so that bytes 13 and 14 can hold junk that must not
        // affect the verdict.
        Bytes pass = c.Pass;
        pass.resize(16, 0);
        pass[13] = pass[14] = 0xEE; // never judged
        bench.QueueUsbReply(pass);
        // Queued for every check to keep the loop uniform; only CAN needs these two frames.
        bench.QueueUsbReply(CanRest1);
        bench.QueueUsbReply(CanRest2);
        bench.dlg.OnCommand(c.Button);
        EXPECT_EQ(bench.Text(c.Label), "Pass");
        EXPECT_EQ(bench.dlg.Counts[c.Slot].Passed, 1);
        EXPECT_TRUE(bench.serial.Events.empty()) << "no time-out record, no drain";
        EXPECT_TRUE(bench.Log().empty());
        ASSERT_FALSE(bench.UsbWrites().empty());
        EXPECT_EQ(bench.UsbWrites()[0], c.Request);
    }
}

// Over USB the two following frames have to be asked for, with commands F1 and F2, and this
// happens even when the first frame was wrong. On RS232 they arrive unasked and are read only
// after a pass.
TEST(ProtocolChecks, CanOnUsbFetchesTheRestAfterPassAndFail) {
    const Bytes f1 = {0xFF, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF1};
    const Bytes f2 = {0xFF, 0xF2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF2};
    Bytes spoilt = CanPass;
    // Byte 12 must be zero in a healthy first frame, so 30 there fails the check.
    spoilt[12] = 0x30;
    for (const Bytes& first : {CanPass, spoilt}) {
        CheckBench bench;
        bench.UseUsb();
        bench.QueueUsbReply(first);
        bench.QueueUsbReply(CanRest1);
        bench.QueueUsbReply(CanRest2);
        bench.dlg.OnCommand(ui::IdCan);
        const auto writes = bench.UsbWrites();
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(writes[1], f1);
        EXPECT_EQ(writes[2], f2);
        EXPECT_EQ(bench.Text(ui::IdCanResult), first == CanPass ? "Pass" : "Fail");
        // Byte 2 is 21 in the first following frame and 22 in the second, so 22 shows that both
        // were read.
        EXPECT_EQ(bench.app.Response(2), 0x22) << "the reply to F2 is left in the frame";
    }
}

TEST(ProtocolChecks, RequestsCarryTheDestinationAddressOutsideTheChecksum) {
    for (const CheckCase& c : Checks()) {
        CheckBench bench;
        bench.UseRs232();
        bench.app.DestinationAddress = 0x3C;
        bench.serial.OnRequest = HealthyRs232Reply;
        bench.dlg.OnCommand(c.Button);
        Bytes expected = c.Request;
        // Only byte 0 changes. The checksum in byte 14 stays as it was for FF, since the sum
        // starts at byte 1; GM still ends in DB.
        expected[0] = 0x3C;
        ASSERT_FALSE(bench.SerialWrites().empty());
        EXPECT_EQ(bench.SerialWrites()[0], expected) << c.Name;
    }
}

} // namespace
