// Which port is the system console, from a fixture sysfs tree whose console/active lists the consoles and
// whose /dev nodes lead to real pseudo-terminals.
#include "platform/posix/SysfsSerialDevices.h"
#include "support/FakeSerialTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using testing_support::FakeSerialTree;

class Pty {
  public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~Pty() {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& Path() const { return path_; }

  private:
    int master_;
    std::string path_;
};

TEST(SerialConsole, APortIsTheConsoleWhenTheKernelListsItsNodeAsActive) {
    FakeSerialTree tree;
    Pty console;
    Pty other;
    ASSERT_FALSE(console.Path().empty());
    ASSERT_FALSE(other.Path().empty());
    tree.AddUart("ttyS0", 4, console.Path());
    tree.AddUart("ttyS1", 4, other.Path());
    const std::string plainFile = tree.Root() + "/plain";
    std::ofstream(plainFile) << "not a device";
    const platform::posix::SysfsSerialDeviceFinder finder{tree.SysClassTty(), tree.Dev()};

    // No console/active at all: nothing is a console.
    EXPECT_EQ(finder.ActiveConsole(console.Path()), std::nullopt);

    struct Case {
        const char* active; //!< console/active
        std::string path;
        std::optional<std::string> console;
    };
    const Case cases[] = {
        {"tty0 ttyS0", console.Path(), "ttyS0"},        // the terminal itself
        {"tty0 ttyS0", tree.Dev() + "/ttyS0", "ttyS0"}, // its node
        {"tty0 ttyS0", other.Path(), std::nullopt},
        {"ttyS1", other.Path(), "ttyS1"},
        {"tty0", console.Path(), std::nullopt}, // the console on the screen only
        {"", console.Path(), std::nullopt},
        {"tty0 ttyS0", tree.Dev() + "/ttyS7", std::nullopt}, // no such node
        {"tty0 ttyS0", plainFile, std::nullopt},
    };
    for (const Case& c : cases) {
        tree.SetActiveConsoles(c.active);
        EXPECT_EQ(finder.ActiveConsole(c.path), c.console) << "active \"" << c.active << "\", " << c.path;
    }
    // The console's entry in the class folder is no serial device.
    EXPECT_EQ(finder.Find().size(), 2u);
}

} // namespace
