// Name resolution with a deadline on Winsock: a lookup that never returns (a dead name server) costs the
// connect's deadline and no more, in the POSIX host's words; what it finds later is freed all the same.
#include "platform/windows/WinsockTcpConnection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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
        ResolveWithin("bench7", 4001, base::Deadline::After(300ms), FakeNameService::Of(fake));
    const auto took = Clock::now() - start;
    EXPECT_EQ(resolved.Addresses, nullptr);
    EXPECT_EQ(resolved.Error, ETIMEDOUT);
    EXPECT_EQ(resolved.Reason, "cannot resolve bench7: no answer from the name service within 300 ms");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3000ms); // a loaded machine's margin; the stalled lookup alone would never end
    fake->Release();
    EXPECT_TRUE(fake->WaitFreed()) << "the abandoned lookup's address list was never freed";
    EXPECT_EQ(fake->FreedCount(), 1);
}

TEST(WinsockNameResolution, ALookupThatReturnsIsTakenAsItIs) {
    struct Case {
        const char* Name;
        int Status; //!< what the lookup answers; 0: one address
        int Error;
        const char* Reason;
    };
    const Case cases[] = {
        {"answers", 0, 0, ""},
        {"unknown", WSAHOST_NOT_FOUND, ENOENT, "cannot resolve bench7: Name or service not known"},
        {"no address", WSANO_DATA, ENOENT, "cannot resolve bench7: Name or service not known"},
        {"try again", WSATRY_AGAIN, ENOENT, "cannot resolve bench7: Temporary failure in name resolution"},
        {"failed", WSANO_RECOVERY, ENOENT,
         "cannot resolve bench7: Non-recoverable failure in name resolution"},
    };
    for (const Case& c : cases) {
        const auto fake = std::make_shared<FakeNameService>();
        fake->Status = c.Status;
        platform::windows::NameResolution resolved =
            ResolveWithin("bench7", 4001, base::Deadline::After(5s), FakeNameService::Of(fake));
        EXPECT_EQ(resolved.Error, c.Error) << c.Name;
        EXPECT_EQ(resolved.Reason, c.Reason) << c.Name;
        ASSERT_EQ(resolved.Addresses != nullptr, c.Status == 0) << c.Name;
        if (resolved.Addresses) {
            // The hints a TCP connection asks with, and the list is the caller's until it lets it go.
            EXPECT_EQ(resolved.Addresses->ai_socktype, SOCK_STREAM) << c.Name;
            EXPECT_EQ(resolved.Addresses->ai_protocol, IPPROTO_TCP) << c.Name;
            EXPECT_EQ(fake->FreedCount(), 0) << c.Name;
            resolved.Addresses.reset();
            EXPECT_EQ(fake->FreedCount(), 1) << c.Name;
        }
    }
}

} // namespace
