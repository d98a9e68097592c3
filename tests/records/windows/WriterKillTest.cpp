// A writer killed mid-transaction, on Windows: a writer process (writer/RecordsWriter.cpp) ended by
// TerminateProcess, which gives it no chance to finish anything, as SIGKILL does.
#include "RecordsFixtures.h"

#include "records/Store.h"
#include "records/Utf8Path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace records {
namespace {

using testing::ExpectWholeRunsOfEightChecks;
using testing::QueryColumn;
using testing::SampleRecord;
using testing::ScratchFolder;

// The writer program, built beside this one.
std::filesystem::path WriterProgram() {
    std::wstring self(MAX_PATH, L'\0');
    // The call returns the length without the closing NUL, so this cuts off the unused rest of the
    // buffer.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / L"pelkan_records_writer.exe";
}

// The writer is another process, so this counts only runs it has committed.
int Runs(const std::filesystem::path& file) {
    return std::stoi(QueryColumn(file, "SELECT COUNT(*) FROM runs").at(0));
}

TEST(StoreFaults, AWriterKilledMidWriteLeavesTheStoreConsistent) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    { Store create(file); }
    for (int round = 0; round < 3; ++round) {
        const auto before = Runs(file);
        // The quotes keep paths with spaces whole, and CreateProcessW needs a buffer it may write
        // to.
        std::wstring command = L"\"" + WriterProgram().wstring() + L"\" \"" + file.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &child))
            << "cannot start " << Utf8Of(WriterProgram()) << ": error " << GetLastError();
        CloseHandle(child.hThread);
        // Let it write a while, then kill it wherever it is; a little later each round.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};
        // Starting from an empty file, the first round waits for 20 runs; later rounds wait for 27
        // and 34 more. The wait also ends if the writer exits or 60 seconds pass.
        while (std::chrono::steady_clock::now() < deadline && Runs(file) < before + 20 + 7 * round &&
               WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        // This must be asked before the kill, since afterwards the process has ended either way.
        const bool stillRunning = WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
        TerminateProcess(child.hProcess, 9);
        // TerminateProcess returns before the process is gone; waiting makes sure that it no
        // longer holds the file when the checks read it.
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(child.hProcess, &status);
        CloseHandle(child.hProcess);
        ASSERT_TRUE(stillRunning) << "the writer stopped on its own: status " << status;
        EXPECT_GE(Runs(file), before + 20 + 7 * round) << "the writer was killed before it wrote enough";

        ExpectWholeRunsOfEightChecks(file);
    }
    // After three kills the file must still open and take a record, so no lock or half-done
    // transaction may stay behind.
    Store after(file);
    EXPECT_EQ(after.Write(SampleRecord("AFTER")).Status, WriteStatus::Stored);
}

} // namespace
} // namespace records
