// The remote port above a scripted server: the open, the settings and their answers, the purge, the data in
// both directions, and the ways a server can refuse. What the real server does is proved against ser2net in
// tests/e2e/RemotePortE2eTest.cpp; this covers what ser2net cannot be made to do.
#include "platform/RemoteSerialPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;
using base::Deadline;
using base::IoResult;

// What ser2net says first (see ComPortProtocolTest).
const Bytes ServerHello{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
                        0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C};

struct Request {
    std::uint8_t Command;
    Bytes Value;
};

// The far side, as the test scripts it. Everything it will send waits in Outgoing and leaves in pieces of
// PieceSize bytes, one piece per receive; with nothing queued a receive ends as if its deadline had passed
// (or, once Closed, as a closed connection).
struct Script {
    Bytes Hello = ServerHello;
    std::size_t PieceSize = 1;
    // The answer to a COM-port request; none: the request goes unanswered.
    std::function<std::optional<Bytes>(const Request&)> Answer =
        [](const Request& r) -> std::optional<Bytes> {
        if (r.Command == 5 && r.Value != Bytes{1})
            return std::nullopt; // no modem lines: DTR and RTS go unanswered, as on a pseudo-terminal
        if (r.Command == 12)
            return std::nullopt; // a server that never acknowledges a purge
        if (r.Command == 1 && r.Value == Bytes{0, 0, 0, 0})
            return Bytes{0x00, 0x00, 0x4B, 0x00};
        return r.Value;
    };
    bool CloseAfterHello = false;
    Bytes TextBeforeClose;

    std::deque<std::uint8_t> Outgoing;
    bool Closed = false;
    Bytes Data;                    //!< what the client sent as data
    std::vector<Request> Requests; //!< what it asked
    bool Greeted = false;
};

Bytes Answered(std::uint8_t command, const Bytes& value) {
    Bytes out{0xFF, 0xFA, 0x2C, static_cast<std::uint8_t>(command + 100)};
    for (std::uint8_t b : value) {
        out.push_back(b);
        if (b == 0xFF)
            out.push_back(0xFF);
    }
    out.insert(out.end(), {0xFF, 0xF0});
    return out;
}

// A server that says `text` after its negotiation and closes: one whose port cannot be had now.
std::function<void(Script&)> SaysAndCloses(std::string text) {
    return [text](Script& s) {
        s.TextBeforeClose.assign(text.begin(), text.end());
        s.CloseAfterHello = true;
    };
}

class ScriptedConnection final : public platform::TcpConnection {
  public:
    explicit ScriptedConnection(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    IoResult Send(std::span<const std::uint8_t> bytes, Deadline) override {
        Script& s = *script_;
        if (s.Closed)
            return IoResult::Gone();
        // The client's stream, read with a scanner of the test's own: data, negotiation, COM-port requests.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != 0xFF) {
                s.Data.push_back(bytes[i]);
                continue;
            }
            const std::uint8_t verb = bytes[++i];
            if (verb == 0xFF) {
                s.Data.push_back(0xFF);
            } else if (verb == 0xFA) {
                Request request{bytes[i + 2], {}};
                for (i += 3; !(bytes[i] == 0xFF && bytes[i + 1] == 0xF0); ++i) {
                    request.Value.push_back(bytes[i]);
                    if (bytes[i] == 0xFF)
                        ++i;
                }
                ++i;
                s.Requests.push_back(request);
                if (auto answer = s.Answer(request)) {
                    const Bytes out = Answered(request.Command, *answer);
                    s.Outgoing.insert(s.Outgoing.end(), out.begin(), out.end());
                }
            } else {
                ++i; // WILL/DO and their option
                if (!s.Greeted) {
                    s.Greeted = true;
                    s.Outgoing.insert(s.Outgoing.end(), s.Hello.begin(), s.Hello.end());
                    s.Outgoing.insert(s.Outgoing.end(), s.TextBeforeClose.begin(), s.TextBeforeClose.end());
                    s.Closed = s.CloseAfterHello;
                }
            }
        }
        return IoResult::Done(bytes.size());
    }

    IoResult Receive(std::span<std::uint8_t> buffer, Deadline) override {
        Script& s = *script_;
        if (s.Outgoing.empty())
            return s.Closed ? IoResult::Gone() : IoResult::TimedOut();
        const std::size_t n = std::min({buffer.size(), s.PieceSize, s.Outgoing.size()});
        std::copy_n(s.Outgoing.begin(), n, buffer.begin());
        s.Outgoing.erase(s.Outgoing.begin(), s.Outgoing.begin() + static_cast<std::ptrdiff_t>(n));
        return IoResult::Done(n);
    }

  private:
    std::shared_ptr<Script> script_;
};

