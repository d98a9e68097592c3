// COM1 as a remote port: the tester against the real simulator behind Debian's ser2net on a loopback port, in
// real time. The same operations as on the pseudo-terminal itself, and the faults only a network has.
#include "app/PelkanTesterApp.h"
#include "link/Rs232Link.h"
#include "platform/System.h"
#include "support/Ser2NetProcess.h"
#include "support/SimProcess.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::Ser2NetProcess;
using testing_support::SimProcess;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr int MenuCom1 = 32799;

// What a tester logs when its port does not open, as for a local port: the reason, then the settings that
// had no port to go to.
Lines OpenFailure(const std::string& reason) {
    return {"INVALID_HANDLE_VALUE", reason, "SetCommState Failed", "SetCommTimeouts Failed"};
}

#define SKIP_WITHOUT_SER2NET()                                                                               \
    if (!Ser2NetProcess::Available())                                                                        \
    GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net): the remote port is not tested"

// A tester whose COM1 is `path`.
struct Tester {
    explicit Tester(const std::string& path) {
        platform::System system = platform::DefaultSystem();
        system.getEnv = [path](const std::string& name) -> std::optional<std::string> {
            if (name == "PELKAN_COM1")
                return path;
            return std::nullopt;
        };
        App = std::make_unique<CPelkanTesterApp>(std::move(system));
        Dlg = std::make_unique<CPelkanTesterDlg>(*App);
        App->DestinationAddress = 0xFF;
        App->OpenSerialPort();
    }
    const Lines& Log() const { return App->DebugList.Lines(); }
    std::string Text(int control) const { return Dlg->Texts.GetWindowText(control); }
    std::string RunGm() {
        Dlg->OnCommand(ui::IdGm);
        return Text(ui::IdGmResult);
    }
    // The time a press of the check's button takes, from the press to its verdict.
    std::chrono::milliseconds Timed(int button) {
        const auto start = Clock::now();
        Dlg->OnCommand(button);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    std::unique_ptr<CPelkanTesterApp> App;
    std::unique_ptr<CPelkanTesterDlg> Dlg;
};

// The simulator, ser2net in front of its pseudo-terminal, and a tester on rfc2217://127.0.0.1:PORT.
struct RemoteBench {
    explicit RemoteBench(std::vector<std::string> arguments, const std::string& query = {}) {
        arguments.insert(arguments.begin(), "--rs232");
        Sim = std::make_unique<SimProcess>(arguments);
        if (!Sim->Ready())
            return;
        Server = std::make_unique<Ser2NetProcess>(Sim->ComPath());
        if (!Server->Start())
            return;
        Remote = std::make_unique<Tester>(Server->Url(query));
    }
    bool Ready() const { return Remote && Remote->App->Exchange().Serial().IsOpen(); }

