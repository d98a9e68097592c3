/*
 * Runs the protocol search against scripted replies and compares the frames sent, the lines logged
 * and the virtual time slept. The search has twelve steps, each judged by one reply, but steps 6
 * and 11 send two set-up frames first, which makes sixteen frames in all. The shared frame table
 * gives their order, and tests that stop early compare against its beginning. Replies come from a
 * callback over RS232 and from a queue over USB, where each exchange uses up one entry.
 */
#include "checks/CheckBench.h"

#include <gtest/gtest.h>

using namespace checks_test;

namespace {

// Tells the set-up frames from the judged ones by their second byte. A frame shorter than two
// bytes makes at() throw instead of being misread.
bool IsSetUp(const Bytes& request) {
    return request.at(1) == 0xA3 || request.at(1) == 0xA7;
}

// Frames of a run that finds nothing, destination FF, in the order they must go out.
const std::vector<Bytes>& AllSixteenFrames() {
    // Ten steps send one frame and two send three: 10 + 2 * 3 = 16. The A3, A7, A0 groups are
    // steps 6 and 11. The table is static, so the returned reference stays valid and iterators
    // from separate calls belong to the same vector.
    static const std::vector<Bytes> frames = {
        WithChecksum({0xFF, 0x01, 0x05, 0x68, 0x6A, 0xFF, 0x01}),
        WithChecksum({0xFF, 0x49, 0x05, 0x68, 0x6A, 0xF1, 0x01}),
        WithChecksum({0xFF, 0x80, 0x05, 0x61, 0x6A, 0xF1, 0x01}),
        WithChecksum({0xFF, 0xA0, 0x08, 0x02, 0x01}),
        WithChecksum({0xFF, 0x87, 0x04, 0xC1, 0x33, 0xF1, 0x81}),
        WithChecksum({0xFF, 0xA3, 0xC6, 0xCB, 0x33, 0xF1}),
        WithChecksum({0xFF, 0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00}),
        WithChecksum({0xFF, 0xA0, 0x08, 0x02, 0x01}),
        WithChecksum({0xFF, 0x85, 0x04, 0xC1, 0x33, 0xF1, 0x81}),
        WithChecksum({0xFF, 0x85, 0x05, 0x68, 0x6A, 0xFF, 0x01}),
        WithChecksum({0xFF, 0x10, 0x05, 0x68, 0x6A, 0xF1, 0x01, 0x0C}),
        WithChecksum({0xFF, 0x01, 0x04, 0xC1, 0x33, 0xF1, 0x81}),
        WithChecksum({0xFF, 0xA3, 0xC6, 0xCB, 0x33, 0xF1}),
        WithChecksum({0xFF, 0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00}),
        WithChecksum({0xFF, 0xA0, 0x08, 0x02, 0x01}),
        WithChecksum({0xFF, 0xA0, 0x08, 0x02, 0x01}),
    };
    return frames;
}

TEST(AutoDetect, NothingFoundRunsAllTwelveSteps) {
    // 40 80: the interface answers, the bus does not; all zero: nothing answers at all.
    for (const Bytes& reply : {Frame({0x40, 0x80}), Bytes{}}) {
        // A new bench for each reply starts with an empty log and no time slept, so both runs can
        // be held to the same totals.
        CheckBench bench;
        bench.UseRs232();
        bench.serial.OnRequest = [&reply](const Bytes&) { return reply; };
        bench.dlg.AutoDetectProtocol();
        EXPECT_EQ(
            bench.Log(),
            (Lines{"Checking for ISO", "Checking for VPW", "Checking for PWM", "Checking for CAN with SID",
                   "Checking for KWP Fast Init", "Checking for CAN EID", "Checking for KWP 5 Baud Init",
                   "Checking for ISO 5 Baud Init", "Checking for ISO no Baud Init",
                   "Checking for KWP 5 Baud Init", "Checking for CAN EID for", "  sleeping ECU",
                   "Checking for CAN with SID for ", "  sleeping ECU", "**No Protocol Detected**"}));
        EXPECT_EQ(bench.SerialWrites(), AllSixteenFrames());
        // Two waits of 5000 ms and a 250 ms settle after each of the sixteen exchanges.
        EXPECT_EQ(bench.clock.TotalSlept(), std::chrono::milliseconds(2 * 5000 + 16 * 250));
        EXPECT_EQ(bench.Drains(), 0) << "the receive buffer is never drained";
    }
}

TEST(AutoDetect, LinesAndFramesInterleaveStepByStep) {
    CheckBench bench;
    bench.UseRs232();
    std::vector<std::string> timeline;
    // Milliseconds of virtual time since the clock's zero point; the first entry at 0 relies on a
    // bench whose clock has not moved yet.
    auto stamp = [&bench] {
        return std::to_string((bench.clock.Now() - platform::TimePoint{}) / std::chrono::milliseconds(1));
    };
    // Requests and log lines go into one vector as they happen, which is what fixes their order
    // where the time stamps are equal.
    bench.serial.OnRequest = [&](const Bytes& request) {
        char text[8];
        std::snprintf(text, sizeof text, "W%02X", request[1]);
        timeline.push_back(std::string(text) + "@" + stamp());
        return Frame({0x40, 0x80});
    };
    bench.app.DebugList.SetListener([&](const platform::ListBoxEvent& e) {
        // Each logged line also raises selection events; without this test they would be recorded
        // as extra lines.
        if (e.kind == platform::ListBoxEvent::Kind::Inserted)
            timeline.push_back("L " + e.text + "@" + stamp());
    });
    bench.dlg.AutoDetectProtocol();
    // Each exchange takes no virtual time here (the reply is at hand); only the sleeps move the clock.
    const std::vector<std::string> expected = {
        "W01@0",
        "L Checking for ISO@0",
        "W49@250",
        "L Checking for VPW@250",
        "W80@500",
        "L Checking for PWM@500",
        "WA0@750",
        "L Checking for CAN with SID@750",
        "L Checking for KWP Fast Init@1000",
        "W87@6000",
        "L Checking for CAN EID@6250",
        "WA3@6250",
        "WA7@6500",
        "WA0@6750",
        "L Checking for KWP 5 Baud Init@7000",
        "W85@12000",
        "L Checking for ISO 5 Baud Init@12250",
        "W85@12250",
        "L Checking for ISO no Baud Init@12500",
        "W10@12500",
        "L Checking for KWP 5 Baud Init@12750",
        "W01@12750",
        "L Checking for CAN EID for@13000",
        "L   sleeping ECU@13000",
        "WA3@13000",
        "WA7@13250",
        "WA0@13500",
        "WA0@13750",
        "L Checking for CAN with SID for @13750",
        "L   sleeping ECU@13750",
        "L **No Protocol Detected**@14000",
    };
    // Steps 1 to 4 and 12 send their frame before logging their line, the others log first. In
    // steps 5 and 7 the 5000 ms wait lies between line and frame: step 5 logs at 1000 and sends at
    // 6000. Step 6 shows the settle after set-up frames too, with sends at 6250, 6500 and 6750.
    EXPECT_EQ(timeline, expected);
}

TEST(AutoDetect, StopsAtTheFirstStepThatFindsSomething) {
    struct Case {
        int Step;
        Bytes Reply;
        const char* Found;
    };
    // Each reply differs from the miss 40 80 in its first two bytes, though not always in the
    // second: step 3 keeps 80 and changes the first byte to 41. The texts are compared whole, so
    // their uneven asterisks and wording count.
    const Case cases[] = {
        {1, Frame({0x40, 0x81}), "ISO Protocol Detected"},
        {2, Frame({0x40, 0x49}), "**VPW Protocol Detected**"},
        {3, Frame({0x41, 0x80}), "**PWM Protocol Detected**"},
        {4, Frame({0x40, 0x88}), "**CAN Protocol Detected**"},
        {5, Frame({0x00, 0x01}), "**KWP Fast Init Detected**"},
        {6, Frame({0x40, 0x88}), "**CAN EID Detected**"},
        {7, Frame({0x40, 0x87}), "**KWP 5 Baud Init Detected**"},
        {8, Frame({0x40, 0x81}), "**ISO 5 Baud Init Detected**"},
        {9, Frame({0x40, 0x81}), "**ISO no Init Detected**"},
        {10, Frame({0x40, 0x81}), "**KWP 5 Baud Init**"},
        {11, Frame({0x40, 0x88}), "**CAN EID Detected**"},
        {12, Frame({0x40, 0x88}), "**CAN Protocol Detected**"},
    };
    // Frames sent up to and including each step, set-up pairs included.
    const std::size_t framesThrough[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 15, 16};
    // Lines logged before each step's find line.
    const std::size_t linesThrough[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14};
    for (const Case& c : cases) {
        CheckBench bench;
        bench.UseRs232();
        int judged = 0;
        // The counter moves only for frames that are not set-up, because && skips the increment
        // for those; it therefore equals the step number. For step 6, A3 and A7 get the miss reply
        // and the A0 after them raises the counter to 6 and gets the find.
        bench.serial.OnRequest = [&](const Bytes& request) {
            if (!IsSetUp(request) && ++judged == c.Step)
                return c.Reply;
            return Frame({0x40, 0x80});
        };
        bench.dlg.AutoDetectProtocol();
        const auto writes = bench.SerialWrites();
        // Steps count from 1, so entry 0 of both tables is filler. Step 6 gives 8 frames: five
        // single ones, then its group of three.
        const std::size_t frames = framesThrough[c.Step];
        EXPECT_EQ(writes, std::vector<Bytes>(AllSixteenFrames().begin(), AllSixteenFrames().begin() + frames))
            << "step " << c.Step;
        // The extra one is the find line itself. Step 11 logs two lines of its own, so a find
        // there ends at 12 + 1 = 13. Stopping here on a mismatch also keeps back() from being
        // called on an empty log.
        ASSERT_EQ(bench.Log().size(), linesThrough[c.Step] + 1) << "step " << c.Step;
        EXPECT_EQ(bench.Log().back(), c.Found) << "step " << c.Step;
        const bool setUpSent = std::any_of(writes.begin(), writes.end(), IsSetUp);
        // Step 6 is the first to send set-up frames, so a find in steps 1 to 5 must leave none on
        // the wire.
        EXPECT_EQ(setUpSent, c.Step >= 6) << "step " << c.Step;
    }
}

TEST(AutoDetect, SetUpRepliesAreNotJudged) {
    // Acknowledgements of the set-up frames look like finds; only the CAN request's reply counts.
    CheckBench bench;
    bench.UseRs232();
    bench.serial.OnRequest = [](const Bytes& request) {
        return IsSetUp(request) ? Frame({0x40, 0xA3}) : Frame({0x40, 0x80});
    };
    bench.dlg.AutoDetectProtocol();
    EXPECT_EQ(bench.Log().back(), "**No Protocol Detected**");
    // All sixteen frames show that neither set-up group ended the run early, at step 6 or at step
    // 11.
    EXPECT_EQ(bench.SerialWrites().size(), 16u);
}

TEST(AutoDetect, ALostReplyAfterTheSetUpPairFindsNothing) {
    // Over USB a read that times out leaves the frame as it was: the set-up acknowledgement must not be
    // judged in place of the CAN reply that never came.
    CheckBench bench;
    bench.UseUsb();
    // These five misses carry the run past steps 1 to 5, so the next two replies meet the A3 and
    // A7 frames of step 6 and its A0 request is the first to go unanswered.
    for (int step = 1; step <= 5; ++step)
        bench.QueueUsbReply(Frame({0x40, 0x80}));
    bench.QueueUsbReply(Frame({0x40, 0xA3}));
    bench.QueueUsbReply(Frame({0x40, 0xA7})); // then every read times out
    bench.dlg.AutoDetectProtocol();
    const Lines& log = bench.Log();
    // The whole log is searched because steps 6 and 11 share this find text.
    EXPECT_EQ(std::count(log.begin(), log.end(), "**CAN EID Detected**"), 0);
    EXPECT_EQ(log.back(), "**No Protocol Detected**");
}

TEST(AutoDetect, BehavesTheSameOverUsb) {
    CheckBench bench;
    bench.UseUsb();
    bench.app.DestinationAddress = 0x21;
    // Set-up frames use up replies as well, so fifteen misses cover everything before the last
    // frame and the find queued next reaches step 12.
    for (int k = 0; k < 15; ++k)
        bench.QueueUsbReply(Frame({0x40, 0x80}));
    bench.QueueUsbReply(Frame({0x40, 0x88}));
    bench.dlg.AutoDetectProtocol();
    const auto writes = bench.UsbWrites();
    ASSERT_EQ(writes.size(), 16u);
    for (std::size_t k = 0; k < writes.size(); ++k) {
        Bytes expected = AllSixteenFrames()[k];
        // Only byte 0 changes. The checksum leaves the destination out of its sum, so the one
        // computed for FF still holds for 21.
        expected[0] = 0x21;
        EXPECT_EQ(writes[k], expected) << k;
    }
    EXPECT_EQ(bench.Log().back(), "**CAN Protocol Detected**");
    // Fourteen step lines and the find line; the line for nothing detected must not follow.
    EXPECT_EQ(bench.Log().size(), 15u);
}

} // namespace
