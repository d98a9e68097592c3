// The outbox against a real PostgreSQL server: a throw-away cluster on a loopback port, with a role that owns
// the line's database and one that may only insert and select. One cluster for the whole program; each test
// has a database of its own.
#include "PgCluster.h"
#include "RecordsFixtures.h"

#include "cli/PushCommand.h"
#include "records/Store.h"
#include "records/server/Outbox.h"
#include "records/server/Server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace records {
namespace {

using namespace std::chrono_literals;
using testing::PgCluster;
using testing::QueryColumn;
using testing::SampleRecord;
using testing::ScratchFolder;
using testing::Sql;

constexpr const char* BenchPassword = "b3nch-Pw";
constexpr const char* WriterPassword = "wr1ter-Pw";

PgCluster* Cluster = nullptr;

// The bench role owns the line's databases; the writer role is given only what the docs say.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(
    new testing::ClusterEnvironment(Cluster, [](const PgCluster& cluster) {
        Sql(cluster.AdminConnInfo(), std::string("CREATE ROLE bench LOGIN PASSWORD '") + BenchPassword +
                                         "'; CREATE ROLE line_writer LOGIN PASSWORD '" + WriterPassword +
                                         "'");
    }));

class Server : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Cluster->Unavailable().empty()) {
            GTEST_SKIP() << Cluster->Unavailable();
        }
        Database = Cluster->NewDatabase("line", "bench");
    }

    std::string Bench() const {
        return Cluster->ConnInfo("user=bench password=" + std::string(BenchPassword) + " dbname=" + Database);
    }
    std::string Writer() const {
        return Cluster->ConnInfo("user=line_writer password=" + std::string(WriterPassword) +
                                 " dbname=" + Database);
    }
    std::vector<std::string> OnServer(const std::string& sql) const {
        return Sql(Cluster->AdminConnInfo(Database), sql);
    }
    long long ServerRuns() const {
        std::string error;
        const auto rows = Sql(Cluster->AdminConnInfo(Database), "SELECT count(*) FROM runs", &error);
        return rows.empty() ? 0 : std::stoll(rows[0]);
    }

    std::string Database;
};

// `count` records a second apart from `first` on, each with its own serial, written to `store`.
std::vector<std::string> WriteRuns(Store& store, int count, const std::string& prefix) {
    std::vector<std::string> ids;
    auto start = testing::Utc("2026-03-02T07:00:00.000Z");
    for (int i = 0; i < count; ++i) {
        auto record = SampleRecord(prefix + std::to_string(i));
        record.Start.Utc = start + std::chrono::seconds{i};
        record.End.Utc = record.Start.Utc + 2s;
        ids.push_back(record.RunId);
        EXPECT_EQ(store.Write(record).Status, WriteStatus::Stored);
    }
    return ids;
}

// As if every answer of the server had been lost: the bench believes nothing was shared.
void ForgetShared(const Store& store) {
    QueryColumn(store.Path(), "UPDATE runs SET shared_utc = NULL");
}

