// Name resolution with a deadline: a lookup that never returns (a dead name server) costs the connect's
// deadline and no more, and says so; a lookup that returns is taken as it is.
#include "platform/posix/PosixTcpConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::posix::ResolveWithin;
using Clock = std::chrono::steady_clock;

// A lookup that stalls until released, then answers 127.0.0.1 the system's way; the test waits for it to
// return, so what it found is freed (by the thread, nobody waiting any more) before the test ends.
struct StalledLookup {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Released = false;
    bool Returned = false;

    platform::posix::NameLookup Function() {
        return
            [this](const std::string&, const std::string& service, const addrinfo& hints, addrinfo** found) {
                std::unique_lock lock(Mutex);
                Changed.wait(lock, [this] { return Released; });
                const int status = ::getaddrinfo("127.0.0.1", service.c_str(), &hints, found);
                Returned = true;
                Changed.notify_all();
                return status;
            };
    }
    void ReleaseAndWait() {
        std::unique_lock lock(Mutex);
        Released = true;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Returned; });
    }
};

TEST(NameResolution, AStalledLookupEndsAtTheDeadlineWithAReason) {
    StalledLookup stalled;
    const auto start = Clock::now();
    const platform::posix::NameResolution resolved =
        ResolveWithin("bench7", 4001, base::Deadline::After(300ms), stalled.Function());
    const auto took = Clock::now() - start;
    EXPECT_EQ(resolved.Addresses, nullptr);
    EXPECT_EQ(resolved.Error, ETIMEDOUT);
    EXPECT_EQ(resolved.Reason, "cannot resolve bench7: no answer from the name service within 300 ms");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3000ms); // a loaded machine's margin; the stalled lookup alone would never end
    stalled.ReleaseAndWait();
}

TEST(NameResolution, ALookupThatReturnsIsTakenAsItIs) {
    struct Case {
        const char* Name;
        int Status; //!< what the lookup returns; 0: 127.0.0.1
        int Error;
        const char* Reason;
    };
    const Case cases[] = {
        {"answers", 0, 0, ""},
        {"unknown", EAI_NONAME, ENOENT, "cannot resolve bench7: Name or service not known"},
        {"system", EAI_SYSTEM, EMFILE, "cannot resolve bench7: Too many open files"},
    };
    for (const Case& c : cases) {
        const auto lookup = [&c](const std::string&, const std::string& service, const addrinfo& hints,
                                 addrinfo** found) {
            if (c.Status == 0)
                return ::getaddrinfo("127.0.0.1", service.c_str(), &hints, found);
            errno = c.Error;
            return c.Status;
        };
        const platform::posix::NameResolution resolved =
            ResolveWithin("bench7", 4001, base::Deadline::After(5s), lookup);
        EXPECT_EQ(resolved.Error, c.Error) << c.Name;
        EXPECT_EQ(resolved.Reason, c.Reason) << c.Name;
        ASSERT_EQ(resolved.Addresses != nullptr, c.Status == 0) << c.Name;
        if (resolved.Addresses) {
            EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(resolved.Addresses->ai_addr)->sin_port,
                      htons(4001));
        }
    }
}

} // namespace
