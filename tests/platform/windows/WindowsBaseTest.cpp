#include "base/windows/Wait.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Win32 waits take whole milliseconds: the time left is rounded up, so a wait never ends before its deadline.
TEST(WindowsWait, TimeLeftIsRoundedUpToWholeMilliseconds) {
    const auto now = base::MonotonicClock::now();
    const struct {
        base::Deadline deadline;
        DWORD expected;
    } cases[] = {
        {base::Deadline::Never(), INFINITE},
        {base::Deadline::At(now - 5ms), 0},
        {base::Deadline::At(now + 1500us), 2},
        {base::Deadline::At(now + 6000ms), 6000},
    };
    for (const auto& c : cases) {
        // The clock moves on between taking `now` and the call, by less than a millisecond.
        const DWORD got = base::windows::WaitMilliseconds(c.deadline);
        if (c.expected == INFINITE || c.expected == 0)
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_TRUE(got == c.expected || got == c.expected - 1) << got;
    }
}

TEST(WindowsWait, WaitEndsWhenSignalledOrWhenTheDeadlinePasses) {
    HANDLE set = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE unset = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE both[] = {unset, set};
    EXPECT_EQ(base::windows::WaitForAny(both, base::Deadline::After(1s)), base::IoResult::Done(1));
    const auto start = base::MonotonicClock::now();
    EXPECT_EQ(base::windows::WaitFor(unset, base::Deadline::After(50ms)), base::IoResult::TimedOut());
    EXPECT_GE(base::MonotonicClock::now() - start, 50ms);
    ::CloseHandle(set);
    ::CloseHandle(unset);
}

} // namespace
