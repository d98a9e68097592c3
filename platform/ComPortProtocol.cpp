/*
 * Builds the bytes a Telnet COM-port client sends and parses the stream that comes back, with no
 * connection of its own. OpeningNegotiation has to go out first, because StreamParser starts from
 * the assumption that it was sent. LineRequests turns line settings into requests, ComPortRequest
 * frames a command with its value, and Answers and Confirms match a request against what the
 * parser collected. Feed runs a state machine whose state outlives the call, while Negotiate and
 * EndSubnegotiation fill the queues the caller empties.
 */
#include "platform/ComPortProtocol.h"

#include <algorithm>

namespace platform::comport {
namespace {

bool Wanted(std::uint8_t option) {
    return option == OptionBinary || option == OptionSuppressGoAhead || option == OptionComPort;
}

// SET-CONTROL carries several settings under one command; an answer belongs to the request of its group.
int ControlGroup(std::uint8_t value) {
    // The ranges are tested in ascending order, so each test needs only its upper bound: 8 and 9
    // (DTR on and off) both give 2, while 11 gives 3.
    if (value <= 3)
        return 0; // outbound flow control
    if (value <= 6)
        return 1; // break
    if (value <= 9)
        return 2; // DTR
    if (value <= 12)
        return 3; // RTS
    return 4;     // inbound flow control and the rest
}

} // namespace

std::vector<std::uint8_t> EscapeData(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 4);
    for (std::uint8_t b : data) {
        out.push_back(b);
        if (b == Iac)
            out.push_back(Iac);
    }
    return out;
}

std::vector<std::uint8_t> ComPortRequest(CommandCode command, std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> out{Iac, Sb, OptionComPort, static_cast<std::uint8_t>(command)};
    // Only the value can need doubling: the option and the command codes all lie below 255. An
    // undoubled 255 in a baud rate would be read as the start of a Telnet command.
    const std::vector<std::uint8_t> escaped = EscapeData(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.insert(out.end(), {Iac, Se});
    return out;
}

std::vector<std::uint8_t> OpeningNegotiation() {
    return {Iac, Will, OptionBinary,          Iac, Do,   OptionBinary, Iac, Will, OptionSuppressGoAhead,
            Iac, Do,   OptionSuppressGoAhead, Iac, Will, OptionComPort};
}

std::optional<std::vector<LineRequest>> LineRequests(const LineSettings& settings) {
    // XON/XOFF together with CTS flow is refused too, since the single flow request below can
    // carry only one of the two.
    if (settings.baud == 0 || settings.dataBits < 5 || settings.dataBits > 8 ||
        (settings.stopBits != 1 && settings.stopBits != 2) || settings.dsrFlow || settings.dsrSensitivity ||
        (settings.xonXoff && settings.ctsFlow))
        return std::nullopt;
    static constexpr std::uint8_t ParityCodes[] = {1, 2, 3, 4, 5}; // None, Odd, Even, Mark, Space
    static constexpr const char* ParityNames[] = {"none", "odd", "even", "mark", "space"};
    // The parity's numeric value indexes both tables, so their order has to follow the enum's.
    const auto parity = static_cast<std::size_t>(settings.parity);
    const std::uint32_t baud = settings.baud;
    const std::uint8_t flow = settings.xonXoff   ? ControlXonXoff
                              : settings.ctsFlow ? ControlHardwareFlow
                                                 : ControlNoFlow;
    // The baud rate travels as four bytes, highest first: 19200 is 0x4B00 and becomes 0, 0, 75, 0.
    std::vector<LineRequest> requests{
        {CommandCode::SetBaudRate,
         {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)},
         true,
         "baud rate " + std::to_string(baud)},
        {CommandCode::SetDataSize,
         {static_cast<std::uint8_t>(settings.dataBits)},
         true,
         std::to_string(settings.dataBits) + " data bits"},
        {CommandCode::SetParity, {ParityCodes[parity]}, true, std::string("parity ") + ParityNames[parity]},
        {CommandCode::SetStopSize,
         {static_cast<std::uint8_t>(settings.stopBits)},
         true,
         std::to_string(settings.stopBits) + " stop bits"},
        {CommandCode::SetControl, {flow}, true, "flow control"},
        {CommandCode::SetControl, {settings.dtr ? ControlDtrOn : ControlDtrOff}, false, "DTR"},
        {CommandCode::SetControl, {settings.rts ? ControlRtsOn : ControlRtsOff}, false, "RTS"},
    };
    return requests;
}

// The value must match byte for byte, so a server that reports a different baud rate has answered
// the request without confirming it.
bool Confirms(const ServerAnswer& answer, const LineRequest& request) {
    return answer.Command == static_cast<std::uint8_t>(request.Command) + ServerOffset &&
           answer.Value == request.Value;
}