TEST_F(Server, PushesEachRunWithItsChecksOnceHoweverOftenItIsPushed) {
    ScratchFolder folder;
    Store store(folder / "records.sqlite3");
    auto rs232 = SampleRecord("PK-1");
    auto usb = SampleRecord("PK-2");
    usb.Link = {LinkKind::Usb, 0, "/dev/hidraw0", 0};
    usb.Interface.reset();
    usb.Result = Outcome::Pass;
    usb.FirstFailingCheck.clear();
    usb.Checks.clear();
    usb.Start.Utc += 10s;
    usb.End.Utc += 10s;
    ASSERT_EQ(store.Write(rs232).Status, WriteStatus::Stored);
    ASSERT_EQ(store.Write(usb).Status, WriteStatus::Stored);
    EXPECT_EQ(store.WaitingCount(), 2);

    const auto first = PushWaiting(store, Bench());
    EXPECT_EQ(first.Problem, "");
    EXPECT_TRUE(first.Reached);
    EXPECT_EQ(first.Pushed, 2);
    EXPECT_EQ(first.Waiting, 0);
    EXPECT_EQ(store.WaitingCount(), 0);

    EXPECT_EQ(
        OnServer(
            "SELECT concat_ws('|', run_uuid, unit_serial, station, link_kind, "
            "coalesce(com_number::text, 'NULL'), coalesce(baud::text, 'NULL'), started_utc, started_local, "
            "outcome, first_failing_check, coalesce(interface_usb_serial, 'NULL'), "
            "coalesce(interface_destination::text, 'NULL'), serial_mismatch) FROM runs ORDER BY id"),
        (std::vector<std::string>{
            rs232.RunId + "|PK-1|bench-3|rs232|3|19200|2026-03-02T07:00:00.250Z|"
                          "2026-03-02T08:00:00.250+01:00|fail|CAN|USB-77|241|f",
            usb.RunId +
                "|PK-2|bench-3|usb|NULL|NULL|2026-03-02T07:00:10.250Z|2026-03-02T08:00:10.250+01:00|pass||"
                "NULL|NULL|f",
        }));
    EXPECT_EQ(
        OnServer("SELECT concat_ws('|', c.position, c.name, c.test_all_run, c.verdict, c.reason, "
                 "encode(c.request, 'hex'), encode(c.reply, 'hex'), c.duration_ms, c.retries) "
                 "FROM checks c JOIN runs r ON r.id = c.run_id ORDER BY c.position"),
        (std::vector<std::string>{"1|GM|1|pass||ff0205|0502ff|120|0", "2|CAN|1|fail|no reply|ff03||1000|2"}));

    // Nothing waits: a push sends nothing. Every answer lost: the runs go again and the server keeps one
    // each.
    EXPECT_EQ(PushWaiting(store, Bench()).Pushed, 0);
    ForgetShared(store);
    const auto again = PushWaiting(store, Bench());
    EXPECT_EQ(again.Problem, "");
    EXPECT_EQ(again.Pushed, 0);
    EXPECT_EQ(again.Present, 2);
    EXPECT_EQ(ServerRuns(), 2);
    EXPECT_EQ(OnServer("SELECT count(*) FROM checks"), std::vector<std::string>{"2"});
}

// Several runs go in one statement: the server's answer says which of them it added, wherever they stand in
// the statement and across statements.
TEST_F(Server, RunsTheServerHasAreToldApartFromTheOnesItAddsInEachStatement) {
    ScratchFolder folder;
    Store store(folder / "records.sqlite3");
    const auto ids = WriteRuns(store, 70, "M-");
    ASSERT_EQ(PushWaiting(store, Bench()).Pushed, 70);
    // The server lost three runs (the first, one in the middle of a statement, the last); the bench
    // believes it lost every answer.
    OnServer("DELETE FROM runs WHERE run_uuid IN ('" + ids[0] + "', '" + ids[40] + "', '" + ids[69] + "')");
    ForgetShared(store);

    const auto again = PushWaiting(store, Bench());
    EXPECT_EQ(again.Problem, "");
    EXPECT_EQ(again.Pushed, 3);
    EXPECT_EQ(again.Present, 67);
    EXPECT_EQ(again.Waiting, 0);
    EXPECT_EQ(OnServer("SELECT run_uuid FROM runs ORDER BY id DESC LIMIT 3"),
              (std::vector<std::string>{ids[69], ids[40], ids[0]}));
    EXPECT_EQ(OnServer("SELECT count(*) FROM checks"), std::vector<std::string>{"140"});
}

