// The host and the line's records server together: the built pelkan-tester-cli against the simulator and a
// throw-away PostgreSQL cluster. A run goes to the server once; a server that is down holds up nothing and
// loses nothing; the line's runs read back from the server; a password is never shown or written down.
#include "PgCluster.h"
#include "RecordsFixtures.h"

#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "records/Store.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace records {
namespace {

using cli_test::CliResult;
using testing::PgCluster;
using testing::Sql;
using testing_support::SimProcess;

// Goes unescaped into an SQL literal, a connection string, a URI and a password file line, so it
// must hold no quote, space, colon, slash, @ or backslash. It must also be unusual enough that
// finding it in an output means a leak.
constexpr const char* BenchPassword = "h0st-Bench-Pw";

// Null until the environment registered below has been set up. SetUp uses it without a null check.
PgCluster* Cluster = nullptr;

// The constant exists for its initialiser, which registers the environment before main runs.
// GoogleTest then owns the environment and sets it up ahead of the first test.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(
    new testing::ClusterEnvironment(Cluster, [](const PgCluster& cluster) {
        // A role belongs to the whole cluster and not to one database, so it is made once here,
        // while SetUp makes a database for each test.
        Sql(cluster.AdminConnInfo(), std::string("CREATE ROLE bench LOGIN PASSWORD '") + BenchPassword + "'");
    }));

class HostServer : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from SetUp and the test body is not run, so a machine without the server
    // programs skips these tests.
    void SetUp() override {
        if (!Cluster->Unavailable().empty()) {
            GTEST_SKIP() << Cluster->Unavailable();
        }
        // A new database for each test lets the expected row counts start from zero.
        Database = Cluster->NewDatabase("host_line", "bench");
        // Keeps the settings that --remember writes inside the scratch folder, so no test sees a
        // server remembered by another or by the user.
        Env["XDG_CONFIG_HOME"] = (Scratch / "config").string();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, so it has to ask again whether there is a
        // cluster.
        if (Cluster && Cluster->Unavailable().empty()) {
            Cluster->Start(); // a test that stopped it and failed half way
        }
    }

    // The bench's connection with its password, and without (for a password file).
    std::string WithPassword() const {
        return Cluster->ConnInfo("user=bench password=" + std::string(BenchPassword) + " dbname=" + Database);
    }
    // With no password in the string, libpq looks for one in the file that PGPASSFILE names.
    std::string WithoutPassword() const { return Cluster->ConnInfo("user=bench dbname=" + Database); }
    // Reads as the administrator over a connection of its own, so the answer does not depend on
    // the program under test.
    std::vector<std::string> OnServer(const std::string& sql) const {
        return Sql(Cluster->AdminConnInfo(Database), sql);
    }
    // Works on a copy of Env, so extra lasts for one call. insert keeps a key that is already
    // present: extra can add variables but cannot override those in Env.
    CliResult Cli(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) const {
        auto env = Env;
        env.insert(extra.begin(), extra.end());
        return cli_test::RunCli({std::move(args), std::move(env), {}});
    }
    // Every output of the program, for the password never to be in.
    static void ExpectNoPassword(const CliResult& result) {
        EXPECT_EQ(result.out.find(BenchPassword), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(BenchPassword), std::string::npos) << result.err;
    }

    testing::ScratchFolder Scratch;
    std::string Database;
    std::map<std::string, std::string> Env;
};

// Gives only the path; the program creates the store when a run first needs it.
std::string Store1(const testing::ScratchFolder& scratch) {
    return (scratch / "bench.sqlite3").string();
}