struct Bench {
    std::shared_ptr<Script> Server = std::make_shared<Script>();
    std::string Host;
    std::uint16_t Port = 0;
    platform::RemoteSerialOpener Opener{[this](const std::string& host, std::uint16_t port, Deadline) {
        Host = host;
        Port = port;
        return platform::TcpConnectResult{std::make_unique<ScriptedConnection>(Server), IoResult::Done(), {}};
    }};
    platform::SerialOpenResult Open(const std::string& url = "rfc2217://bench7:4001") {
        return Opener.Open(url);
    }
};

TEST(RemotePortUrl, Parses) {
    struct Case {
        const char* Url;
        std::optional<platform::RemotePortAddress> Expected;
    };
    const Case cases[] = {
        {"rfc2217://bench7:4001", platform::RemotePortAddress{"bench7", 4001, std::nullopt}},
        {"RFC2217://10.0.0.5:7000?interval=60", platform::RemotePortAddress{"10.0.0.5", 7000, 60}},
        {"rfc2217://[::1]:2217", platform::RemotePortAddress{"::1", 2217, std::nullopt}},
        {"rfc2217://bench7", std::nullopt},
        {"rfc2217://:4001", std::nullopt},
        {"rfc2217://bench7:0", std::nullopt},
        {"rfc2217://bench7:65536", std::nullopt},
        {"rfc2217://bench7:40x1", std::nullopt},
        {"rfc2217://bench7:4001?interval=0", std::nullopt},
        {"rfc2217://bench7:4001?interval=10001", std::nullopt},
        {"rfc2217://bench7:4001?baud=9600", std::nullopt},
        {"rfc2217://user@bench7:4001", std::nullopt},
        {"rfc2217://bench7:4001/ttyS0", std::nullopt},
        {"rfc2217://[::1:2217", std::nullopt},
        {"telnet://bench7:4001", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = platform::ParseRemotePortUrl(c.Url);
        EXPECT_EQ(parsed.Address, c.Expected) << c.Url;
        EXPECT_EQ(parsed.Error.empty(), c.Expected.has_value()) << c.Url;
    }
    EXPECT_TRUE(platform::IsRemotePortUrl("Rfc2217://x"));
    EXPECT_FALSE(platform::IsRemotePortUrl("/dev/rfc2217://x"));
}

TEST(RemoteSerialPort, OpenSetAndExchangeWithAServerThatSendsOneByteAtATime) {
    Bench bench;
    auto opened = bench.Open();
    ASSERT_TRUE(opened.Line) << opened.Reason;
    EXPECT_EQ(bench.Host, "bench7");
    EXPECT_EQ(bench.Port, 4001);
    ASSERT_TRUE(opened.Line->SetCommState({19200, 8, platform::Parity::None, 1}).Ok());
    ASSERT_EQ(bench.Server->Requests.size(), 8u); // the open's question, then seven settings
    EXPECT_EQ(bench.Server->Requests[0].Value, (Bytes{0, 0, 0, 0}));

    // Data both ways with FF in it, and a COM-port answer in the middle of a reply.
    const Bytes request{0xFF, 0x02, 0x05, 0xFF};
    ASSERT_EQ(opened.Line->Write(request), IoResult::Done(4));
    EXPECT_EQ(bench.Server->Data, request);
    const Bytes reply{0x40, 0xFF, 0xFF, 0x82, 0xFF, 0xFA, 0x2C, 0x6B, 0x30, 0xFF, 0xF0, 0x48};
    bench.Server->Outgoing.assign(reply.begin(), reply.end());
    ASSERT_TRUE(opened.Line->SetCommTimeouts({40, 40, 1000, 40, 40}).Ok());
    std::uint8_t buffer[5] = {};
    EXPECT_EQ(opened.Line->Read(buffer), IoResult::TimedOut(4)); // the script has no more: a short count
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x40, 0xFF, 0x82, 0x48}));
}

