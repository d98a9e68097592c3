/*
 * Opens and runs a serial line whose port sits behind an RFC 2217 server, applying the local
 * port's time-out rules to bytes that arrive over TCP. An open parses the URL, connects, and must
 * pass Start before the line is handed out. From then on everything received goes through Pump,
 * which sorts the stream into data_ for Read and answers_ for SetCommState, and everything sent
 * goes through SendRaw. Both set gone_ when the connection ends, and nothing sets it back, so a
 * lost line is replaced and not revived. Closing through CloseKeepingSettings yields the time of
 * release, which a later Reopen uses to decide how long a busy server is worth retrying.
 */
#include "platform/RemoteSerialPort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <thread>

namespace platform {
namespace {

using base::Deadline;
using base::IoResult;
using base::IoStatus;
using std::chrono::milliseconds;

// The widest interval a URL may ask for: beyond it the total time-out decides anyway.
constexpr std::uint32_t MaxIntervalMs = 10000;

// Setting bit 0x20 folds ASCII capitals onto small letters ('R' 0x52 becomes 'r' 0x72) and leaves
// ':' and '/' as they are. This is enough for a URL scheme, but it is no general text comparison.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// Accepts digits only, over the whole text: with an unsigned type from_chars takes no sign and no
// leading space, and the end check turns away a tail such as "4000/". The limit of nine characters
// keeps the value at or below 999999999, which fits in 32 bits, so the callers' own range checks
// see the true number.
template <class Number> std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Bytes as pairs of capital hex digits with one space between them: 0x01, 0xC2 gives "01 C2". Each
// step writes at most a space, two digits and the terminating zero, exactly the four chars of the
// buffer. No bytes give an empty text.
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%s%02X", text.empty() ? "" : " ", b);
        text += two;
    }
    return text;
}

// The COMMTIMEOUTS combination that means "return at once with what is already here". All three
// values must match: with a total time-out set as well, the read waits.
bool IsDrain(const CommTimeouts& t) {
    return t.ReadIntervalTimeout == MaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
           t.ReadTotalTimeoutConstant == 0;
}

} // namespace

bool IsRemotePortUrl(std::string_view path) {
    return path.size() >= RemotePortScheme.size() &&
           EqualsIgnoringCase(path.substr(0, RemotePortScheme.size()), RemotePortScheme);
}

// Splits the URL from the outside in: scheme, then the query after the first '?', then host and
// port. The first thing found wrong ends the parse with a message meant for the user, and no
// partly filled address is returned.
RemotePortUrlParse ParseRemotePortUrl(std::string_view url) {
    const auto fail = [](std::string error) { return RemotePortUrlParse{std::nullopt, std::move(error)}; };
    if (!IsRemotePortUrl(url))
        return fail("expected rfc2217://HOST:PORT");
    std::string_view rest = url.substr(RemotePortScheme.size());
    std::string_view query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    RemotePortAddress address;
    std::string_view portText;
    // Brackets are what lets an IPv6 address contain colons. In "[::1]:4000" the ']' is at index
    // 4, so the host is the three characters from index 1 and the port starts at index 6. Without
    // brackets the first colon ends the host, so "::1:4000" fails below for its empty host.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return fail("expected rfc2217://[IPv6]:PORT");
        address.Host = std::string(rest.substr(1, close - 1));
        portText = rest.substr(close + 2);
    } else {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos)
            return fail("no port: expected rfc2217://HOST:PORT");
        address.Host = std::string(rest.substr(0, colon));
        portText = rest.substr(colon + 1);
    }
    if (address.Host.empty())
        return fail("no host: expected rfc2217://HOST:PORT");
    // Catches pieces of a fuller URL, such as "user@host" or a path before the port, which would
    // otherwise go to name lookup as part of the host.
    if (address.Host.find_first_of("/@ \t\r\n[]") != std::string::npos)
        return fail("the host " + address.Host + " is not a name or an address");
    const auto port = ParseNumber<unsigned>(portText);
    if (!port || *port == 0 || *port > 65535)
        return fail("the port must be a number from 1 to 65535");
    address.Port = static_cast<std::uint16_t>(*port);
    // One setting per turn, split at '&'. A bare '?' or a trailing '&' leaves an empty query and
    // is accepted; an empty item in front of an '&' is refused as unknown. When interval is given
    // twice, the last one counts.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        constexpr std::string_view IntervalKey = "interval=";
        if (item.substr(0, IntervalKey.size()) != IntervalKey)
            return fail("unknown setting " + std::string(item) + ": only interval=MS is known");
        const auto interval = ParseNumber<std::uint32_t>(item.substr(IntervalKey.size()));
        if (!interval || *interval == 0 || *interval > MaxIntervalMs)
            return fail("interval must be a number of milliseconds from 1 to " +
                        std::to_string(MaxIntervalMs));
        address.IntervalMs = *interval;
    }
    return {std::move(address), {}};
}