bool Answers(const ServerAnswer& answer, const LineRequest& request) {
    if (answer.Command != static_cast<std::uint8_t>(request.Command) + ServerOffset)
        return false;
    // Other commands set one thing each, so the command alone identifies the request. For a DTR
    // request of 8, an answer of 105 with value 9 belongs to it but does not confirm it; value 11
    // speaks of RTS and is no answer to it.
    if (request.Command != CommandCode::SetControl)
        return true;
    return answer.Value.size() == 1 && !request.Value.empty() &&
           ControlGroup(answer.Value[0]) == ControlGroup(request.Value[0]);
}

void StreamParser::Feed(std::span<const std::uint8_t> bytes) {
    if (!initialised_) {
        // What OpeningNegotiation offered counts as said, so the server's agreement is not answered again.
        weWill_[OptionBinary] = weDo_[OptionBinary] = true;
        weWill_[OptionSuppressGoAhead] = weDo_[OptionSuppressGoAhead] = true;
        weWill_[OptionComPort] = true;
        initialised_ = true;
    }
    for (std::uint8_t b : bytes) {
        switch (state_) {
        case State::Data:
            if (b == Iac)
                state_ = State::Iac;
            else
                Data.push_back(b);
            break;
        case State::Iac:
            negotiationSeen_ = true;
            if (b == Iac) {
                Data.push_back(Iac);
                state_ = State::Data;
            } else if (b == Will || b == Wont || b == Do || b == Dont) {
                // Kept in a member because the option byte may arrive only with the next Feed.
                verb_ = b;
                state_ = State::Option;
            } else if (b == Sb) {
                sub_.clear();
                subTooLong_ = false;
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, GA, AYT and the rest carry nothing for us
            }
            break;
        case State::Option:
            Negotiate(verb_, b);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == Iac)
                state_ = State::SubIac;
            else if (sub_.size() < MaxSubnegotiation)
                sub_.push_back(b);
            else
                subTooLong_ = true;
            break;
        case State::SubIac:
            if (b == Iac) {
                // A doubled 255 counts as one byte towards the limit, as it is stored undone.
                if (sub_.size() < MaxSubnegotiation)
                    sub_.push_back(Iac);
                else
                    subTooLong_ = true;
                state_ = State::Sub;
            } else if (b == Se) {
                EndSubnegotiation();
                state_ = State::Data;
            } else {
                // IAC followed by anything else ends a malformed subnegotiation; the command it starts is
                // read as one.
                sub_.clear();
                // The state must change before the byte is fed again, so that it is read as the
                // one following an IAC. The nested call goes no deeper, because that state never
                // calls Feed.
                state_ = State::Iac;
                const std::uint8_t again[] = {b};
                Feed(again);
            }
            break;
        }
    }
}

void StreamParser::Negotiate(std::uint8_t verb, std::uint8_t option) {
    const auto reply = [this, option](std::uint8_t answer) {
        Replies.insert(Replies.end(), {Iac, answer, option});
    };
    switch (verb) {
    case Will: // the server offers to do it
        if (Wanted(option)) {
            // COM-PORT-OPTION is not preset in this direction, so a server's first WILL for it is
            // still answered with DO.
            if (!weDo_[option]) {
                weDo_[option] = true;
                reply(Do);
            }
        } else if (!refusedWill_[option]) {
            // The refusal flag is never cleared, so a server repeating its offer gets one DONT per
            // option and no more.
            refusedWill_[option] = true;
            reply(Dont);
        }
        break;
    case Wont:
        if (weDo_[option]) {
            weDo_[option] = false;
            reply(Dont);
        }
        break;
    case Do: // the server asks us to do it
        if (Wanted(option)) {
            // Noted outside the change test: after the opening, weWill_ is already true, so the
            // server's agreement produces no reply and would otherwise pass unnoticed.
            if (option == OptionComPort)
                comPortAccepted_ = true;
            if (!weWill_[option]) {
                weWill_[option] = true;
                reply(Will);
            }
        } else if (!refusedDo_[option]) {
            refusedDo_[option] = true;
            reply(Wont);
        }
        break;
    case Dont:
        if (option == OptionComPort)
            comPortRefused_ = true;
        if (weWill_[option]) {
            weWill_[option] = false;
            reply(Wont);
        }
        break;
    default:
        break;
    }
}

void StreamParser::EndSubnegotiation() {
    // Two bytes are the least that counts, the option and the command; the value may be empty. The
    // bytes 44, 101, 0, 0, 75, 0 become command 101 with value 0, 0, 75, 0.
    if (subTooLong_ || sub_.size() < 2 || sub_[0] != OptionComPort)
        return;
    Answers.push_back({sub_[1], std::vector<std::uint8_t>(sub_.begin() + 2, sub_.end())});
}

std::string PrintableText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        // Bytes from 0x7F up are dropped as well. Each line break or tab becomes its own space, so
        // a CR LF inside the text leaves two.
        if (b >= 0x20 && b < 0x7F)
            text.push_back(static_cast<char>(b));
        else if (b == '\r' || b == '\n' || b == '\t')
            text.push_back(' ');
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // The dots come on top of the 120 characters kept, so a text of 130 comes back as 123.
    if (text.size() > 120)
        text = text.substr(0, 120) + "...";
    return text;
}

} // namespace platform::comport