// One store goes through three states of the server: up, stopped and up again. The number of
// waiting runs goes from 0 to 1 and back to 0.
TEST_F(HostServer, RunsReachTheServerOnceAndWaitWhileItIsDownWithoutChangingTheVerdict) {
    SimProcess sim({"--bus", "iso"});
    ASSERT_TRUE(sim.Ready());
    Env.merge(cli_test::SimEnv(sim));
    const std::string store = Store1(Scratch);
    // The same arguments serve both runs, so the state of the server is the only thing that
    // differs between them.
    const std::vector<std::string> run{"--fail-exit", "--records=" + store, "--unit=PK-1",
                                       "--records-server=" + WithPassword(), "gm"};

    const CliResult up = Cli(run);
    EXPECT_EQ(up.exitCode, 0) << up.err;
    ExpectNoPassword(up);
    // Sql returns just the first column of each row, so the query joins the two values into one.
    EXPECT_EQ(OnServer("SELECT unit_serial || ' ' || outcome FROM runs"),
              (std::vector<std::string>{"PK-1 pass"}));

    ASSERT_TRUE(Cluster->StopNow());
    const CliResult down = Cli(run);
    EXPECT_EQ(down.exitCode, 0) << down.err; // the check passed; the server being down changes nothing
    EXPECT_NE(down.err.find("1 run not yet on the records server"), std::string::npos) << down.err;
    ExpectNoPassword(down);
    // The store keeps both runs, the one already sent and the one still waiting.
    EXPECT_EQ(testing::QueryColumn(store, "SELECT count(*) FROM runs"), (std::vector<std::string>{"2"}));

    // A server that cannot be reached is reported but is no set-up error: the exit code stays 0,
    // and the waiting run is still counted from the local store.
    const CliResult setup =
        Cli({"--check-setup", "--records=" + store, "--records-server=" + WithPassword()});
    EXPECT_EQ(setup.exitCode, 0) << setup.err;
    EXPECT_NE(setup.out.find("Records store: " + store + "\n"), std::string::npos) << setup.out;
    EXPECT_NE(setup.out.find("password=********"), std::string::npos) << setup.out;
    EXPECT_NE(setup.out.find("  not reached: "), std::string::npos) << setup.out;
    EXPECT_NE(setup.out.find("  1 run not yet on the records server\n"), std::string::npos) << setup.out;
    ExpectNoPassword(setup);
    const CliResult waiting = Cli({"history", "--records=" + store, "--records-server=" + WithPassword()});
    EXPECT_NE(waiting.out.find("1 run not yet on the records server\n"), std::string::npos) << waiting.out;

    // The port is kept in the cluster's configuration, so the connection string used before the
    // stop is still right. The server replays its log on starting, and the first run is still
    // there.
    ASSERT_TRUE(Cluster->Start());
    const CliResult push = Cli({"push", "--records=" + store, "--records-server=" + WithPassword()});
    EXPECT_EQ(push.exitCode, 0) << push.err;
    ExpectNoPassword(push);
    // The first number counts rows and the second counts run ids. Being equal at 2, they show that
    // the push added the waiting run without sending the first one again.
    EXPECT_EQ(OnServer("SELECT count(*) || ' ' || count(DISTINCT run_uuid) FROM runs"),
              (std::vector<std::string>{"2 2"}));
    const CliResult after = Cli({"history", "--records=" + store, "--records-server=" + WithPassword()});
    EXPECT_NE(after.out.find("0 runs not yet on the records server\n"), std::string::npos) << after.out;
    const CliResult setupAfter =
        Cli({"--check-setup", "--records=" + store, "--records-server=" + WithPassword()});
    // The two leading spaces matter: "  not reached: " has only one space before "reached", so it
    // cannot match.
    EXPECT_NE(setupAfter.out.find("  reached\n  0 runs not yet on the records server\n"), std::string::npos)
        << setupAfter.out;
}

