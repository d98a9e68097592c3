// The lock that keeps a second tester off a virtual HID device: one per socket file however it is reached,
// held exactly while the device is open, and never "unlocked" when it cannot be taken.
#include "platform/posix/HidSocketTransport.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/HidFakeDevice.h"

namespace {

using testsupport::FakeHidSocketDevice;

const testsupport::Bytes Hello = testsupport::Hello(0x1808, 0x5555, testsupport::InterfaceDescriptor());

// Binds the abstract name `name` as any other program could; the descriptor, or -1 with errno.
int BindAbstract(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

platform::posix::SocketIdentity IdentityOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Two testers whose folders reach the same socket by other names are still two testers on one device.
TEST(HidSocketLock, EveryPathToOneSocketMeetsOneLock) {
    struct Case {
        const char* Name;
        int (*Make)(const char* target, const char* path);
    };
    const Case cases[] = {{"symbolic link", ::symlink}, {"hard link", ::link}};
    for (const Case& c : cases) {
        testsupport::ScratchDir first, second;
        FakeHidSocketDevice device(first / "dev0", Hello);
        ASSERT_EQ(c.Make(device.Path().c_str(), (second / "dev0").c_str()), 0) << c.Name;
        platform::posix::HidSocketTransport one(first.Path()), other(second.Path());
        ASSERT_EQ(other.Enumerate().size(), 1u) << c.Name << ": the other name leads to the device";

        auto held = one.Open(device.Path());
        ASSERT_TRUE(held.Device) << c.Name << ": " << held.Result.Error;
        const auto refused = other.Open(second / "dev0");
        EXPECT_FALSE(refused.Device) << c.Name;
        EXPECT_EQ(refused.Result.Error, EBUSY) << c.Name;
        EXPECT_TRUE(refused.LockFailed) << c.Name;

        held.Device->Close();
        EXPECT_TRUE(other.Open(second / "dev0").Device) << c.Name << ": free once the first let go";
    }
}

// The lock is the abstract name of the socket file's device and inode: held while the device is open,
// free the moment it closes, and honoured when any other program holds it.
TEST(HidSocketLock, TheLockIsTheDevicesAbstractName) {
    testsupport::ScratchDir dir;
    FakeHidSocketDevice device(dir / "dev0", Hello);
    const std::string name = platform::posix::DeviceLockName(IdentityOf(device.Path()));
    EXPECT_EQ(name.rfind("pelkan-hid-", 0), 0u) << name;
    platform::posix::HidSocketTransport transport(dir.Path());

    auto held = transport.Open(device.Path());
    ASSERT_TRUE(held.Device) << held.Result.Error;
    EXPECT_EQ(BindAbstract(name), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    held.Device.reset();

    const int other = BindAbstract(name);
    ASSERT_GE(other, 0) << std::strerror(errno);
    const auto refused = transport.Open(device.Path());
    EXPECT_FALSE(refused.Device);
    EXPECT_EQ(refused.Result.Error, EBUSY);
    ::close(other);
    EXPECT_TRUE(transport.Open(device.Path()).Device);
}

// When the lock cannot be taken for any reason but another holder (here: no descriptor left for it), the
// device is refused, never handed out unlocked.
TEST(HidSocketLock, LockThatCannotBeTakenRefusesTheDevice) {
    testsupport::ScratchDir dir;
    FakeHidSocketDevice device(dir / "dev0", Hello);
    platform::posix::HidSocketTransport transport(dir.Path());
    // The listing keeps its connection for the open, so the open itself needs one descriptor: the lock's.
    ASSERT_EQ(transport.Enumerate().size(), 1u);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto opened = transport.Open(device.Path());
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(opened.Device) << "handed out without a lock";
    EXPECT_EQ(opened.Result.Error, EMFILE);
    EXPECT_TRUE(opened.LockFailed);
}

} // namespace