RemoteSerialLine::RemoteSerialLine(std::unique_ptr<TcpConnection> connection, RemotePortAddress address,
                                   RemotePortTimes times)
    : connection_(std::move(connection)), address_(std::move(address)), times_(times) {}

// After an explicit Close connection_ is null, so the connection is not closed a second time.
RemoteSerialLine::~RemoteSerialLine() {
    if (connection_)
        Close();
}

// The one way out to the server. A disconnect seen here is remembered in gone_, which is why
// callers such as SendPurge can drop the result: the next operation still finds out.
IoResult RemoteSerialLine::SendRaw(std::span<const std::uint8_t> bytes, Deadline deadline) {
    if (gone_ || !connection_)
        return IoResult::Gone();
    const IoResult sent = connection_->Send(bytes, deadline);
    if (sent.Status == IoStatus::Disconnected)
        gone_ = true;
    return sent;
}

IoResult RemoteSerialLine::Pump(Deadline deadline) {
    // Even once gone: what the server said before it closed is still to be read.
    if (!connection_)
        return IoResult::Gone();
    std::uint8_t chunk[4096];
    const IoResult got = connection_->Receive(chunk, deadline);
    if (got.Status == IoStatus::Disconnected)
        gone_ = true;
    // Tests the count and not the status, so bytes that arrive together with a disconnect are
    // still parsed and queued before the disconnect is reported.
    if (got.Count == 0)
        return got;
    parser_.Feed(std::span(chunk, got.Count));
    data_.insert(data_.end(), parser_.Data.begin(), parser_.Data.end());
    parser_.Data.clear();
    answers_.insert(answers_.end(), parser_.Answers.begin(), parser_.Answers.end());
    parser_.Answers.clear();
    // Replies to the server's negotiation are a few bytes; a server that does not take them soon is gone.
    if (!parser_.Replies.empty()) {
        // The replies are taken out before sending, and the clear gives the moved-from vector a
        // known empty state. This send has its own time limit, times_.Answer, apart from the
        // caller's deadline. Its failure does not change the result of this Pump, since the bytes
        // received are good either way.
        const std::vector<std::uint8_t> replies = std::move(parser_.Replies);
        parser_.Replies.clear();
        SendRaw(replies, Deadline::After(times_.Answer));
    }
    // Ok means that bytes came, not that data_ grew: they may have been negotiation or answers
    // only. Callers therefore check their own condition again after each Pump.
    return got;
}

// Ends on the first receive that is not Ok and returns that result: a time-out means that nothing
// more is waiting, a disconnect that the stream is over. Read relies on this difference in its
// drain case.
IoResult RemoteSerialLine::PumpAvailable() {
    IoResult got;
    do {
        got = Pump(Deadline::After(std::chrono::nanoseconds(0)));
    } while (got.Ok());
    return got;
}