TEST_F(HostServer, APasswordIsNeverRememberedAndAPasswordFileServesTheRememberedServer) {
    const std::string settings = (Scratch / "config").string() + "/pelkan-tester/records-server.conf";
    const std::string uri = "postgresql://bench:" + std::string(BenchPassword) +
                            "@127.0.0.1:" + std::to_string(Cluster->Port()) + "/" + Database;
    // The password sits in a different place in the keyword form and in the URI form, so both must
    // be recognised and refused.
    for (const std::string& given : {WithPassword(), uri}) {
        SCOPED_TRACE(given);
        const CliResult refused = Cli({"--records-server=" + given, "--remember"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find("~/.pgpass"), std::string::npos) << refused.err;
        ExpectNoPassword(refused);
        // Opening the file for reading succeeds only if it exists, so this shows that the refusal
        // came before any write.
        EXPECT_FALSE(std::ifstream(settings).good()) << "nothing is written";
    }

    const std::string passFile = (Scratch / "pgpass").string();
    // The fields are host, port, database, user and password. The temporary stream closes at the
    // end of the statement, so the line is on disk before the program runs.
    std::ofstream(passFile) << "127.0.0.1:" << Cluster->Port() << ":" << Database
                            << ":bench:" << BenchPassword << "\n";
    // libpq ignores a password file that the group or others can access.
    ASSERT_EQ(::chmod(passFile.c_str(), 0600), 0);
    const CliResult remembered = Cli({"--records-server=" + WithoutPassword(), "--remember"});
    ASSERT_EQ(remembered.exitCode, 0) << remembered.err;
    std::ifstream file(settings);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The server is saved exactly as it was given.
    EXPECT_NE(text.find("records-server=" + WithoutPassword() + "\n"), std::string::npos) << text;

    SimProcess sim({"--bus", "iso"});
    ASSERT_TRUE(sim.Ready());
    auto env = cli_test::SimEnv(sim);
    env["PGPASSFILE"] = passFile;
    const std::string store = Store1(Scratch);
    // No --records-server is passed here or for the run below: the server comes from the
    // remembered settings and the password from the file.
    const CliResult setup = Cli({"--check-setup", "--records=" + store}, env);
    EXPECT_NE(setup.out.find("Records server: " + WithoutPassword() + "\n  reached\n"), std::string::npos)
        << setup.out;
    const CliResult run = Cli({"--records=" + store, "--unit=PK-2", "gm"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // No message about waiting runs means that the run was sent straight away, which the query
    // below confirms.
    EXPECT_EQ(run.err.find("not yet on the records server"), std::string::npos) << run.err;
    EXPECT_EQ(OnServer("SELECT unit_serial FROM runs"), (std::vector<std::string>{"PK-2"}));
}

// Makes a run that starts at 10:00 UTC plus the given minutes on that day of December 2026: day 17
// with minute 5 gives 2026-12-17T10:05. An empty failing check makes it a pass. What is not set
// here, such as the operator, comes from SampleRecord.
RunRecord LineRun(const std::string& unit, const std::string& station, int day, int minute,
                  const std::string& failing) {
    auto run = testing::SampleRecord(unit);
    // Gives each run an id of its own, so that the six count as six different runs.
    run.RunId = NewRunId();
    run.Station = station;
    const auto start =
        testing::Utc("2026-12-16T10:00:00.000Z") + std::chrono::days{day - 16} + std::chrono::minutes{minute};
    run.Start = {start, std::chrono::minutes{0}};
    run.End = {start + std::chrono::seconds{4}, std::chrono::minutes{0}};
    run.Result = failing.empty() ? Outcome::Pass : Outcome::Fail;
    run.FirstFailingCheck = failing;
    return run;
}

// U1 and U4 pass at once. U2 fails on bench-1 and passes the next day on bench-2, so only the
// server, which holds both benches' runs, can see that pass as a retest. U3 fails and passes on
// bench-2.
TEST_F(HostServer, TheLinesFiguresComeFromTheServerAcrossItsBenches) {
    // Two benches, each its own store, both pushing to the line's server.
    const std::vector<std::pair<std::string, std::vector<RunRecord>>> benches{
        {"one.sqlite3",
         {LineRun("U1", "bench-1", 16, 0, ""), LineRun("U2", "bench-1", 16, 5, "Ford"),
          LineRun("U4", "bench-1", 17, 20, "")}},
        {"two.sqlite3",
         {LineRun("U2", "bench-2", 17, 0, ""), LineRun("U3", "bench-2", 17, 5, "CAN"),
          LineRun("U3", "bench-2", 17, 10, "")}}};
    for (const auto& [name, runs] : benches) {
        const std::string path = (Scratch / name.c_str()).string();
        {
            // The inner block closes the store before the program opens the same file.
            Store store(path);
            for (const auto& run : runs) {
                ASSERT_EQ(store.Write(run).Status, WriteStatus::Stored);
            }
        }
        const CliResult push = Cli({"push", "--records=" + path, "--records-server=" + WithPassword()});
        ASSERT_EQ(push.exitCode, 0) << push.err;
    }

    const CliResult yield =
        Cli({"yield", "--from-server", "--by=station", "--records-server=" + WithPassword()});
    ASSERT_EQ(yield.exitCode, 0) << yield.err;
    // First passes are U1 and U4, 2 of 4; the retests are those of U2 and U3. Each group is then
    // worked out from its own runs alone. On bench-2, U2's pass counts as a first pass, giving 1
    // of 2, and only U3 is a retest. So the stations' retests add up to 1 while the line has 2. On
    // bench-1, U2 never passes, so 2 of 3 units gives 66.7% for both yields.
    EXPECT_EQ(yield.out, "Units tested: 4\n"
                         "First-pass yield: 50.0% (2 of 4)\n"
                         "Final yield: 100.0% (4 of 4)\n"
                         "Retests: 2\n"
                         "By station:\n"
                         "  bench-1: 3 units, first-pass 66.7%, final 66.7%, retests 0\n"
                         "  bench-2: 2 units, first-pass 50.0%, final 100.0%, retests 1\n"
                         "By day:\n"
                         "  2026-12-16: 2 units, first-pass 50.0%, final 50.0%, retests 0\n"
                         "  2026-12-17: 3 units, first-pass 66.7%, final 100.0%, retests 1\n"
                         "Failures by first failing check:\n"
                         "  CAN: 1\n"
                         "  Ford: 1\n");

    // U3 ran at 10:05 and 10:10. The first line shows the later run, so the newest comes first.
    const CliResult unit = Cli({"history", "U3", "--from-server", "--records-server=" + WithPassword()});
    ASSERT_EQ(unit.exitCode, 0) << unit.err;
    EXPECT_EQ(
        unit.out.substr(0, unit.out.find('\n')),
        "2026-12-17T10:10:00.000+00:00  U3  Test All  pass  station bench-2  operator Ana  interface USB-77");
    // The checks come back with their bytes, as the bench recorded them.
    EXPECT_NE(unit.out.find("request "), std::string::npos) << unit.out;

    const std::string csv = (Scratch / "line.csv").string();
    const CliResult exported =
        Cli({"export", "--from-server", "--format=csv", csv, "--records-server=" + WithPassword()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(testing::ReadLines(csv).size(), 7u); // the header and six runs

    // The configuration folder is new for this test and nothing was remembered in it, so there is
    // no server to fall back on.
    const CliResult noServer = Cli({"history", "--from-server"});
    EXPECT_EQ(noServer.exitCode, 2);
    EXPECT_NE(noServer.err.find("--from-server needs --records-server"), std::string::npos) << noServer.err;
}

} // namespace
} // namespace records
