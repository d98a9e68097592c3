// A COM port that is a Telnet COM-port server (RFC 2217) elsewhere on the network, behind the same seam as a
// local port: rfc2217://HOST:PORT[?interval=MS]. The read rules (the inter-byte interval, the total
// time-outs) are applied here, at the client, to the data as it arrives; a close and reopen is a new
// connection.
#pragma once

#include "platform/ComPortProtocol.h"
#include "platform/SerialPort.h"
#include "platform/TcpConnection.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view RemotePortScheme = "rfc2217://";

struct RemotePortAddress {
    std::string Host; //!< a name or an address; an IPv6 address without its brackets
    std::uint16_t Port = 0;
    // Inter-byte interval for this port, in milliseconds, where the network needs a wider one than the
    // tester asks for; none: the tester's own.
    std::optional<std::uint32_t> IntervalMs;
    bool operator==(const RemotePortAddress&) const = default;
};

struct RemotePortUrlParse {
    std::optional<RemotePortAddress> Address;
    std::string Error; //!< when there is no address
};

// Whether a device path names a remote port at all (its scheme, in any case).
bool IsRemotePortUrl(std::string_view path);
RemotePortUrlParse ParseRemotePortUrl(std::string_view url);

// How long each step of an open may take. Generous for a network, short enough that a dead server does not
// hold a check up for long.
struct RemotePortTimes {
    std::chrono::milliseconds Connect{3000};
    std::chrono::milliseconds Negotiation{2000}; //!< until the server agrees to COM-port control
    std::chrono::milliseconds Answer{1000};      //!< for the server's answer to a COM-port request
};

using TcpConnector =
    std::function<TcpConnectResult(const std::string& host, std::uint16_t port, base::Deadline)>;

// What a remote line hands to the reopen of its port (SerialLine::CloseKeepingSettings): when this tester let
// go of the port. A server lets go of its device a moment after the connection ends, and a reconnect in that
// moment (the zero-reply rule, a baud change, a lost connection tried again) would be told the port is in use
// by our own connection; the reopen allows for that. Nothing else of the port is kept: its settings are the
// server's to put back.
struct RemoteRelease final : PriorLineSettings {
    RemoteRelease(RemotePortAddress address, base::Deadline::TimePoint when)
        : Address(std::move(address)), When(when) {}
    RemotePortAddress Address;
    base::Deadline::TimePoint When;
};

// One open remote port. Single-threaded, as every serial line.
class RemoteSerialLine final : public SerialLine {
  public:
    RemoteSerialLine(std::unique_ptr<TcpConnection> connection, RemotePortAddress address,
                     RemotePortTimes times);
    ~RemoteSerialLine() override;

    // Negotiates COM-port control and asks the server once for the line's baud rate, which proves it serves
    // this client (a server whose port is taken says so in text and closes). Ok, or why not in `reason`.
    base::IoResult Start(std::string& reason);

    base::IoResult SetCommState(const LineSettings& settings) override;
    base::IoResult SetCommTimeouts(const CommTimeouts& timeouts) override;
    base::IoResult Read(std::span<std::uint8_t> buffer) override;
    base::IoResult Write(std::span<const std::uint8_t> bytes) override;
    // Asks the server to purge its receive buffer (PURGE-DATA; the acknowledgement is not waited for: some
    // servers never send it) and drops what has arrived here.
    void DiscardInput() override;
    base::IoResult Close() override;
    // Closes the connection, lost or not, and says when: a RemoteRelease.
    std::shared_ptr<const PriorLineSettings> CloseKeepingSettings() override;

    // From the request at the start to its answer.
    std::chrono::microseconds RoundTrip() const { return roundTrip_; }
    // Why the last SetCommState failed, in words.
    const std::string& Problem() const { return problem_; }

  private:
    // Takes what the server sent until the deadline (at least one receive): data into data_, COM-port answers
    // into answers_, the negotiation's replies sent back. Ok when something came.
    base::IoResult Pump(base::Deadline deadline);
    // Everything there is now, without waiting.
    base::IoResult PumpAvailable();
    base::IoResult SendRaw(std::span<const std::uint8_t> bytes, base::Deadline deadline);
    // Why the server went away: its last words, if it said any.
    std::string ClosedReason() const;
    // The open's failure when the server closed: what it said read to the end, and why in `reason`.
    base::IoResult Refused(std::string& reason);
    void SendPurge();

    std::unique_ptr<TcpConnection> connection_;
    RemotePortAddress address_;
    RemotePortTimes times_;
    comport::StreamParser parser_;
    std::deque<std::uint8_t> data_;              //!< received and not yet read
    std::vector<comport::ServerAnswer> answers_; //!< COM-port answers not yet looked at
    CommTimeouts timeouts_{};
    bool gone_ = false; //!< the connection ended; reads and writes end at once
    std::chrono::microseconds roundTrip_{0};
    std::string problem_;
};

// Opens remote ports. The connector is the system's TCP by default; tests may hand another.
class RemoteSerialOpener final : public SerialOpener {
  public:
    explicit RemoteSerialOpener(TcpConnector connector = ConnectTcp, RemotePortTimes times = {});
    // A first connection: a server's "in use" is another client's, and refuses at once.
    SerialOpenResult Open(const std::string& url) override;
    // A reconnect after this tester's own line let go (`prior` a RemoteRelease of the same server port): the
    // server's "in use" is taken for that close still under way and tried again for a short while.
    SerialOpenResult Reopen(const std::string& url, std::shared_ptr<const PriorLineSettings> prior) override;
    // Opens the port as Open does and returns the line itself, for a look at how it answers.
    std::unique_ptr<RemoteSerialLine> OpenRemote(const std::string& url, SerialOpenResult& result);

    // How long after our own close a server's "in use" is taken for that close, and how often it is tried.
    static constexpr std::chrono::milliseconds ReleaseGrace{2000};
    static constexpr std::chrono::milliseconds ReleaseRetry{50};

  private:
    std::unique_ptr<RemoteSerialLine>
    OpenAllowingRelease(const std::string& url, const RemoteRelease* release, SerialOpenResult& result);
    std::unique_ptr<RemoteSerialLine> TryOpen(const RemotePortAddress& address, SerialOpenResult& result);

    TcpConnector connector_;
    RemotePortTimes times_;
};

// The choice between a local port and a remote one, by the path: a remote port's URL goes to `remote`,
// everything else to `local`. A reopen of a remote port is a new connection; the server puts its port back
// by itself when a connection ends.
class SerialPortChoice final : public SerialOpener {
  public:
    SerialPortChoice(SerialOpener& local, SerialOpener& remote) : local_(local), remote_(remote) {}
    SerialOpenResult Open(const std::string& path) override;
    SerialOpenResult Reopen(const std::string& path, std::shared_ptr<const PriorLineSettings> prior) override;

  private:
    SerialOpener& local_;
    SerialOpener& remote_;
};

RemoteSerialOpener& DefaultRemoteSerialOpener();

// What --check-setup says of a remote port: whether it answers, and how fast.
struct RemotePortProbe {
    bool Answers = false;
    std::chrono::microseconds RoundTrip{0};
    std::string Reason; //!< why not, when it does not answer
};
RemotePortProbe ProbeRemotePort(const std::string& url,
                                RemoteSerialOpener& opener = DefaultRemoteSerialOpener());

} // namespace platform
