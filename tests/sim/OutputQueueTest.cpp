/*
 * Replies go into an OutputQueue through Schedule and come out as timed bursts through TakeDue,
 * with the test supplying every time point, so nothing here waits on a real clock. A burst is a
 * run of bytes that arrives together, and gaps, pacing and delays decide where one ends and when
 * the next is due. The queue carries its schedule from one call to the next, which keeps replies
 * in order.
 */
#include "sim/OutputQueue.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace std::chrono_literals;

namespace {

// Each byte holds its own index, so a burst shows which part of the frame it carries.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t k = 0; k < n; ++k)
        bytes[k] = static_cast<std::uint8_t>(k);
    return bytes;
}

std::vector<Burst> TakeAll(OutputQueue& queue) {
    // The latest possible time makes everything queued due at once.
    return queue.TakeDue(Clock::time_point::max());
}

TEST(OutputQueue, GapSplitsTheFrameAfterKBytes) {
    const Clock::time_point start{};
    for (auto gap : {30ms, 39ms, 41ms, 100ms}) {
        OutputQueue queue;
        ReplyAction action{Counting(14), 0ms, 7, gap};
        // A byte time of zero takes the line rate out, leaving the gap as the only distance
        // between the bursts.
        queue.Schedule(std::span(&action, 1), start, 0us);
        const std::vector<Burst> bursts = TakeAll(queue);
        ASSERT_EQ(bursts.size(), 2u);
        EXPECT_EQ(bursts[0].bytes, std::vector<std::uint8_t>(Counting(7)));
        EXPECT_EQ(bursts[1].bytes.size(), 7u);
        // The value 7 is the eighth byte, so the split neither lost nor repeated one.
        EXPECT_EQ(bursts[1].bytes.front(), 7);
        EXPECT_EQ(bursts[1].at - bursts[0].at, gap);
    }
}

TEST(OutputQueue, PacedBytesFollowTheLineRate) {
    OutputQueue queue;
    ReplyAction action{Counting(14), 5ms};
    action.paced = true;
    // Ten bits go over the line for each byte, counting start and stop bit. The integer division
    // gives 1041 microseconds, so with the 5 ms delay the first byte is due at 6041.
    const auto byteTime = std::chrono::microseconds(10'000'000 / 9600);
    queue.Schedule(std::span(&action, 1), Clock::time_point{}, byteTime);
    const std::vector<Burst> bursts = TakeAll(queue);
    ASSERT_EQ(bursts.size(), 14u);
    EXPECT_EQ(bursts[0].at, Clock::time_point{} + 5ms + byteTime); // a byte arrives once its stop bit is sent
    for (std::size_t k = 1; k < bursts.size(); ++k)
        EXPECT_EQ(bursts[k].at - bursts[k - 1].at, byteTime);
}

TEST(OutputQueue, ALaterReplyNeverOvertakesALateOne) {
    OutputQueue queue;
    const Clock::time_point start{};
    ReplyAction late{{0x40, 0x82}, 1700ms};
    ReplyAction prompt{{0x40, 0x84}, 0ms};
    queue.Schedule(std::span(&late, 1), start, 0us);
    // On its own this reply would be due at 100 ms. It has to wait for the one queued before it,
    // so both become due at 1700 ms.
    queue.Schedule(std::span(&prompt, 1), start + 100ms, 0us);

    EXPECT_TRUE(queue.TakeDue(start + 1699ms).empty());
    // A burst is due at its exact time, not only after it.
    const std::vector<Burst> bursts = queue.TakeDue(start + 1700ms);
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0].bytes[1], 0x82);
    EXPECT_EQ(bursts[1].bytes[1], 0x84);
    EXPECT_TRUE(queue.Empty());
}

TEST(OutputQueue, DelaysChainFromTheEndOfThePreviousAction) {
    OutputQueue queue;
    ReplyAction actions[] = {{{1}, 0ms}, {{2}, 50ms}, {{3}, 50ms}};
    queue.Schedule(actions, Clock::time_point{}, 0us);
    const std::vector<Burst> bursts = TakeAll(queue);
    ASSERT_EQ(bursts.size(), 3u);
    // The three start at 0, 50 and 100 ms. Delays counted from the common start would put the last
    // one at 50.
    EXPECT_EQ(bursts[2].at - bursts[0].at, 100ms);
}

} // namespace