// The runs travel as JSON text: quotes, backslashes, control characters and non-ASCII text arrive as the
// bench wrote them, in the run's columns and its checks alike.
TEST_F(Server, AwkwardTextArrivesAsWritten) {
    ScratchFolder folder;
    Store store(folder / "records.sqlite3");
    auto record = SampleRecord(R"(SN "7" \ 8)");
    record.Operator = "Zoë\tŁukasz";
    record.Station = "line\n2";
    record.FirstFailingCheck = R"(C"A\N)";
    record.Checks[1].Name = record.FirstFailingCheck;
    record.Checks[1].Reason = "no \x01 reply \"\\\"";
    ASSERT_EQ(store.Write(record).Status, WriteStatus::Stored);

    const auto pushed = PushWaiting(store, Bench());
    EXPECT_EQ(pushed.Problem, "");
    EXPECT_EQ(pushed.Pushed, 1);
    EXPECT_EQ(
        OnServer("SELECT concat_ws('|', encode(convert_to(unit_serial, 'UTF8'), 'hex'), "
                 "encode(convert_to(operator, 'UTF8'), 'hex'), encode(convert_to(station, 'UTF8'), 'hex'), "
                 "encode(convert_to(first_failing_check, 'UTF8'), 'hex')) FROM runs"),
        std::vector<std::string>{// SN "7" \ 8 | Zoë<tab>Łukasz | line<newline>2 | C"A\N
                                 "534e20223722205c2038|5a6fc3ab09c581756b61737a|6c696e650a32|4322415c4e"});
    EXPECT_EQ(OnServer("SELECT concat_ws('|', name, encode(convert_to(reason, 'UTF8'), 'hex')) FROM checks "
                       "ORDER BY position"),
              (std::vector<std::string>{"GM|", R"(C"A\N|6e6f2001207265706c7920225c22)"}));
}

TEST_F(Server, TwoBenchesPushingAThousandRunsEachAtOnceLandEveryRunOnce) {
    ScratchFolder folder;
    Store benchA(folder / "a.sqlite3");
    Store benchB(folder / "b.sqlite3");
    WriteRuns(benchA, 1000, "A-");
    WriteRuns(benchB, 1000, "B-");
    // The server has no tables yet: both benches make them at once, too. Each pusher has a store of its own.
    auto pushA = std::async(std::launch::async, [&] {
        Store store(benchA.Path());
        return PushWaiting(store, Bench());
    });
    auto pushB = std::async(std::launch::async, [&] {
        Store store(benchB.Path());
        return PushWaiting(store, Bench());
    });
    for (auto* push : {&pushA, &pushB}) {
        const auto report = push->get();
        EXPECT_EQ(report.Problem, "");
        EXPECT_EQ(report.Pushed, 1000);
        EXPECT_EQ(report.Waiting, 0);
    }
    EXPECT_EQ(OnServer("SELECT count(*) || ' ' || count(DISTINCT run_uuid) FROM runs"),
              std::vector<std::string>{"2000 2000"});
    EXPECT_EQ(OnServer("SELECT count(*) FROM checks"), std::vector<std::string>{"4000"});

    // The same bench pushed twice at once after losing every answer: still each run once.
    ForgetShared(benchA);
    auto again1 = std::async(std::launch::async, [&] {
        Store store(benchA.Path());
        return PushWaiting(store, Bench());
    });
    Store store(benchA.Path());
    const auto again2 = PushWaiting(store, Bench());
    const auto again1Report = again1.get();
    EXPECT_EQ(again1Report.Problem, "");
    EXPECT_EQ(again2.Problem, "");
    EXPECT_EQ(again1Report.Pushed + again2.Pushed, 0);
    EXPECT_EQ(OnServer("SELECT count(*) || ' ' || count(DISTINCT run_uuid) FROM runs"),
              std::vector<std::string>{"2000 2000"});
}

TEST_F(Server, AServerStoppedInTheMiddleOfAPushGetsEveryRunOnceInOrderWhenBack) {
    ScratchFolder folder;
    Store bench(folder / "records.sqlite3");
    const auto ids = WriteRuns(bench, 600, "S-");
    // The schema first, so the count below can be read while the push runs; and a server that takes 5 ms
    // a run, so the push lasts long enough (3 s) to be cut in the middle.
    ASSERT_EQ(ServerConnection(Bench()).EnsureSchema().Problem, "");
    OnServer("CREATE FUNCTION slow_down() RETURNS trigger LANGUAGE plpgsql AS "
             "$$ BEGIN PERFORM pg_sleep(0.005); RETURN NEW; END $$; "
             "CREATE TRIGGER slow BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION slow_down()");
    auto push = std::async(std::launch::async, [&] {
        Store store(bench.Path());
        return PushWaiting(store, Bench());
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ServerRuns() < 50 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(Cluster->StopNow());
    const auto cut = push.get();
    EXPECT_NE(cut.Problem, "");
    EXPECT_GT(cut.Waiting, 0) << "the push ended before the server stopped: nothing was cut";
    EXPECT_EQ(bench.WaitingCount(), cut.Waiting);

    // While it is down, nothing is lost and the reason is plain.
    const auto down = PushWaiting(bench, Bench());
    EXPECT_EQ(down.Waiting, cut.Waiting);
    EXPECT_NE(down.Problem.find("cannot reach the records server"), std::string::npos) << down.Problem;

    ASSERT_TRUE(Cluster->Start());
    OnServer("DROP TRIGGER slow ON runs");
    const auto back = PushWaiting(bench, Bench());
    EXPECT_EQ(back.Problem, "");
    EXPECT_EQ(back.Waiting, 0);
    EXPECT_EQ(OnServer("SELECT run_uuid FROM runs ORDER BY id"), ids)
        << "every run once, in the order they ran";
}

TEST_F(Server, AWrongPasswordIsSaidPlainlyLosesNothingAndIsNeverShown) {
    ScratchFolder folder;
    Store bench(folder / "records.sqlite3");
    WriteRuns(bench, 3, "P-");
    const std::string wrong = "n0t-The-Pw";
    for (const auto& conninfo :
         {Cluster->ConnInfo("user=bench password=" + wrong + " dbname=" + Database),
          "postgresql://bench:" + wrong + "@127.0.0.1:" + std::to_string(Cluster->Port()) + "/" + Database}) {
        const auto report = PushWaiting(bench, conninfo);
        EXPECT_FALSE(report.Reached);
        EXPECT_EQ(report.Waiting, 3);
        EXPECT_NE(report.Problem.find("password authentication failed for user \"bench\""), std::string::npos)
            << report.Problem;
        EXPECT_NE(report.Problem.find("********"), std::string::npos) << report.Problem;
        EXPECT_EQ(report.Problem.find(wrong), std::string::npos) << report.Problem;
    }
    EXPECT_EQ(PushWaiting(bench, Bench()).Pushed, 3);
}

// A server out of space refuses a write with SQLSTATE 53100 (disk_full) and "No space left on device".
// Filling a real disk needs a filesystem of its own (a mount, so root); here a trigger raises that same
// refusal, the server's own error path, when the checks are written: after their run's row went in.
TEST_F(Server, AServerOutOfSpaceIsSaidPlainlyLosesNothingAndTakesEachRunOnceInOrderLater) {
    ScratchFolder folder;
    Store bench(folder / "records.sqlite3");
    auto ids = WriteRuns(bench, 5, "F-");
    ASSERT_EQ(ServerConnection(Bench()).EnsureSchema().Problem, "");
    OnServer(R"sql(
CREATE FUNCTION refuse_for_space() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'could not extend file "base/16384/16390": No space left on device'
        USING ERRCODE = 'disk_full', HINT = 'Check free disk space.';
END $$;
CREATE TRIGGER out_of_space BEFORE INSERT ON checks FOR EACH ROW EXECUTE FUNCTION refuse_for_space())sql");

    const auto full = PushWaiting(bench, Bench());
    EXPECT_TRUE(full.Reached);
    EXPECT_EQ(full.Pushed, 0);
    EXPECT_EQ(full.Waiting, 5);
    EXPECT_NE(full.Problem.find("the records server did not take runs " + ids[0] + " to " + ids[4] +
                                " (sent together): could not extend file \"base/16384/16390\": No space "
                                "left on device"),
              std::string::npos)
        << full.Problem;
    EXPECT_EQ(full.Problem.find(BenchPassword), std::string::npos) << full.Problem;
    EXPECT_EQ(OnServer("SELECT count(*) FROM runs"), std::vector<std::string>{"0"})
        << "a run whose checks were refused is not on the server, not even in part";

    // A run finished while the server is full waits behind the others.
    auto late = SampleRecord("F-late");
    late.Start.Utc = testing::Utc("2026-03-02T07:10:00.000Z");
    late.End.Utc = late.Start.Utc + 2s;
    ASSERT_EQ(bench.Write(late).Status, WriteStatus::Stored);
    ids.push_back(late.RunId);
    const auto still = PushWaiting(bench, Bench());
    EXPECT_EQ(still.Pushed, 0);
    EXPECT_EQ(still.Waiting, 6);
    EXPECT_NE(still.Problem.find("No space left on device"), std::string::npos) << still.Problem;

    OnServer("DROP TRIGGER out_of_space ON checks");
    const auto room = PushWaiting(bench, Bench());
    EXPECT_EQ(room.Problem, "");
    EXPECT_EQ(room.Pushed, 6);
    EXPECT_EQ(room.Present, 0);
    EXPECT_EQ(room.Waiting, 0);
    EXPECT_EQ(OnServer("SELECT run_uuid FROM runs ORDER BY id"), ids)
        << "every run once, in the order they ran";
    EXPECT_EQ(OnServer("SELECT count(*) FROM checks"), std::vector<std::string>{"12"});
    EXPECT_EQ(PushWaiting(bench, Bench()).Pushed, 0);
}

TEST_F(Server, NobodyListeningIsSaidPlainlyAndLosesNothing) {
    ScratchFolder folder;
    Store bench(folder / "records.sqlite3");
    WriteRuns(bench, 2, "D-");
    const auto report = PushWaiting(bench, "host=127.0.0.1 port=1 user=bench password=secret dbname=line");
    EXPECT_EQ(report.Waiting, 2);
    EXPECT_NE(report.Problem.find("cannot reach the records server host=127.0.0.1 port=1 user=bench "
                                  "password=******** dbname=line: "),
              std::string::npos)
        << report.Problem;
    EXPECT_NE(report.Problem.find("Connection refused"), std::string::npos) << report.Problem;
}

TEST_F(Server, ALockHeldOnTheTableEndsThePushInTimeAndNeverHoldsACheck) {
    ScratchFolder folder;
    Store bench(folder / "records.sqlite3");
    WriteRuns(bench, 5, "L-");
    ASSERT_EQ(ServerConnection(Bench()).EnsureSchema().Problem, "");

    // Another program holds the table for longer than a statement may wait.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        PGconn* pg = PQconnectdb(Cluster->AdminConnInfo(Database).c_str());
        PQclear(PQexec(pg, "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"));
        locked.set_value();
        release.get_future().wait();
        PQclear(PQexec(pg, "ROLLBACK"));
        PQfinish(pg);
    });
    locked.get_future().wait();

    OutboxOptions options;
    options.Server.StatementTimeout = 1s;
    options.RetryAfter = 1h;
    std::promise<PushReport> reported;
    {
        OutboxWorker worker(bench.Path(), Bench(), options,
                            [&reported, done = false](const PushReport& report) mutable {
                                if (!std::exchange(done, true)) {
                                    reported.set_value(report);
                                }
                            });
        const auto kicked = std::chrono::steady_clock::now();
        worker.Kick();
        // The bench goes on with its checks meanwhile: the kick returned at once and the store takes a
        // record.
        EXPECT_LT(std::chrono::steady_clock::now() - kicked, 500ms);
        const auto written = std::chrono::steady_clock::now();
        EXPECT_EQ(bench.Write(SampleRecord("L-new")).Status, WriteStatus::Stored);
        EXPECT_LT(std::chrono::steady_clock::now() - written, 2s);

        auto future = reported.get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << "the push did not end in its time";
        const auto report = future.get();
        EXPECT_NE(report.Problem.find("statement timeout"), std::string::npos) << report.Problem;
        EXPECT_EQ(report.Waiting, 6);
        // The listener hears of the push before the worker keeps it as its last: wait for the worker.
        EXPECT_TRUE(worker.WaitIdle(30s));
        EXPECT_EQ(worker.Last().Waiting, 6);
    }
    release.set_value();
    holder.join();
    // Statements already sent when the push gave up may have gone in once the lock went: they count as
    // there already, and every run is on the server once.
    const auto after = PushWaiting(bench, Bench());
    EXPECT_EQ(after.Problem, "");
    EXPECT_EQ(after.Pushed + after.Present, 6);
    EXPECT_EQ(after.Waiting, 0);
    EXPECT_EQ(OnServer("SELECT count(*) || ' ' || count(DISTINCT run_uuid) FROM runs"),
              std::vector<std::string>{"6 6"});
}

TEST_F(Server, ARoleThatMayOnlyInsertAndSelectIsEnough) {
    ScratchFolder folder;
    Store bench(folder / "records.sqlite3");
    WriteRuns(bench, 4, "W-");

    // Before the owner has made the tables, the writer cannot: it says so, and nothing is lost.
    const auto early = PushWaiting(bench, Writer());
    EXPECT_NE(early.Problem.find("permission denied for schema public"), std::string::npos) << early.Problem;
    EXPECT_EQ(early.Waiting, 4);

    ASSERT_EQ(ServerConnection(Bench()).EnsureSchema().Problem, "");
    // The GRANTs of docs/records.md.
    Sql(Bench(),
        "GRANT SELECT, INSERT ON runs, checks TO line_writer; GRANT SELECT ON records_schema TO line_writer");
    const auto pushed = PushWaiting(bench, Writer());
    EXPECT_EQ(pushed.Problem, "");
    EXPECT_EQ(pushed.Pushed, 4);
    ForgetShared(bench);
    EXPECT_EQ(PushWaiting(bench, Writer()).Present, 4) << "a retry needs no more than insert and select";

    std::string error;
    Sql(Writer(), "DELETE FROM runs", &error);
    EXPECT_NE(error.find("permission denied for table runs"), std::string::npos) << error;
    EXPECT_EQ(ServerRuns(), 4);
}

TEST_F(Server, TlsWithTheServersNameCheckedAgainstTheLinesAuthority) {
    if (Cluster->TrustedAuthority().empty()) {
        GTEST_SKIP() << "no test certificates (openssl failed; see the cluster's tls/openssl.log)";
    }
    ScratchFolder folder;
    Store bench(folder / "records.sqlite3");
    WriteRuns(bench, 2, "T-");
    const auto over = [this](const std::string& host, const std::string& authority) {
        return "host=" + host + " hostaddr=127.0.0.1 port=" + std::to_string(Cluster->Port()) +
               " user=bench password=" + BenchPassword + " dbname=" + Database +
               " sslmode=verify-full sslrootcert=" + authority;
    };
    // An authority that did not sign the server's certificate, and a name the certificate does not carry.
    const auto distrusted = PushWaiting(bench, over("localhost", Cluster->OtherAuthority()));
    EXPECT_NE(distrusted.Problem.find("certificate verify failed"), std::string::npos) << distrusted.Problem;
    EXPECT_EQ(distrusted.Waiting, 2);
    const auto misnamed = PushWaiting(bench, over("records.line.invalid", Cluster->TrustedAuthority()));
    EXPECT_NE(misnamed.Problem.find("does not match host name \"records.line.invalid\""), std::string::npos)
        << misnamed.Problem;
    EXPECT_EQ(misnamed.Waiting, 2);

    const auto pushed = PushWaiting(bench, over("localhost", Cluster->TrustedAuthority()));
    EXPECT_EQ(pushed.Problem, "");
    EXPECT_EQ(pushed.Pushed, 2);
}

// What the host's push command printed, and its exit status.
struct PushRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

std::string ReadBack(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(file);
    return text;
}

PushRun RunPush(const std::vector<std::string>& words) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    PushRun run;
    run.Status = cli::RunPushCommand(words, out, err);
    run.Out = ReadBack(out);
    run.Err = ReadBack(err);
    return run;
}