    std::unique_ptr<SimProcess> Sim;
    std::unique_ptr<Ser2NetProcess> Server;
    std::unique_ptr<Tester> Remote;
};

// The four checks' buttons and the labels their verdicts go to.
constexpr std::pair<int, int> FourChecks[] = {{ui::IdGm, ui::IdGmResult},
                                              {ui::IdFord, ui::IdFordResult},
                                              {ui::IdIso, ui::IdIsoResult},
                                              {ui::IdCan, ui::IdCanResult}};

// Everything an operator does on a healthy interface, over the remote port and over the pseudo-terminal
// itself: the same labels, the same log, the same custom reply.
TEST(RemotePortE2e, ChecksTestAllInformationAndACustomMessageAsOnTheLocalPort) {
    SKIP_WITHOUT_SER2NET();
    const std::vector<std::string> simArguments{"--legacy-version", "2A", "--address", "3C"};
    RemoteBench bench(simArguments);
    ASSERT_TRUE(bench.Ready()) << (bench.Remote ? bench.Remote->Log().back() : "no server");
    SimProcess localSim([&] {
        std::vector<std::string> all{"--rs232"};
        all.insert(all.end(), simArguments.begin(), simArguments.end());
        return all;
    }());
    ASSERT_TRUE(localSim.Ready());
    Tester local(localSim.ComPath());
    for (Tester* tester : {bench.Remote.get(), &local}) {
        for (const auto& [button, label] : FourChecks)
            tester->Dlg->OnCommand(button);
        tester->Dlg->Texts.TypeText(ui::IdRepetitions, "3");
        tester->Dlg->TestAll();
        tester->Dlg->GetInterfaceInfo();
        CustomMsgDlg& custom = tester->Dlg->CustomMsgPane;
        const char* frame[] = {"FF", "30", "01", "00", "00", "00", "00",
                               "00", "00", "00", "00", "00", "00", "00"};
        custom.Texts.TypeText(ui::IdCustomDelay, "0");
        for (std::size_t i = 0; i < std::size(frame); ++i)
            custom.Texts.TypeText(ui::CustomRowEdits[0][i], frame[i]);
        custom.OnCommand(ui::IdSendMessage1);
    }
    Tester& remote = *bench.Remote;
    for (const auto& [button, label] : FourChecks)
        EXPECT_EQ(remote.Text(label), "Pass") << button;
    EXPECT_EQ(remote.Log(),
              (Lines{"Test All ran 3 tests.", "GM      Passed: 3 Failed:0", "FORD Passed: 3 Failed:0",
                     "ISO     Passed: 3 Failed:0", "CAN    Passed: 3 Failed:0", "Inteface Information",
                     "Legacy Version: 2A", "CAN Version: 35", "Destination Address: 3C"}));
    EXPECT_EQ(remote.Log(), local.Log());
    EXPECT_FALSE(remote.Dlg->CustomMsgPane.ReceivedList.Lines().empty());
    EXPECT_EQ(remote.Dlg->CustomMsgPane.ReceivedList.Lines(), local.Dlg->CustomMsgPane.ReceivedList.Lines());
}

TEST(RemotePortE2e, AutoDetectionNamesTheBus) {
    SKIP_WITHOUT_SER2NET();
    RemoteBench bench({"--bus", "iso"});
    ASSERT_TRUE(bench.Ready());
    bench.Remote->Dlg->AutoDetectProtocol();
    ASSERT_FALSE(bench.Remote->Log().empty());
    EXPECT_EQ(bench.Remote->Log().back(), "ISO Protocol Detected");
}

// The baud rate from the menu reaches the device behind the server: the simulator paces its replies at the
// rate it reads from its pseudo-terminal, which only ser2net sets.
TEST(RemotePortE2e, ABaudChangeReachesTheDevice) {
    SKIP_WITHOUT_SER2NET();
    RemoteBench bench({"--pace"});
    ASSERT_TRUE(bench.Ready());
    Tester& remote = *bench.Remote;
    constexpr int MenuBaud19200 = 32796, MenuBaud38400 = 32797;
    for (int command : {MenuBaud38400, MenuBaud19200, MenuBaud38400}) {
        remote.Dlg->OnCommand(command);
        EXPECT_EQ(remote.RunGm(), "Pass") << command;
    }
    // No "SetCommState Failed": the server confirmed each rate.
    EXPECT_EQ(remote.Log(),
              (Lines{"Baud rate set at: 38400", "Baud rate set at: 19200", "Baud rate set at: 38400"}));
}

TEST(RemotePortE2e, FaultScenariosAsOnALocalPort) {
    SKIP_WITHOUT_SER2NET();
    struct Case {
        std::vector<std::string> Arguments;
        const char* Gm;                  //!< the GM check's label
        std::chrono::milliseconds Pause; //!< before the Ford check
        const char* Ford;                //!< the Ford check's label
    };
    const Case cases[] = {
        {{"--scenario", "silent"}, "Fail", 0ms, "Fail"},
        {{"--scenario", "zeros"}, "Fail", 0ms, "Fail"},
        // Babble waiting when a request goes out is purged and thrown away, never read as its reply.
        {{"--scenario", "babble", "--babble-ms", "100"}, "Pass", 300ms, "Pass"},
    };
    for (const Case& c : cases) {
        RemoteBench bench(c.Arguments);
        const std::string name = c.Arguments[1];
        ASSERT_TRUE(bench.Ready()) << name;
        EXPECT_EQ(bench.Remote->RunGm(), c.Gm) << name;
        std::this_thread::sleep_for(c.Pause);
        bench.Remote->Dlg->OnCommand(ui::IdFord);
        EXPECT_EQ(bench.Remote->Text(ui::IdFordResult), c.Ford) << name;
        EXPECT_EQ(bench.Remote->Log(), Lines{}) << name;
    }
}

constexpr std::uint8_t GmRequest[14] = {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01};
constexpr std::uint8_t GmReply[13] = {0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42,
                                      0x43, 0x44, 0x45, 0x46, 0x47, 0x48};

// One GM exchange as the checks make it; how many bytes of the reply the read took.
std::size_t GmExchange(CPelkanTesterApp& app) {
    std::copy(std::begin(GmRequest), std::end(GmRequest), app.Exchange().RequestBytes().begin());
    app.FillChecksum();
    app.ClearResponse();
    app.SendRequest();
    app.ReadResponse();
    const auto reply = app.Exchange().ResponseBytes();
    std::size_t same = 0;
    while (same < std::size(GmReply) && reply[same] == GmReply[same])
        ++same;
    return same;
}

// The interval rule at the client, through the server's coalescing and the network. The server holds the
// bytes before a gap back for a varying time (docs/remote.md has the figures), so a gap near the 40 ms
// interval may or may not cut a reply; a URL's wider interval keeps 30 ms and 60 ms gaps whole every time,
// and a gap well beyond it still cuts the reply after its seven bytes.
TEST(RemotePortE2e, GapsInsideAReplyAgainstTheInterval) {
    SKIP_WITHOUT_SER2NET();
    struct Case {
        const char* GapMs;
        const char* Query;
        std::size_t Read; //!< bytes of the reply the read takes: 13 whole, 7 cut at the gap
    };
    // Margins wide enough for a machine running the suite in parallel under sanitizers.
    const Case cases[] = {
        {"30", "?interval=200", 13},
        {"60", "?interval=200", 13},
        {"500", "", 7},
        {"500", "?interval=200", 7},
    };
    for (const Case& c : cases) {
        RemoteBench bench({"--scenario", "slow", "--gap-after", "7", "--gap-ms", c.GapMs, "--pace"}, c.Query);
        const std::string name = std::string(c.GapMs) + " ms" + c.Query;
        ASSERT_TRUE(bench.Ready()) << name;
        CPelkanTesterApp& app = *bench.Remote->App;
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_EQ(GmExchange(app), c.Read) << name << ", attempt " << attempt;
            // The tail of a cut reply lands before the drain.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(c.GapMs)) + 300ms);
            app.ClearRecvBuf();
        }
        EXPECT_EQ(bench.Remote->Log(), Lines{}) << name;
    }
}

