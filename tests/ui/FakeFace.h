// A face for the controller's tests: records what it is told to show; its thread is the test's, its timers fire
// when a test says so, its clock moves when a test moves it.
#pragma once

#include "ui/FaceController.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

using ui::FaceTimer;

class FakeFace final : public ui::Face {
  public:
    void Post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    void StartTimer(FaceTimer timer, std::chrono::milliseconds interval) override {
        timers[timer] = interval;
    }
    void StopTimer(FaceTimer timer) override { timers.erase(timer); }
    std::chrono::steady_clock::time_point Now() override { return now; }
    void BlockInput(bool blocked) override { calls.push_back(blocked ? "block" : "unblock"); }
    void Grey(bool greyed) override { calls.push_back(greyed ? "grey" : "ungrey"); }
    void ShowStop(bool shown, bool enabled) override {
        stopShown = shown;
        stopEnabled = enabled;
    }
    void ShowStatus(const std::string& text) override { status = text; }
    void FlushEvents() override { calls.push_back("flush"); }
    void CloseNow() override { calls.push_back("close"); }

    // Runs what was posted until done() holds; false when it did not within a generous while.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                work.swap(posted_);
            }
            for (auto& item : work)
                item();
            if (work.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        return true;
    }

    std::map<FaceTimer, std::chrono::milliseconds> timers;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> calls;
    bool stopShown = false;
    bool stopEnabled = false;
    std::string status;

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
};

} // namespace uitest
