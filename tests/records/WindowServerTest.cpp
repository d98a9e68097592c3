// The Qt window and the line's records server together: the window on the offscreen platform over a scripted
// interface, its Records pane setting the server, and a throw-away PostgreSQL cluster. A check's run reaches
// the server once; a server that is down holds up no check and changes no verdict, and the pane and the
// status line say what waits; once it is back, nothing waits. Closing the window while the server holds a
// push back is prompt and loses nothing.
#include "PgCluster.h"
#include "RecordsFixtures.h"

#include "app/PelkanTesterApp.h"
#include "records/Store.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RecordsPane.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace records {
namespace {

using namespace std::chrono_literals;
using testing::PgCluster;
using testing::Sql;
using testing_support::Bytes;
using testing_support::ScriptedSerial;

constexpr const char* BenchPassword = "w1ndow-Bench-Pw";
const Bytes ProbeAnswer{0x40, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

PgCluster* Cluster = nullptr;

const auto* const Registered = ::testing::AddGlobalTestEnvironment(
    new testing::ClusterEnvironment(Cluster, [](const PgCluster& cluster) {
        Sql(cluster.AdminConnInfo(), std::string("CREATE ROLE bench LOGIN PASSWORD '") + BenchPassword + "'");
    }));

// The window over a scripted interface that answers every request, with its store and settings in a scratch
// folder.
struct Window {
    explicit Window(const std::filesystem::path& folder)
        : app(testing_support::ScriptedSystem(clock, serial,
                                              {{"XDG_DATA_HOME", (folder / "data").string()},
                                               {"XDG_CONFIG_HOME", (folder / "config").string()}})) {
        serial.OnRequest = [](const Bytes&) { return ProbeAnswer; };
        window.Initialise();
        window.show();
    }
    platform::VirtualClock clock;
    ScriptedSerial serial{clock};
    CPelkanTesterApp app;
    CPelkanTesterDlg dlg{app};
    ui::qt::MainWindow window{dlg};
};

class WindowServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Cluster->Unavailable().empty()) {
            GTEST_SKIP() << Cluster->Unavailable();
        }
        Database = Cluster->NewDatabase("window_line", "bench");
        // The password in a password file, as the pane refuses one in the connection string.
        const std::string passFile = (Scratch / "pgpass").string();
        std::ofstream(passFile) << "127.0.0.1:" << Cluster->Port() << ":" << Database
                                << ":bench:" << BenchPassword << "\n";
        ASSERT_EQ(::chmod(passFile.c_str(), 0600), 0);
        Server = Cluster->ConnInfo("user=bench dbname=" + Database + " passfile=" + passFile);
        W = std::make_unique<Window>(Scratch.Path());
    }
    void TearDown() override {
        W.reset();
        if (Cluster && Cluster->Unavailable().empty()) {
            Cluster->Start(); // a test that stopped it and failed half way
        }
    }

    // The operator sets the server in the Records pane: typed into its field, then "Set".
    void SetServerInPane() {
        W->window.RecordsView(); // made when first shown
        QAction* item = W->window.MenuAction(ui::CmdRecordsPane);
        ASSERT_NE(item, nullptr);
        item->trigger();
        auto* field = qobject_cast<QLineEdit*>(W->window.RecordsView()->Control(ui::IdRecordsServer));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromStdString(Server));
        QTest::mouseClick(W->window.RecordsView()->Control(ui::IdRecordsSetServer), Qt::LeftButton);
    }
    // Clicks GM and waits for the command to end; how long that took.
    std::chrono::milliseconds RunGm() {
        const auto started = std::chrono::steady_clock::now();
        QTest::mouseClick(W->window.MainView()->Control(ui::IdGm), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !W->window.Busy(); }, 20000));
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     started);
    }
    std::string StatusLine() const { return W->window.StatusText().toStdString(); }
    std::string PaneStoreLine() const {
        return qobject_cast<QLabel*>(W->window.RecordsView()->Control(ui::IdRecordsStoreStatus))
            ->text()
            .toStdString();
    }
    // Waits until the status line says `text` (a push ends on the recorder's worker, a moment later).
    bool StatusBecomes(const std::string& text) {
        return QTest::qWaitFor([&] { return StatusLine() == text; }, 20000);
    }
    std::vector<std::string> OnServer(const std::string& sql) const {
        return Sql(Cluster->AdminConnInfo(Database), sql);
    }
    std::vector<RunRecord> LocalRuns() const {
        Store store(Scratch / "data" / "pelkan-tester" / "records.sqlite3");
        HistoryQuery query;
        query.WithChecks = true;
        query.NewestFirst = false;
        return store.History(query).Runs;
    }

    testing::ScratchFolder Scratch;
    std::string Database;
    std::string Server;
    std::unique_ptr<Window> W;
};

