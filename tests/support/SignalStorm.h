// Interrupts the constructing thread with a harmless signal every `period` while it lives, installed without
// SA_RESTART, so that its blocking calls (read, write, ppoll) keep failing with EINTR the way they do in a
// program that takes signals: a terminal resize, a child's exit, a profiler.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

class SignalStorm {
  public:
    explicit SignalStorm(std::chrono::microseconds period) {
        struct sigaction action {};
        action.sa_handler = [](int) { Delivered.fetch_add(1, std::memory_order_relaxed); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: every interrupted call returns EINTR
        ::sigaction(Signal(), &action, &previous_);

        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = Signal();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        armed_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (armed_) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
            itimerspec schedule{};
            schedule.it_interval.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            schedule.it_interval.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            schedule.it_value = schedule.it_interval;
            ::timer_settime(timer_, 0, &schedule, nullptr);
        }
    }

    ~SignalStorm() {
        if (armed_)
            ::timer_delete(timer_);
        ::sigaction(Signal(), &previous_, nullptr);
    }

    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    bool Armed() const { return armed_; }
    static long Count() { return Delivered.load(std::memory_order_relaxed); }

  private:
    static int Signal() { return SIGRTMIN + 3; }

    static inline std::atomic<long> Delivered{0};
    struct sigaction previous_ {};
    timer_t timer_{};
    bool armed_ = false;
};

} // namespace testing_support
