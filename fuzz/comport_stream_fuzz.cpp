// What a Telnet COM-port server may send, whatever its bytes: the parser never crashes, reads the same stream
// the same way however it is split across reads, never gives more data than came, answers the server only
// with whole three-byte negotiation replies, and keeps no answer longer than its limit. A remote port's URL,
// whatever its text, parses or says why, and an address it gives reads back as itself.
//
// Input: byte 0 picks where the rest splits into two reads; the rest is the stream and, as text, the URL.
#include "platform/ComPortProtocol.h"
#include "platform/RemoteSerialPort.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

using platform::comport::StreamParser;

void Check(bool holds) {
    if (!holds)
        __builtin_trap();
}

bool SameOutcome(const StreamParser& a, const StreamParser& b) {
    return a.Data == b.Data && a.Answers == b.Answers && a.Replies == b.Replies &&
           a.ComPortAccepted() == b.ComPortAccepted() && a.ComPortRefused() == b.ComPortRefused();
}

void CheckStream(std::span<const std::uint8_t> stream, std::size_t cut) {
    StreamParser whole;
    whole.Feed(stream);
    StreamParser split;
    split.Feed(stream.first(cut));
    split.Feed(stream.subspan(cut));
    Check(SameOutcome(whole, split));
    StreamParser bytewise;
    for (std::size_t i = 0; i < stream.size(); ++i)
        bytewise.Feed(stream.subspan(i, 1));
    Check(SameOutcome(whole, bytewise));

    Check(whole.Data.size() <= stream.size());
    Check(whole.Replies.size() % 3 == 0);
    for (std::size_t i = 0; i < whole.Replies.size(); i += 3) {
        const std::uint8_t verb = whole.Replies[i + 1];
        Check(whole.Replies[i] == platform::comport::Iac);
        Check(verb == platform::comport::Will || verb == platform::comport::Wont ||
              verb == platform::comport::Do || verb == platform::comport::Dont);
    }
    for (const auto& answer : whole.Answers)
        Check(answer.Value.size() + 2 <= platform::comport::MaxSubnegotiation);
}

void CheckUrl(const std::string& text) {
    const platform::RemotePortUrlParse parsed = platform::ParseRemotePortUrl(text);
    Check(parsed.Address.has_value() != !parsed.Error.empty());
    if (!parsed.Address)
        return;
    const platform::RemotePortAddress& address = *parsed.Address;
    const bool v6 = address.Host.find(':') != std::string::npos;
    std::string again =
        "rfc2217://" + (v6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port);
    if (address.IntervalMs)
        again += "?interval=" + std::to_string(*address.IntervalMs);
    const platform::RemotePortUrlParse reread = platform::ParseRemotePortUrl(again);
    Check(reread.Address == parsed.Address);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    CheckStream(stream, stream.empty() ? 0 : data[0] % (stream.size() + 1));
    CheckUrl(std::string(stream.begin(), stream.end()));
    CheckUrl("rfc2217://" + std::string(stream.begin(), stream.end()));
    return 0;
}