TEST_F(Server, ThePushCommandExitsZeroOnlyWhenNothingWaits) {
    ScratchFolder folder;
    const auto file = folder / "records.sqlite3";
    {
        Store bench(file);
        WriteRuns(bench, 3, "C-");
    }
    const std::string records = "--records=" + file.string();
    const std::string wrong = "n0t-The-Pw";
    const auto shown = Cluster->ConnInfo("user=bench password=******** dbname=" + Database);

    const auto refused = RunPush(
        {"push", records,
         "--records-server=" + Cluster->ConnInfo("user=bench password=" + wrong + " dbname=" + Database)});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Out, "pushed 0 runs to " + shown + "; 3 waiting\n");
    EXPECT_NE(refused.Err.find("password authentication failed"), std::string::npos) << refused.Err;
    EXPECT_EQ((refused.Out + refused.Err).find(wrong), std::string::npos);

    const auto pushed = RunPush({"push", records, "--records-server=" + Bench()});
    EXPECT_EQ(pushed.Status, 0) << pushed.Err;
    EXPECT_EQ(pushed.Out, "pushed 3 runs to " + shown + "; 0 waiting\n");
    EXPECT_EQ(pushed.Err, "");
    EXPECT_EQ(ServerRuns(), 3);

    const auto none = RunPush({"push", records});
    EXPECT_EQ(none.Status, 1);
    EXPECT_EQ(none.Err,
              "pelkan-tester-cli: push: no records server is configured (--records-server=CONNINFO)\n");

    const auto typo = RunPush({"push", records, "--records-servr=password=" + wrong});
    EXPECT_EQ(typo.Status, 2);
    EXPECT_EQ(typo.Err,
              "pelkan-tester-cli: push takes only --records=PATH and --records-server=CONNINFO, not "
              "'--records-servr'\n");
}

} // namespace
} // namespace records
