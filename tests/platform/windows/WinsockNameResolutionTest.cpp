// Name resolution with a deadline on Winsock: a lookup that never returns (a dead name server) costs the
// connect's deadline and no more, in the POSIX host's words; what it finds later is freed all the same.
#include "platform/windows/WinsockTcpConnection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using namespace std::chrono_literals;
using platform::windows::ResolveWithin;
using Clock = std::chrono::steady_clock;

// A name service that answers `Status` (with one address when 0), stalling first until released when told
// to, and counts the address lists handed back to it. Shared with the lookup's thread, which may outlive the
// call that started it.
struct FakeNameService {
    int Status = 0;
    bool Stalls = false;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Released = false;
    int Found = 0;
    int Freed = 0;

    static platform::windows::NameService Of(const std::shared_ptr<FakeNameService>& fake) {
        return {[fake](const std::string&, const std::string&, const addrinfo& hints, addrinfo** found) {
                    std::unique_lock lock(fake->Mutex);
                    if (fake->Stalls)
                        fake->Changed.wait(lock, [&] { return fake->Released; });
                    if (fake->Status != 0)
                        return fake->Status;
                    *found = new addrinfo(hints);
                    ++fake->Found;
                    return 0;
                },
                [fake](addrinfo* list) {
                    const std::lock_guard lock(fake->Mutex);
                    delete list;
                    ++fake->Freed;
                    fake->Changed.notify_all();
                }};
    }
    void Release() {
        const std::lock_guard lock(Mutex);
        Released = true;
        Changed.notify_all();
    }
    bool WaitFreed() {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, 10s, [this] { return Freed == Found && Found > 0; });
    }
    int FreedCount() {
        const std::lock_guard lock(Mutex);
        return Freed;
    }
};

TEST(WinsockNameResolution, AStalledLookupEndsAtTheDeadlineAndItsLateAnswerIsFreed) {
    const auto fake = std::make_shared<FakeNameService>();
    fake->Stalls = true;
    const auto start = Clock::now();
    const platform::windows::NameResolution resolved =
        ResolveWithin("bench7", 4001, base::Deadline::After(250ms), FakeNameService::Of(fake));
    const auto took = Clock::now() - start;
    EXPECT_EQ(resolved.Reason, "cannot resolve bench7: no answer from the name service within 250 ms");
    EXPECT_EQ(resolved.Error, ETIMEDOUT);
    EXPECT_EQ(resolved.Addresses, nullptr);
    // At the deadline, with a loaded machine's margin: the stalled lookup alone would never end.
    EXPECT_TRUE(took >= 250ms && took < 3000ms) << std::chrono::duration<double>(took).count() << " s";
    // Given up on while it still runs; when it answers after all, its thread frees what it found.
    EXPECT_EQ(fake->FreedCount(), 0);
    fake->Release();
    EXPECT_TRUE(fake->WaitFreed()) << "the abandoned lookup's address list was never freed";
    EXPECT_EQ(fake->FreedCount(), 1);
}

TEST(WinsockNameResolution, AnAnswerIsTheCallersUntilItLetsItGo) {
    const auto fake = std::make_shared<FakeNameService>();
    platform::windows::NameResolution resolved =
        ResolveWithin("bench7", 4001, base::Deadline::After(5s), FakeNameService::Of(fake));
    ASSERT_NE(resolved.Addresses, nullptr);
    EXPECT_EQ(resolved.Error, 0);
    EXPECT_EQ(resolved.Reason, "");
    // The hints a TCP connection asks with.
    EXPECT_EQ(resolved.Addresses->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(resolved.Addresses->ai_protocol, IPPROTO_TCP);
    EXPECT_EQ(fake->FreedCount(), 0);
    resolved.Addresses.reset();
    EXPECT_EQ(fake->FreedCount(), 1);
}

TEST(WinsockNameResolution, ANameThatDoesNotResolveIsSaidInThePosixHostsWords) {
    const std::pair<int, const char*> answers[] = {
        {WSAHOST_NOT_FOUND, "cannot resolve bench7: Name or service not known"},
        {WSANO_DATA, "cannot resolve bench7: Name or service not known"},
        {WSATRY_AGAIN, "cannot resolve bench7: Temporary failure in name resolution"},
        {WSANO_RECOVERY, "cannot resolve bench7: Non-recoverable failure in name resolution"},
    };
    for (const auto& [status, reason] : answers) {
        const auto fake = std::make_shared<FakeNameService>();
        fake->Status = status;
        const platform::windows::NameResolution resolved =
            ResolveWithin("bench7", 4001, base::Deadline::After(5s), FakeNameService::Of(fake));
        EXPECT_EQ(resolved.Addresses, nullptr) << status;
        EXPECT_EQ(resolved.Error, ENOENT) << status;
        EXPECT_EQ(resolved.Reason, reason) << status;
    }
}

} // namespace
