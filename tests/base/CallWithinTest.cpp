// A blocking call bounded by a deadline: the caller gets what the call returns while the deadline holds, and
// nothing once it has passed; a call given up on destroys its own result when it finally returns.
#include "base/CallWithin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the results destroyed, as the system's free would count the address lists it is handed.
struct Tally {
    std::mutex Mutex;
    std::condition_variable Changed;
    int Freed = 0;

    void Free() {
        const std::lock_guard lock(Mutex);
        ++Freed;
        Changed.notify_all();
    }
    int Count() {
        const std::lock_guard lock(Mutex);
        return Freed;
    }
    bool WaitFreed(int count) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, 10s, [&] { return Freed >= count; });
    }
};

// A result that owns something: destroying it frees it, once.
class Owned {
  public:
    Owned(std::shared_ptr<Tally> tally, int value) : tally_(std::move(tally)), value_(value) {}
    Owned(Owned&& other) noexcept : tally_(std::move(other.tally_)), value_(other.value_) {}
    Owned& operator=(Owned&&) = delete;
    ~Owned() {
        if (tally_)
            tally_->Free();
    }
    int Value() const { return value_; }

  private:
    std::shared_ptr<Tally> tally_;
    int value_;
};

// Holds the call until its time has come or the test opens it.
struct Gate {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Open = false;

    void Release() {
        const std::lock_guard lock(Mutex);
        Open = true;
        Changed.notify_all();
    }
    void Pass(std::optional<Clock::duration> after) {
        std::unique_lock lock(Mutex);
        if (after)
            Changed.wait_for(lock, *after, [this] { return Open; });
        else
            Changed.wait(lock, [this] { return Open; });
    }
};

TEST(CallWithin, TheCallersResultInTimeNothingAfterTheDeadline) {
    struct Case {
        const char* Name;
        std::optional<Clock::duration> Takes; //!< none: stalls until the test releases it
        std::optional<Clock::duration> Limit; //!< none: no deadline
        bool Answered;
        Clock::duration AtLeast;
        Clock::duration Below; //!< a loaded machine's margin; a stalled call alone would never end
    };
    const Case cases[] = {
        {"returns at once", 0ms, 5s, true, 0ms, 4s},
        {"returns in time", 100ms, 5s, true, 100ms, 4s},
        {"no deadline waits to the end", 300ms, std::nullopt, true, 300ms, 5s},
        {"stalls past the deadline", std::nullopt, 300ms, false, 300ms, 3s},
        {"deadline already passed", std::nullopt, 0ms, false, 0ms, 3s},
    };
    for (const Case& c : cases) {
        const auto tally = std::make_shared<Tally>();
        const auto gate = std::make_shared<Gate>();
        const base::Deadline deadline = c.Limit ? base::Deadline::After(*c.Limit) : base::Deadline::Never();
        const auto start = Clock::now();
        std::optional<Owned> result = base::CallWithin(deadline, [tally, gate, takes = c.Takes] {
            gate->Pass(takes);
            return Owned(tally, 42);
        });
        const auto took = Clock::now() - start;
        EXPECT_EQ(result.has_value(), c.Answered) << c.Name;
        EXPECT_GE(took, c.AtLeast) << c.Name;
        EXPECT_LT(took, c.Below) << c.Name;
        // Whichever way it ended, nothing was freed yet: an answer is the caller's, a stalled call still
        // runs.
        EXPECT_EQ(tally->Count(), 0) << c.Name;
        if (result) {
            EXPECT_EQ(result->Value(), 42) << c.Name;
            result.reset();
            EXPECT_EQ(tally->Count(), 1) << c.Name;
        } else {
            gate->Release();
            EXPECT_TRUE(tally->WaitFreed(1)) << c.Name << ": the late result was never freed";
            EXPECT_EQ(tally->Count(), 1) << c.Name;
        }
    }
}

} // namespace