// A device unplugged behind the server ends the connection; the zero-reply rule's reopen is a new
// connection, which finds the device again once it is back.
TEST(RemotePortE2e, AnUnpluggedDeviceIsADroppedConnectionAndComesBack) {
    SKIP_WITHOUT_SER2NET();
    RemoteBench bench({"--scenario", "unplug", "--unplug-after", "1", "--replug-after-ms", "700"});
    ASSERT_TRUE(bench.Ready());
    Tester& remote = *bench.Remote;
    EXPECT_EQ(remote.RunGm(), "Pass");
    EXPECT_LT(remote.Timed(ui::IdFord), 5000ms);
    EXPECT_EQ(remote.Text(ui::IdFordResult), "Fail");
    // The zero-reply rule's reopen reaches the server, which cannot open the device now and says so.
    ASSERT_EQ(remote.Log().size(), 5u);
    EXPECT_EQ(remote.Log()[0], "INVALID_HANDLE_VALUE");
    EXPECT_EQ(remote.Log()[1].rfind("  " + bench.Server->Url() + ": the server says: ", 0), 0u)
        << remote.Log()[1];
    EXPECT_EQ(
        Lines(remote.Log().begin() + 2, remote.Log().end()),
        (Lines{"SetCommState Failed", "SetCommTimeouts Failed", "SetCommTimeouts Failed in ClearRecvBuf"}));
    // Back: choosing the port again connects again.
    std::this_thread::sleep_for(1000ms);
    remote.Dlg->OnCommand(MenuCom1);
    EXPECT_EQ(remote.RunGm(), "Pass");
}

