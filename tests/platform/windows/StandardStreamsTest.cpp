// A standard stream that a parent left closed is the null device once the program has started, on both
// layers that can lack it: the system's standard handle and the C runtime's descriptor.
#include "platform/StandardStreams.h"
#include "platform/windows/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

// Takes standard output away for the life of the object (as a parent that closed it would), then puts the
// test's own back, so the test runner can still report.
class StandardOutputTakenAway {
  public:
    StandardOutputTakenAway() : savedFd_(::_dup(1)), savedHandle_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        std::fflush(stdout);
        ::_close(1);
        ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    }
    ~StandardOutputTakenAway() {
        ::_dup2(savedFd_, 1);
        ::_close(savedFd_);
        ::SetStdHandle(STD_OUTPUT_HANDLE, savedHandle_);
    }
    StandardOutputTakenAway(const StandardOutputTakenAway&) = delete;
    StandardOutputTakenAway& operator=(const StandardOutputTakenAway&) = delete;

  private:
    int savedFd_;
    HANDLE savedHandle_;
};

int OpenFile(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

TEST(WindowsStandardStreams, AClosedOutputIsFilledSoNoFileTakesItsPlace) {
    testsupport::TempFolder folder;
    int withoutFix = -1, withFix = -1;
    bool filled = false;
    HANDLE handle = nullptr;
    {
        StandardOutputTakenAway away;
        // Shows the hazard on this runtime: a file opened now would be descriptor 1, where printf writes.
        withoutFix = OpenFile(folder.Path() + "\\before.txt");
        ::_close(withoutFix);
        filled = platform::OpenMissingStandardStreams();
        withFix = OpenFile(folder.Path() + "\\after.txt");
        ::_close(withFix);
        handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
        // Left open by the object's destructor: it restores the test's own output over it.
    }
    EXPECT_TRUE(filled);
    EXPECT_EQ(withoutFix, 1) << "the C runtime no longer hands out a closed standard descriptor";
    EXPECT_NE(withFix, 1);
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
}

TEST(WindowsStandardStreams, OpenStreamsAreLeftAsTheyAre) {
    const HANDLE before = ::GetStdHandle(STD_ERROR_HANDLE);
    const intptr_t fdHandle = ::_get_osfhandle(2);
    EXPECT_TRUE(platform::OpenMissingStandardStreams());
    EXPECT_EQ(::GetStdHandle(STD_ERROR_HANDLE), before);
    EXPECT_EQ(::_get_osfhandle(2), fdHandle);
}

} // namespace
