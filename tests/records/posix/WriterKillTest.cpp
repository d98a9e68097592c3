// A writer killed mid-transaction, on POSIX: a forked child writes until SIGKILL.
#include "RecordsFixtures.h"

#include "records/Store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace records {
namespace {

using testing::QueryColumn;
using testing::SampleRecord;
using testing::ScratchFolder;

// A writer killed at any moment leaves a consistent file: every run with all of its checks, or not there.
TEST(StoreFaults, AWriterKilledMidWriteLeavesTheStoreConsistent) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    { Store create(file); }
    auto record = SampleRecord();
    record.Checks.resize(8, record.Checks[1]);
    for (int round = 0; round < 3; ++round) {
        const auto before = std::stoi(QueryColumn(file, "SELECT COUNT(*) FROM runs").at(0));
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            Store store(file);
            for (;;) {
                record.RunId = NewRunId();
                if (store.Write(record).Status != WriteStatus::Stored) {
                    _exit(3);
                }
            }
        }
        // Let it write a while, then kill it wherever it is; a little later each round.
        for (int waited = 0; waited < 3000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
            if (std::stoi(QueryColumn(file, "SELECT COUNT(*) FROM runs").at(0)) >= before + 20 + 7 * round) {
                break;
            }
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: status " << status;

        EXPECT_EQ(QueryColumn(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(QueryColumn(file, "SELECT COUNT(*) FROM runs r "
                                    "WHERE (SELECT COUNT(*) FROM checks c WHERE c.run_id = r.id) <> 8"),
                  std::vector<std::string>{"0"});
        EXPECT_EQ(QueryColumn(file, "SELECT COUNT(*) FROM checks WHERE run_id NOT IN (SELECT id FROM runs)"),
                  std::vector<std::string>{"0"});
    }
    Store after(file);
    EXPECT_EQ(after.Write(SampleRecord("AFTER")).Status, WriteStatus::Stored);
}

} // namespace
} // namespace records