TEST(RemotePortE2e, ASecondTesterIsRefusedWithTheServersWords) {
    SKIP_WITHOUT_SER2NET();
    RemoteBench bench({});
    ASSERT_TRUE(bench.Ready());
    Tester second(bench.Server->Url());
    EXPECT_EQ(second.Log(),
              OpenFailure("  " + bench.Server->Url() + ": the server says: Port already in use"));
    EXPECT_EQ(bench.Remote->RunGm(), "Pass");
    // The first lets go: the second gets the port when it chooses it again, once the server has closed the
    // first connection (on a busy machine that may take it a moment).
    bench.Remote.reset();
    const auto giveUp = Clock::now() + 5s;
    do {
        second.Dlg->OnCommand(MenuCom1);
    } while (!second.App->Exchange().Serial().IsOpen() && Clock::now() < giveUp &&
             (std::this_thread::sleep_for(100ms), true));
    EXPECT_EQ(second.RunGm(), "Pass");
}

// A tester's own reconnect (here a baud change) waits for the server to let go of its last connection; a
// second tester right after it is another client, refused at once with the server's words.
TEST(RemotePortE2e, OnlyTheTestersOwnReconnectWaitsForTheServerToLetGo) {
    SKIP_WITHOUT_SER2NET();
    RemoteBench bench({});
    ASSERT_TRUE(bench.Ready());
    Tester& first = *bench.Remote;
    constexpr int MenuBaud38400 = 32797;
    first.Dlg->OnCommand(MenuBaud38400);
    ASSERT_TRUE(first.App->Exchange().Serial().IsOpen()) << first.Log().back();
    const auto start = Clock::now();
    Tester second(bench.Server->Url());
    EXPECT_LT(Clock::now() - start, 1500ms); // trying again would take 2 s
    EXPECT_EQ(second.Log(),
              OpenFailure("  " + bench.Server->Url() + ": the server says: Port already in use"));
    EXPECT_EQ(first.RunGm(), "Pass");
    EXPECT_EQ(first.Log(), Lines{"Baud rate set at: 38400"});
}

TEST(RemotePortE2e, AServerStoppedAndStartedAgainBetweenChecks) {
    SKIP_WITHOUT_SER2NET();
    RemoteBench bench({});
    ASSERT_TRUE(bench.Ready());
    Tester& remote = *bench.Remote;
    EXPECT_EQ(remote.RunGm(), "Pass");
    bench.Server->Stop();
    EXPECT_LT(remote.Timed(ui::IdGm), 5000ms);
    EXPECT_EQ(remote.Text(ui::IdGmResult), "Fail");
    // The zero-reply rule's reopen finds no server.
    const std::string refused = "  " + bench.Server->Url() +
                                ": cannot connect to 127.0.0.1:" + std::to_string(bench.Server->Port()) +
                                ": Connection refused";
    Lines expected = OpenFailure(refused);
    expected.push_back("SetCommTimeouts Failed in ClearRecvBuf");
    EXPECT_EQ(remote.Log(), expected);
    ASSERT_TRUE(bench.Server->Start());
    remote.Dlg->OnCommand(MenuCom1);
    EXPECT_EQ(remote.RunGm(), "Pass");
    EXPECT_EQ(remote.Log(), expected);
}

// A listening socket of the test's own that never says a word: a TCP service that is no COM-port server.
struct SilentServer {
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
    int fd;
    std::uint16_t port;
};

TEST(RemotePortE2e, NoServerAFalseNameAndAServiceThatIsNoComPortServer) {
    SilentServer silent;
    const std::uint16_t closedPort = Ser2NetProcess::FreePort();
    struct Case {
        std::string Url;
        std::string Reason;
        std::chrono::milliseconds Within; //!< the open; a check after it tries once more, as long
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(closedPort),
         "cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused", 1000ms},
        {"rfc2217://no-such-bench.invalid:4001", "cannot resolve no-such-bench.invalid: ", 10000ms},
        {"rfc2217://127.0.0.1:" + std::to_string(silent.port),
         "no COM-port negotiation within 2000 ms: not an RFC 2217 server?", 4000ms},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        Tester tester(c.Url);
        EXPECT_LT(Clock::now() - start, c.Within) << c.Url;
        ASSERT_EQ(tester.Log().size(), 4u) << c.Url;
        EXPECT_EQ(tester.Log()[1].rfind("  " + c.Url + ": " + c.Reason, 0), 0u) << tester.Log()[1];
        EXPECT_EQ(tester.Log(), OpenFailure(tester.Log()[1])) << c.Url;
        // A check after it ends as soon as the reopen of the zero-reply rule has failed in its turn.
        EXPECT_LT(tester.Timed(ui::IdGm), c.Within) << c.Url;
    }
}

} // namespace