// Called when an open fails in sending or by a disconnect. The error code steers the caller: EBUSY
// is the one that OpenAllowingRelease tries again, while ECONNRESET (nothing said) and EIO (other
// words) end the open.
IoResult RemoteSerialLine::Refused(std::string& reason) {
    PumpAvailable();
    reason = ClosedReason();
    if (data_.empty())
        return IoResult::Failed(ECONNRESET);
    // "Port already in use": another client has it (or our own last connection, a moment ago). Other words
    // (the device cannot be opened behind the server) are no reason to try again soon.
    const std::vector<std::uint8_t> said(data_.begin(), data_.end());
    const std::string text = comport::PrintableText(said);
    std::string lower(text.size(), ' ');
    std::transform(text.begin(), text.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return IoResult::Failed(lower.find("in use") != std::string::npos ? EBUSY : EIO);
}

std::string RemoteSerialLine::ClosedReason() const {
    const std::vector<std::uint8_t> said(data_.begin(), data_.end());
    const std::string text = comport::PrintableText(said);
    return text.empty() ? "the server closed the connection" : "the server says: " + text;
}

IoResult RemoteSerialLine::Start(std::string& reason) {
    const auto opening = comport::OpeningNegotiation();
    if (!SendRaw(opening, Deadline::After(times_.Answer)).Ok())
        return Refused(reason);
    // One deadline for the whole negotiation, made before the loop, so a server that trickles out
    // bytes cannot stretch it.
    const Deadline negotiation = Deadline::After(times_.Negotiation);
    while (!parser_.ComPortAccepted() && !parser_.ComPortRefused()) {
        const IoResult got = Pump(negotiation);
        if (got.Status == IoStatus::Disconnected)
            return Refused(reason);
        if (got.Status == IoStatus::Timeout) {
            const std::vector<std::uint8_t> said(data_.begin(), data_.end());
            const std::string text = comport::PrintableText(said);
            reason = "no COM-port negotiation within " + std::to_string(times_.Negotiation.count()) +
                     " ms: not an RFC 2217 server?" + (text.empty() ? "" : " It sent: " + text);
            return IoResult::Failed(ETIMEDOUT);
        }
        if (!got.Ok())
            return got;
    }
    if (parser_.ComPortRefused()) {
        reason = "the server refuses COM-port control";
        return IoResult::Failed(EPROTONOSUPPORT);
    }
    // Baud rate 0 asks for the current one without changing it: an answer proves the port is ours.
    const std::uint8_t current[4] = {0, 0, 0, 0};
    const auto ask = comport::ComPortRequest(comport::CommandCode::SetBaudRate, current);
    const auto asked = base::MonotonicClock::now();
    // An answer already queued would satisfy the wait below at once, proving nothing and giving a
    // false round trip.
    answers_.clear();
    if (!SendRaw(ask, Deadline::After(times_.Answer)).Ok())
        return Refused(reason);
    const Deadline answer = Deadline::After(times_.Answer);
    // The server answers with the request's code plus ServerOffset. Only the code is compared:
    // whatever rate it reports, the fact that it answered is what counts.
    const auto isBaud = [](const comport::ServerAnswer& a) {
        return a.Command ==
               static_cast<std::uint8_t>(comport::CommandCode::SetBaudRate) + comport::ServerOffset;
    };
    while (std::none_of(answers_.begin(), answers_.end(), isBaud)) {
        const IoResult got = Pump(answer);
        if (got.Status == IoStatus::Disconnected)
            return Refused(reason);
        if (got.Status == IoStatus::Timeout) {
            reason = "the server did not answer a COM-port request within " +
                     std::to_string(times_.Answer.count()) + " ms";
            return IoResult::Failed(ETIMEDOUT);
        }
        if (!got.Ok())
            return got;
    }
    // Taken from just before the request was sent, so sending is included. Data from the device
    // that arrived during the start stays in data_ for the first Read.
    roundTrip_ = std::chrono::duration_cast<std::chrono::microseconds>(base::MonotonicClock::now() - asked);
    answers_.clear();
    return IoResult::Done();
}

// Sends all requests in one go and then collects the answers, so the settings cost about one round
// trip and not one each. Ok means that each required request was confirmed and that no answer seen
// by then refused one. EINVAL stands for a refusal or for settings with no COM-port form,
// ETIMEDOUT for a server that stays silent, and problem_ holds the words for these.
IoResult RemoteSerialLine::SetCommState(const LineSettings& settings) {
    problem_.clear();
    if (gone_)
        return IoResult::Gone();
    const auto requests = comport::LineRequests(settings);
    if (!requests) {
        problem_ = "these line settings have no COM-port form";
        return IoResult::Failed(EINVAL);
    }
    PumpAvailable(); // answers that came unasked (modem state, a late purge acknowledgement) are old news
    // Must come before the send: an old answer to the same kind of request could otherwise be
    // taken for the answer to this one.
    answers_.clear();
    std::vector<std::uint8_t> all;
    for (const comport::LineRequest& request : *requests) {
        const auto bytes = comport::ComPortRequest(request.Command, request.Value);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    if (const IoResult sent = SendRaw(all, Deadline::After(times_.Answer)); !sent.Ok()) {
        problem_ = "the server took no settings";
        return sent.Status == IoStatus::Disconnected ? sent : IoResult::Failed(ETIMEDOUT);
    }
    // Each required request needs its answer; answers come in the server's own order.
    const Deadline deadline = Deadline::After(times_.Answer);
    // Runs parallel to *requests by index. Once an entry is set, later answers no longer count for
    // that request, so the repeated passes over answers_, which keeps growing during the wait,
    // judge each request only once.
    std::vector<bool> answered(requests->size(), false);
    // Marks the requests answered so far; false when an answer refuses one.
    const auto judge = [&] {
        for (std::size_t i = 0; i < requests->size(); ++i) {
            const comport::LineRequest& request = (*requests)[i];
            for (const comport::ServerAnswer& answer : answers_) {
                if (answered[i] || !comport::Answers(answer, request))
                    continue;
                answered[i] = true;
                if (!comport::Confirms(answer, request)) {
                    problem_ =
                        "the server refused " + request.What + " (it answered " + Hex(answer.Value) + ")";
                    return false;
                }
            }
        }
        return true;
    };
    for (;;) {
        if (!judge())
            return IoResult::Failed(EINVAL);
        // Counts down from all requests, leaving out those answered and those that need no answer.
        // With six requests, two of them not required, and three required ones answered, 6 - 2 - 3
        // leaves 1 to wait for.
        std::size_t missing = requests->size();
        for (std::size_t i = 0; i < requests->size(); ++i)
            if (answered[i] || !(*requests)[i].AnswerRequired)
                --missing;
        if (missing == 0)
            break;
        const IoResult got = Pump(deadline);
        if (got.Status == IoStatus::Disconnected) {
            problem_ = ClosedReason();
            return got;
        }
        if (got.Status == IoStatus::Timeout) {
            // Names the first required request still open, in the order sent; others may be
            // unanswered too.
            for (std::size_t i = 0; i < requests->size(); ++i)
                if (!answered[i] && (*requests)[i].AnswerRequired) {
                    problem_ = "the server did not answer the request for " + (*requests)[i].What;
                    break;
                }
            return IoResult::Failed(ETIMEDOUT);
        }
        if (!got.Ok())
            return got;
    }
    // Answers not waited for (DTR, RTS) that are here by now still count.
    PumpAvailable();
    // A refusal among these late answers still fails the call, although the wait had been
    // satisfied without them.
    if (!judge())
        return IoResult::Failed(EINVAL);
    answers_.clear();
    return IoResult::Done();
}

// The acknowledgement is left to arrive whenever it does; it lands in answers_, and SetCommState
// clears it away before its own requests.
void RemoteSerialLine::SendPurge() {
    const std::uint8_t what[] = {comport::PurgeReceive};
    SendRaw(comport::ComPortRequest(comport::CommandCode::PurgeData, what), Deadline::After(times_.Answer));
}

// Nothing but the change into drain mode reaches the server; otherwise the values are just stored
// for the next Read or Write. Setting the drain values again while they are in force sends no
// second purge.
IoResult RemoteSerialLine::SetCommTimeouts(const CommTimeouts& timeouts) {
    if (!connection_)
        return IoResult::Failed(EBADF);
    // The drain starts here: what the server holds for us is thrown away there too.
    if (IsDrain(timeouts) && !IsDrain(timeouts_) && !gone_)
        SendPurge();
    timeouts_ = timeouts;
    return IoResult::Done();
}

// Fills the buffer from data_ and pumps for more until it is full, a time-out passes or the line
// fails. The bytes gathered so far are returned with every outcome, so the caller must look at the
// count even when the status is a failure. An empty buffer is done at once.
IoResult RemoteSerialLine::Read(std::span<std::uint8_t> buffer) {
    if (!connection_)
        return IoResult::Failed(EBADF);
    const CommTimeouts& t = timeouts_;
    std::size_t count = 0;
    // Moves as much as is queued and still fits. What does not fit stays in data_ for the next
    // Read.
    const auto take = [&] {
        const std::size_t n = std::min(data_.size(), buffer.size() - count);
        std::copy_n(data_.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(count));
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
        count += n;
        return n;
    };
    if (IsDrain(t)) {
        // When the queue can already fill the buffer, the network is left alone. Otherwise a short
        // count comes back as a time-out, or as gone if the stream has ended.
        const IoResult pumped = data_.size() >= buffer.size() ? IoResult::Done() : PumpAvailable();
        take();
        if (count == buffer.size())
            return IoResult::Done(count);
        return pumped.Status == IoStatus::Disconnected ? IoResult::Gone(count) : IoResult::TimedOut(count);
    }
    // Computed in 64 bits, because multiplier times length can exceed 32. A multiplier of 2 and a
    // constant of 100 give a 10-byte read 120 ms; a sum of 0 means no total limit.
    const std::uint64_t totalMs =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * buffer.size() + t.ReadTotalTimeoutConstant;
    const Deadline total = totalMs > 0 ? Deadline::After(milliseconds(totalMs)) : Deadline::Never();
    std::uint32_t interval = t.ReadIntervalTimeout;
    const bool useInterval = interval != 0 && interval != MaxDword;
    // The URL's interval can only widen the one asked for: 20 ms asked and 50 in the URL gives 50,
    // while 80 asked stays 80. Where no interval was asked for, the URL does not bring one in.
    if (useInterval && address_.IntervalMs)
        interval = std::max(interval, *address_.IntervalMs);
    std::optional<base::Deadline::TimePoint> lastByte;
    for (;;) {
        // The interval runs from the moment bytes are taken, and not before the first one: until
        // then only the total limit applies. Traffic that brings no data leaves lastByte alone, so
        // a Telnet command between two bytes does not extend the gap.
        if (take() > 0)
            lastByte = base::MonotonicClock::now();
        if (count == buffer.size())
            return IoResult::Done(count);
        Deadline deadline = total;
        if (useInterval && lastByte)
            deadline = deadline.Earliest(Deadline::At(*lastByte + milliseconds(interval)));
        const IoResult got = Pump(deadline);
        if (got.Ok())
            continue;
        // A Pump that reports a disconnect may still have queued final bytes; without this second
        // take they would be missing from the count.
        take();
        if (got.Status == IoStatus::Timeout)
            return IoResult::TimedOut(count);
        return {got.Status, count, got.Error};
    }
}

IoResult RemoteSerialLine::Write(std::span<const std::uint8_t> bytes) {
    if (!connection_)
        return IoResult::Failed(EBADF);
    // Reckoned from the caller's bytes, not from the escaped length that goes on the wire. As in
    // Read, a sum of 0 means no limit.
    const std::uint64_t totalMs = std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * bytes.size() +
                                  timeouts_.WriteTotalTimeoutConstant;
    const Deadline deadline = totalMs > 0 ? Deadline::After(milliseconds(totalMs)) : Deadline::Never();
    const IoResult sent = SendRaw(comport::EscapeData(bytes), deadline);
    // The count is of the caller's bytes: all or, on a failure, none known to have gone.
    return sent.Ok() ? IoResult::Done(bytes.size()) : IoResult{sent.Status, 0, sent.Error};
}

// The purge goes first, then what has already arrived is pumped in, and only then is data_
// cleared; clearing earlier would let those bytes show up in the next Read. Pumping also keeps the
// parser in step with the stream, so answers among the data are not lost.
void RemoteSerialLine::DiscardInput() {
    if (gone_ || !connection_)
        return;
    SendPurge();
    PumpAvailable();
    data_.clear();
}

// A second Close reports EBADF, as do Read, Write and SetCommTimeouts from here on, even if data_
// still holds bytes.
IoResult RemoteSerialLine::Close() {
    if (!connection_)
        return IoResult::Failed(EBADF);
    connection_.reset();
    return IoResult::Done();
}

// The time is taken after the close, so the grace period counts from when the connection was
// really let go. A line closed earlier still yields a release, stamped with the time of this call.
std::shared_ptr<const PriorLineSettings> RemoteSerialLine::CloseKeepingSettings() {
    Close();
    return std::make_shared<RemoteRelease>(address_, base::MonotonicClock::now());
}

RemoteSerialOpener::RemoteSerialOpener(TcpConnector connector, RemotePortTimes times)
    : connector_(std::move(connector)), times_(times) {}

// One attempt, with no retry. If the connection or Start fails, null is returned and the half-open
// line is destroyed on the way out, which closes its connection before a caller tries again.
std::unique_ptr<RemoteSerialLine> RemoteSerialOpener::TryOpen(const RemotePortAddress& address,
                                                              SerialOpenResult& result) {
    result = {};
    TcpConnectResult connected = connector_(address.Host, address.Port, Deadline::After(times_.Connect));
    if (!connected.Connection) {
        // A connector that reports Ok but hands over no connection must not pass as a success
        // without a line, so it counts as refused.
        result.Result = connected.Result.Ok() ? IoResult::Failed(ECONNREFUSED) : connected.Result;
        result.Reason = connected.Reason;
        return nullptr;
    }
    auto line = std::make_unique<RemoteSerialLine>(std::move(connected.Connection), address, times_);
    std::string reason;
    result.Result = line->Start(reason);
    if (!result.Result.Ok()) {
        result.Reason = reason;
        return nullptr;
    }
    return line;
}

std::unique_ptr<RemoteSerialLine> RemoteSerialOpener::OpenRemote(const std::string& url,
                                                                 SerialOpenResult& result) {
    return OpenAllowingRelease(url, nullptr, result);
}

std::unique_ptr<RemoteSerialLine> RemoteSerialOpener::OpenAllowingRelease(const std::string& url,
                                                                          const RemoteRelease* release,
                                                                          SerialOpenResult& result) {
    result = {};
    const RemotePortUrlParse parsed = ParseRemotePortUrl(url);
    if (!parsed.Address) {
        result.Result = IoResult::Failed(EINVAL);
        result.Reason = "not a remote port: " + parsed.Error;
        return nullptr;
    }
    std::optional<Deadline> graceEnds;
    // The host is compared as written, so another spelling of the same server gets no grace; the
    // interval plays no part. With a ReleaseGrace of 2000 ms, a reopen 300 ms after the close may
    // retry for another 1700 ms.
    if (release && release->Address.Host == parsed.Address->Host &&
        release->Address.Port == parsed.Address->Port)
        graceEnds = Deadline::At(release->When + ReleaseGrace);
    for (;;) {
        auto line = TryOpen(*parsed.Address, result);
        // Checked after the attempt, so there is at least one try even when the grace has long
        // passed. Any error but EBUSY ends the loop at once, and `result` then describes the last
        // attempt.
        if (line || result.Result.Error != EBUSY || !graceEnds || graceEnds->Passed())
            return line;
        std::this_thread::sleep_for(ReleaseRetry);
    }
}

SerialOpenResult RemoteSerialOpener::Open(const std::string& url) {
    SerialOpenResult result;
    result.Line = OpenRemote(url, result);
    return result;
}

// A null `prior`, or one from another kind of line, makes the cast null, and the reopen then
// behaves like a first open.
SerialOpenResult RemoteSerialOpener::Reopen(const std::string& url,
                                            std::shared_ptr<const PriorLineSettings> prior) {
    SerialOpenResult result;
    result.Line = OpenAllowingRelease(url, dynamic_cast<const RemoteRelease*>(prior.get()), result);
    return result;
}

// The scheme alone decides: a malformed remote URL still goes to remote_ and is not tried as a
// local device path.
SerialOpenResult SerialPortChoice::Open(const std::string& path) {
    return IsRemotePortUrl(path) ? remote_.Open(path) : local_.Open(path);
}

SerialOpenResult SerialPortChoice::Reopen(const std::string& path,
                                          std::shared_ptr<const PriorLineSettings> prior) {
    return IsRemotePortUrl(path) ? remote_.Reopen(path, std::move(prior))
                                 : local_.Reopen(path, std::move(prior));
}

RemoteSerialOpener& DefaultRemoteSerialOpener() {
    // Never destroyed: a line still open in a static (the host's application) notes its close to it at exit.
    static RemoteSerialOpener& opener = *new RemoteSerialOpener;
    return opener;
}

// Makes a full open, so the port is taken for as long as the probe lasts. The line is destroyed on
// return, which closes the connection again; its round trip is copied out before that.
RemotePortProbe ProbeRemotePort(const std::string& url, RemoteSerialOpener& opener) {
    SerialOpenResult result;
    const auto line = opener.OpenRemote(url, result);
    if (!line)
        return {false, {}, result.Reason};
    return {true, line->RoundTrip(), {}};
}

} // namespace platform