TEST(RemoteSerialPort, PurgeAtTheDrainAndBeforeARequestWithoutWaitingForItsAcknowledgement) {
    Bench bench;
    auto opened = bench.Open();
    ASSERT_TRUE(opened.Line);
    auto& line = *opened.Line;
    bench.Server->Outgoing.assign({0x11, 0x22});
    line.DiscardInput();
    const auto purges = [&] {
        return std::count_if(bench.Server->Requests.begin(), bench.Server->Requests.end(),
                             [](const Request& r) { return r.Command == 12 && r.Value == Bytes{1}; });
    };
    EXPECT_EQ(purges(), 1);
    // What had arrived is gone; what comes after is read.
    bench.Server->Outgoing.assign({0x33});
    ASSERT_TRUE(line.SetCommTimeouts({platform::MaxDword, 0, 0, 40, 40}).Ok()); // the drain's record
    EXPECT_EQ(purges(), 2);
    std::uint8_t one = 0;
    EXPECT_EQ(line.Read({&one, 1}), IoResult::Done(1));
    EXPECT_EQ(one, 0x33);
    EXPECT_EQ(line.Read({&one, 1}), IoResult::TimedOut(0));
    // Staying in the drain's record sends no more purges.
    ASSERT_TRUE(line.SetCommTimeouts({platform::MaxDword, 0, 0, 40, 40}).Ok());
    EXPECT_EQ(purges(), 2);
}

TEST(RemoteSerialPort, SettingsTheServerRefusesOrLeavesUnanswered) {
    struct Case {
        const char* Name;
        std::function<std::optional<Bytes>(const Request&)> Answer;
        int Error;
        const char* Problem;
    };
    const Case cases[] = {
        {"baud rate changed",
         [](const Request& r) -> std::optional<Bytes> {
             if (r.Command == 1 && r.Value != Bytes{0, 0, 0, 0})
                 return Bytes{0x00, 0x00, 0x25, 0x80};
             return r.Value;
         },
         EINVAL, "the server refused baud rate 19200 (it answered 00 00 25 80)"},
        {"parity unanswered",
         [](const Request& r) -> std::optional<Bytes> {
             if (r.Command == 3)
                 return std::nullopt;
             return r.Value;
         },
         ETIMEDOUT, "the server did not answer the request for parity none"},
        {"DTR up where it was to be dropped",
         [](const Request& r) -> std::optional<Bytes> {
             if (r.Command == 5 && r.Value == Bytes{9})
                 return Bytes{8};
             return r.Value;
         },
         EINVAL, "the server refused DTR (it answered 08)"},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.Server->Answer = c.Answer;
        auto opened = bench.Open();
        ASSERT_TRUE(opened.Line) << c.Name;
        auto* remote = dynamic_cast<platform::RemoteSerialLine*>(opened.Line.get());
        EXPECT_EQ(remote->SetCommState({19200, 8, platform::Parity::None, 1}), IoResult::Failed(c.Error))
            << c.Name;
        EXPECT_EQ(remote->Problem(), c.Problem) << c.Name;
    }
}

TEST(RemoteSerialPort, OpenFailuresSayWhy) {
    struct Case {
        const char* Name;
        std::function<void(Script&)> Setup;
        int Error;
        const char* Reason;
    };
    const Case cases[] = {
        {"port in use", SaysAndCloses("Port already in use\r\n"), EBUSY,
         "the server says: Port already in use"},
        {"the device behind the server cannot be opened",
         SaysAndCloses("Device open failure: No such file or directory\r\n"), EIO,
         "the server says: Device open failure: No such file or directory"},
        {"closed without a word",
         [](Script& s) {
             s.CloseAfterHello = true;
             s.Hello.clear();
         },
         ECONNRESET, "the server closed the connection"},
        {"stalls in the negotiation", [](Script& s) { s.Hello.clear(); }, ETIMEDOUT,
         "no COM-port negotiation within 2000 ms: not an RFC 2217 server?"},
        {"a plain TCP service",
         [](Script& s) {
             const std::string banner = "SSH-2.0-bench\r\n";
             s.Hello.assign(banner.begin(), banner.end());
         },
         ETIMEDOUT, "no COM-port negotiation within 2000 ms: not an RFC 2217 server? It sent: SSH-2.0-bench"},
        {"refuses COM-port control",
         [](Script& s) {
             s.Hello = {0xFF, 0xFE, 0x2C};
         },
         EPROTONOSUPPORT, "the server refuses COM-port control"},
        {"never answers a request",
         [](Script& s) { s.Answer = [](const Request&) -> std::optional<Bytes> { return std::nullopt; }; },
         ETIMEDOUT, "the server did not answer a COM-port request within 1000 ms"},
    };
    for (const Case& c : cases) {
        Bench bench;
        c.Setup(*bench.Server);
        const auto opened = bench.Open();
        EXPECT_FALSE(opened.Line) << c.Name;
        EXPECT_EQ(opened.Result, IoResult::Failed(c.Error)) << c.Name;
        EXPECT_EQ(opened.Reason, c.Reason) << c.Name;
    }
    Bench bench;
    const auto bad = bench.Open("rfc2217://bench7");
    EXPECT_EQ(bad.Result, IoResult::Failed(EINVAL));
    EXPECT_EQ(bad.Reason, "not a remote port: no port: expected rfc2217://HOST:PORT");
}

