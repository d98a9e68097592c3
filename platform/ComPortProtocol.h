// The client side of a Telnet COM-port server (RFC 2217) on bytes alone: what to send to open the session and
// to set the line, and a stream parser for what comes back. No sockets here: RemoteSerialPort moves the
// bytes, so the same code serves both systems and the tests feed it byte tables.
//
// Everything the server sends is data to us: its text is shown, never obeyed. The only Telnet options agreed
// to are BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION; every other one is refused.
#pragma once

#include "platform/SerialPort.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::comport {

inline constexpr std::uint8_t Iac = 255;
inline constexpr std::uint8_t Dont = 254;
inline constexpr std::uint8_t Do = 253;
inline constexpr std::uint8_t Wont = 252;
inline constexpr std::uint8_t Will = 251;
inline constexpr std::uint8_t Sb = 250;
inline constexpr std::uint8_t Se = 240;

inline constexpr std::uint8_t OptionBinary = 0;
inline constexpr std::uint8_t OptionSuppressGoAhead = 3;
inline constexpr std::uint8_t OptionComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with the command + 100.
enum class CommandCode : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
};
inline constexpr std::uint8_t ServerOffset = 100;

// SET-CONTROL values the tester uses.
inline constexpr std::uint8_t ControlNoFlow = 1;
inline constexpr std::uint8_t ControlXonXoff = 2;
inline constexpr std::uint8_t ControlHardwareFlow = 3;
inline constexpr std::uint8_t ControlDtrOn = 8;
inline constexpr std::uint8_t ControlDtrOff = 9;
inline constexpr std::uint8_t ControlRtsOn = 11;
inline constexpr std::uint8_t ControlRtsOff = 12;
// PURGE-DATA value: the server's receive buffer (what the device sent and we have not been given).
inline constexpr std::uint8_t PurgeReceive = 1;

// The longest subnegotiation kept; a longer one is dropped whole (no COM-port answer is anywhere near it).
inline constexpr std::size_t MaxSubnegotiation = 64;

// Data with every 0xFF doubled, as the Telnet stream carries it.
std::vector<std::uint8_t> EscapeData(std::span<const std::uint8_t> data);

// IAC SB COM-PORT-OPTION command value... IAC SE, with 0xFF in the value doubled.
std::vector<std::uint8_t> ComPortRequest(CommandCode command, std::span<const std::uint8_t> value);

// What the client says first: WILL and DO for BINARY and SUPPRESS-GO-AHEAD, WILL COM-PORT-OPTION.
std::vector<std::uint8_t> OpeningNegotiation();

// One setting to ask of the server, and the answer that confirms it.
struct LineRequest {
    CommandCode Command{};
    std::vector<std::uint8_t> Value;
    bool AnswerRequired = true; //!< a server may say nothing to DTR/RTS on a line without modem lines
    std::string What;           //!< for a reason: "baud rate 19200"
};

// The requests that put a remote line into `settings`: baud, data size, parity, stop size, flow control,
// DTR and RTS. Refused with none when the settings have no remote form (DSR flow, 1.5 stop bits).
std::optional<std::vector<LineRequest>> LineRequests(const LineSettings& settings);

// A complete COM-PORT-OPTION subnegotiation from the server: the command (with its + 100) and the value.
struct ServerAnswer {
    std::uint8_t Command = 0;
    std::vector<std::uint8_t> Value;
    bool operator==(const ServerAnswer&) const = default;
};

// A Telnet stream from the server, byte by byte, whatever the split across reads: data (with IAC IAC
// undone) goes to Data, COM-port answers to Answers, and the replies the client owes to the server's
// option negotiation to Replies. The client's own WILL/DO are assumed sent (OpeningNegotiation).
class StreamParser {
  public:
    void Feed(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t> Data;    //!< taken by the caller as it likes
    std::vector<ServerAnswer> Answers; //!< idem
    std::vector<std::uint8_t> Replies; //!< to be sent to the server, then cleared by the caller

    bool ComPortAccepted() const { return comPortAccepted_; } //!< the server said DO COM-PORT-OPTION
    bool ComPortRefused() const { return comPortRefused_; }   //!< the server said DONT COM-PORT-OPTION
    bool NegotiationSeen() const { return negotiationSeen_; } //!< any Telnet command at all

  private:
    enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };
    void Negotiate(std::uint8_t verb, std::uint8_t option);
    void EndSubnegotiation();

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
    bool subTooLong_ = false;
    // Options the client has agreed to, as far as it told the server: answering only changes keeps two
    // agreeing sides from replying to each other for ever.
    std::array<bool, 256> weWill_{};
    std::array<bool, 256> weDo_{};
    std::array<bool, 256> refusedWill_{}; //!< DONT sent for the server's WILL
    std::array<bool, 256> refusedDo_{};   //!< WONT sent for the server's DO
    bool initialised_ = false;
    bool comPortAccepted_ = false;
    bool comPortRefused_ = false;
    bool negotiationSeen_ = false;
};

// Whether an answer is the server's word on a request (the same command + 100; for SET-CONTROL, the same
// kind of setting), and whether it confirms it (the same value as asked for).
bool Answers(const ServerAnswer& answer, const LineRequest& request);
bool Confirms(const ServerAnswer& answer, const LineRequest& request);

// Printable text of what a server said, for a reason: control characters dropped, spaces trimmed, at most
// 120 characters.
std::string PrintableText(std::span<const std::uint8_t> bytes);

} // namespace platform::comport