TEST_F(WindowServer, ACheckReachesTheServerOnceAndWaitsWithoutHoldingUpTheCheckWhileItIsDown) {
    SetServerInPane();
    EXPECT_EQ(W->window.Records().Text(ui::IdRecordsServerStatus), "Runs go to the records server " + Server);

    const auto healthy = RunGm();
    ASSERT_TRUE(StatusBecomes("All runs are on the records server")) << StatusLine();
    EXPECT_NE(PaneStoreLine().find("All runs are on the records server"), std::string::npos)
        << PaneStoreLine();
    EXPECT_EQ(OnServer("SELECT count(*) FROM runs"), std::vector<std::string>{"1"});

    ASSERT_TRUE(Cluster->StopNow());
    const auto down = RunGm();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return StatusLine().starts_with("1 run not yet on the records server"); }, 20000))
        << StatusLine();
    EXPECT_NE(PaneStoreLine().find("1 run not yet on the records server"), std::string::npos)
        << PaneStoreLine();
    // Not held up: the check ends long before the server's connect time-out could have passed.
    EXPECT_LT(down, healthy + 5s);
    const std::vector<RunRecord> runs = LocalRuns();
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[1].Result, runs[0].Result) << "the same verdict with the server down";
    ASSERT_EQ(runs[1].Checks.size(), runs[0].Checks.size());
    EXPECT_EQ(runs[1].Checks[0].Verdict, runs[0].Checks[0].Verdict);
    EXPECT_EQ(runs[1].Checks[0].Reason, runs[0].Checks[0].Reason);

    ASSERT_TRUE(Cluster->Start());
    RunGm(); // the next record kicks a push of everything waiting
    ASSERT_TRUE(StatusBecomes("All runs are on the records server")) << StatusLine();
    EXPECT_NE(PaneStoreLine().find("All runs are on the records server"), std::string::npos)
        << PaneStoreLine();
    EXPECT_EQ(OnServer("SELECT count(*) FROM runs"), std::vector<std::string>{"3"});
    EXPECT_EQ(OnServer("SELECT count(DISTINCT run_uuid) FROM runs"), std::vector<std::string>{"3"});
}

TEST_F(WindowServer, ClosingTheWindowWhileTheServerHoldsAPushBackIsPromptAndLosesNothing) {
    SetServerInPane();
    RunGm();
    ASSERT_TRUE(StatusBecomes("All runs are on the records server")) << StatusLine();

    // Another session holds the runs' table: the next push waits on it for the statement time-out.
    std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(Cluster->AdminConnInfo(Database).c_str()),
                                                        PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    for (const char* sql : {"BEGIN", "LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"}) {
        PGresult* result = PQexec(holder.get(), sql);
        ASSERT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(holder.get());
        PQclear(result);
    }
    EXPECT_LT(RunGm(), 5s) << "the check does not wait for the push";
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return OnServer(
                       "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = 'runs'::regclass") !=
                   std::vector<std::string>{"0"};
        },
        10000))
        << "the push waits on the lock";

    const auto closing = std::chrono::steady_clock::now();
    W->window.close();
    W.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s) << "closing waited for the push";
    PQclear(PQexec(holder.get(), "COMMIT"));
    holder.reset();

    // The run cut short waits in the store; the next start pushes it, and the server has each run once.
    W = std::make_unique<Window>(Scratch.Path());
    ASSERT_TRUE(StatusBecomes("All runs are on the records server")) << StatusLine();
    EXPECT_EQ(OnServer("SELECT count(*) FROM runs"), std::vector<std::string>{"2"});
    EXPECT_EQ(OnServer("SELECT count(DISTINCT run_uuid) FROM runs"), std::vector<std::string>{"2"});
}

} // namespace
} // namespace records

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