// A server says its port is in use for a moment after a connection ends. Only this tester's own reconnect
// (the reopen after its line let go) takes that for its own close and tries again; anyone else's "in use" is
// another client's, and refuses at once.
TEST(RemoteSerialPort, InUseIsTriedAgainOnlyAfterThisTestersOwnClose) {
    using std::chrono::milliseconds;
    struct Case {
        const char* Name;
        bool Release;             //!< reopen with what a line of this server port handed over
        const char* ReleasedPort; //!< the server port that line was on
        milliseconds ReleasedAgo; //!< how long before the reopen it let go
        bool Opens;               //!< the server is busy for its first three connections
    };
    const Case cases[] = {
        {"a first open", false, "4001", milliseconds(0), false},
        {"just after our own close", true, "4001", milliseconds(0), true},
        {"long after our own close", true, "4001", platform::RemoteSerialOpener::ReleaseGrace, false},
        {"after a close on another server port", true, "4002", milliseconds(0), false},
    };
    for (const Case& c : cases) {
        int connections = 0;
        platform::RemoteSerialOpener opener{[&connections](const std::string&, std::uint16_t, Deadline) {
            auto script = std::make_shared<Script>();
            if (++connections <= 3)
                SaysAndCloses("Port already in use\r\n")(*script);
            return platform::TcpConnectResult{
                std::make_unique<ScriptedConnection>(script), IoResult::Done(), {}};
        }};
        std::shared_ptr<const platform::PriorLineSettings> release;
        if (c.Release)
            release = std::make_shared<platform::RemoteRelease>(
                *platform::ParseRemotePortUrl(std::string("rfc2217://bench7:") + c.ReleasedPort).Address,
                base::MonotonicClock::now() - c.ReleasedAgo);
        const auto opened = opener.Reopen("rfc2217://bench7:4001", release);
        EXPECT_EQ(opened.Line != nullptr, c.Opens) << c.Name;
        EXPECT_EQ(connections, c.Opens ? 4 : 1) << c.Name;
        if (!c.Opens) {
            EXPECT_EQ(opened.Result, IoResult::Failed(EBUSY)) << c.Name;
            EXPECT_EQ(opened.Reason, "the server says: Port already in use") << c.Name;
        }
    }
}

TEST(RemoteSerialPort, ADroppedConnectionIsAnUnplug) {
    Bench bench;
    auto opened = bench.Open();
    ASSERT_TRUE(opened.Line);
    ASSERT_TRUE(opened.Line->SetCommTimeouts({40, 40, 1000, 40, 40}).Ok());
    bench.Server->Outgoing.assign({0x40, 0x82});
    bench.Server->Closed = true;
    std::uint8_t buffer[13] = {};
    EXPECT_EQ(opened.Line->Read(buffer), IoResult::Gone(2));
    EXPECT_EQ(opened.Line->Read(buffer), IoResult::Gone(0));
    EXPECT_EQ(opened.Line->Write(Bytes{1}).Status, base::IoStatus::Disconnected);
}

// The system's opener sends a URL to the remote side and every other path to the local one.
TEST(RemoteSerialPort, ThePathChoosesTheKindOfPort) {
    struct Recording final : platform::SerialOpener {
        std::vector<std::string> Opened;
        platform::SerialOpenResult Open(const std::string& path) override {
            Opened.push_back(path);
            return {nullptr, IoResult::Failed(ENOENT), std::nullopt};
        }
    };
    Recording local, remote;
    platform::SerialPortChoice choice(local, remote);
    choice.Open("/dev/ttyUSB0");
    choice.Open("rfc2217://bench7:4001");
    choice.Reopen("RFC2217://bench7:4001", nullptr);
    choice.Reopen("/dev/ttyS0", nullptr);
    EXPECT_EQ(local.Opened, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyS0"}));
    EXPECT_EQ(remote.Opened, (std::vector<std::string>{"rfc2217://bench7:4001", "RFC2217://bench7:4001"}));
}

} // namespace
