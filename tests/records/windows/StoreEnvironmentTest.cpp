// The store on Windows: where it lives by default (%LOCALAPPDATA%, read as UTF-8), and names outside the ANSI
// code page all the way to SQLite's file.
#include "RecordsFixtures.h"

#include "records/Store.h"
#include "records/StoreLocation.h"
#include "records/Utf8Path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

namespace records {
namespace {

using testing::SampleRecord;
using testing::ScratchFolder;

// "Zoë Łukasiewicz" (U+00EB, U+0141): the second has no place in the western ANSI code page.
const wchar_t* const WideUser = L"Zo\u00eb \u0141ukasiewicz";
const char* const Utf8User = "Zo\xc3\xab \xc5\x81ukasiewicz";

// Sets an environment variable (nullptr: removes it) for the test's length.
class VariableForTest {
  public:
    VariableForTest(const wchar_t* name, const wchar_t* value) : Name(name) {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size > 0) {
            std::wstring old(size, L'\0');
            old.resize(GetEnvironmentVariableW(name, old.data(), size));
            Old = old;
        }
        SetEnvironmentVariableW(name, value);
    }
    ~VariableForTest() { SetEnvironmentVariableW(Name, Old ? Old->c_str() : nullptr); }
    VariableForTest(const VariableForTest&) = delete;
    VariableForTest& operator=(const VariableForTest&) = delete;

  private:
    const wchar_t* Name;
    std::optional<std::wstring> Old;
};

TEST(WindowsStoreLocation, IsInTheLocalApplicationDataFolderReadAsUtf8) {
    const std::wstring folder = std::wstring(L"C:\\Users\\") + WideUser + L"\\AppData\\Local";
    VariableForTest variable(L"LOCALAPPDATA", folder.c_str());
    const auto environment = SystemStoreEnvironment();
    EXPECT_EQ(environment.LocalAppData, std::string("C:\\Users\\") + Utf8User + "\\AppData\\Local");
    const auto choice = ChooseStorePath("", environment);
    ASSERT_TRUE(choice.Path) << choice.Problem;
    EXPECT_EQ(choice.Path->wstring(), folder + L"\\pelkan-tester\\records.sqlite3");
    // --records still wins, and is UTF-8 too.
    const auto chosen = ChooseStorePath(std::string("D:\\line\\") + Utf8User + ".sqlite3", environment);
    ASSERT_TRUE(chosen.Path);
    EXPECT_EQ(chosen.Path->wstring(), std::wstring(L"D:\\line\\") + WideUser + L".sqlite3");
}

TEST(WindowsStoreLocation, WithoutTheVariableTheKnownFolderServes) {
    VariableForTest variable(L"LOCALAPPDATA", nullptr);
    const auto environment = SystemStoreEnvironment();
    ASSERT_TRUE(environment.LocalAppData);
    const auto folder = PathFromUtf8(*environment.LocalAppData);
    EXPECT_TRUE(folder.is_absolute()) << *environment.LocalAppData;
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << *environment.LocalAppData;
    EXPECT_EQ(ChooseStorePath("", environment).Path, folder / "pelkan-tester" / "records.sqlite3");
}

// The folder is made with its missing parents, the store opens under a name SQLite gets as UTF-8, and the
// record reads back from it; a pending file beside it would carry the same name.
TEST(WindowsStore, LivesUnderAUserNameOutsideTheCodePage) {
    ScratchFolder scratch;
    const auto store = scratch.Path() / WideUser / L"pelkan-tester" / L"records.sqlite3";
    EXPECT_EQ(MakeStoreFolder(store), "");
    const auto record = SampleRecord(Utf8User);
    {
        Store written(store);
        ASSERT_EQ(written.OpenProblem(), "");
        EXPECT_EQ(written.Write(record).Status, WriteStatus::Stored);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(store));
    Store read(store);
    const auto history = read.History({});
    EXPECT_EQ(history.Problem, "");
    ASSERT_EQ(history.Runs.size(), 1U);
    EXPECT_EQ(history.Runs[0].RunId, record.RunId);
    EXPECT_EQ(history.Runs[0].UnitSerial, Utf8User);
    EXPECT_EQ(Utf8Of(read.PendingPath().parent_path().parent_path().filename()), Utf8User);
}

} // namespace
} // namespace records
