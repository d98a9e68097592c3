// A blocking call that has no time-out of its own (a name lookup), bounded by a deadline: the call runs on a
// thread of its own and the caller waits for it only until the deadline.
#pragma once

#include "base/Deadline.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace base {

namespace detail {

// A call under way, shared by its thread and the caller, who may stop waiting for it.
template <typename Result> struct PendingCall {
    std::mutex Mutex;
    std::condition_variable Finished;
    std::optional<Result> Outcome; //!< set once the call has returned, unless it was abandoned
    bool Abandoned = false;        //!< nobody waits any more: the call's thread keeps and destroys its result
};

} // namespace detail

// What `call` returns, or nothing when the deadline came first (without a limit, waits until it returns).
// A call given up on runs to its end on its thread, which then destroys its result: a Result that owns what
// the call found (a unique_ptr with the system's deleter) is freed there, and nothing waits for it. `call` is
// copied onto that thread, so whatever it refers to must outlive it. When no thread can be had, the call runs
// on the caller's thread and takes the time it takes.
template <typename Call> std::optional<std::invoke_result_t<Call&>> CallWithin(Deadline deadline, Call call) {
    using Result = std::invoke_result_t<Call&>;
    const auto pending = std::make_shared<detail::PendingCall<Result>>();
    auto run = [pending, call]() mutable {
        Result result = call();
        const std::lock_guard lock(pending->Mutex);
        if (pending->Abandoned)
            return; // the lock is released first, then the result destroyed: its owner is this thread
        pending->Outcome.emplace(std::move(result));
        pending->Finished.notify_one();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        run();
    }
    std::unique_lock lock(pending->Mutex);
    const auto returned = [&pending] { return pending->Outcome.has_value(); };
    if (const auto when = deadline.Point())
        pending->Finished.wait_until(lock, *when, returned);
    else
        pending->Finished.wait(lock, returned);
    if (!pending->Outcome) {
        pending->Abandoned = true;
        return std::nullopt;
    }
    return std::move(pending->Outcome);
}

} // namespace base
