// The Telnet COM-port client on bytes: what it sends, and how it reads a server's stream however it is split.
#include "platform/ComPortProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::comport::CommandCode;
using platform::comport::ServerAnswer;
using platform::comport::StreamParser;

TEST(ComPortProtocol, DataAndRequestsDoubleEveryFF) {
    // A lone FF opens a Telnet command, so an FF in the data goes out twice: the two between 01
    // and 02 become four.
    EXPECT_EQ(platform::comport::EscapeData(Bytes{0x01, 0xFF, 0xFF, 0x02}),
              (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));
    EXPECT_EQ(platform::comport::EscapeData(Bytes{}), Bytes{});
    // A baud rate whose bytes hold 0xFF: 0x0001FF00 = 130816.
    const Bytes baud{0x00, 0x01, 0xFF, 0x00};
    // Only the value is escaped. The FF of the opening FF FA and of the closing FF F0 stays
    // single, because the server must read those as commands.
    EXPECT_EQ(platform::comport::ComPortRequest(CommandCode::SetBaudRate, baud),
              (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xF0}));
}

TEST(ComPortProtocol, OpeningOffersBinarySuppressGoAheadAndComPort) {
    // Options 00 and 03 are both offered (FF FB) and asked for (FF FD), so they cover both
    // directions; 2C is only offered, and the server agrees to it with FF FD 2C.
    EXPECT_EQ(platform::comport::OpeningNegotiation(), (Bytes{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB,
                                                              0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x2C}));
}

TEST(ComPortProtocol, LineRequestsForEachSetting) {
    struct Case {
        const char* Name;
        platform::LineSettings Settings;
        Bytes Expected; //!< all requests, in order
    };
    // Each case expects seven requests in the same order, as noted on the first. The baud rate is
    // four bytes, highest first: 115200 is 0x0001C200, so 00 01 C2 00. Command 05 carries three
    // settings told apart by value: 01 to 03 for flow, 08 or 09 for DTR on or off, 0B or 0C for
    // RTS on or off.
    const Case cases[] = {
        {"19200 8N1, DTR and RTS dropped",
         {19200, 8, platform::Parity::None, 1},
         {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0, // baud 19200
          0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0,                   // 8 data bits
          0xFF, 0xFA, 0x2C, 0x03, 0x01, 0xFF, 0xF0,                   // no parity
          0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0,                   // 1 stop bit
          0xFF, 0xFA, 0x2C, 0x05, 0x01, 0xFF, 0xF0,                   // no flow control
          0xFF, 0xFA, 0x2C, 0x05, 0x09, 0xFF, 0xF0,                   // DTR off
          0xFF, 0xFA, 0x2C, 0x05, 0x0C, 0xFF, 0xF0}},                 // RTS off
        {"115200 7E2, XON/XOFF, DTR and RTS up",
         {115200, 7, platform::Parity::Even, 2, true, false, false, false, true, true},
         {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C,
          0x02, 0x07, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x03, 0x03, 0xFF, 0xF0, 0xFF, 0xFA,
          0x2C, 0x04, 0x02, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x05, 0x02, 0xFF, 0xF0, 0xFF,
          0xFA, 0x2C, 0x05, 0x08, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x05, 0x0B, 0xFF, 0xF0}},
        {"1200 5O1 mark, hardware flow",
         {1200, 5, platform::Parity::Mark, 1, false, true},
         {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x04, 0xB0, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C,
          0x02, 0x05, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x03, 0x04, 0xFF, 0xF0, 0xFF, 0xFA,
          0x2C, 0x04, 0x01, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x05, 0x03, 0xFF, 0xF0, 0xFF,
          0xFA, 0x2C, 0x05, 0x09, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x05, 0x0C, 0xFF, 0xF0}},
    };
    for (const Case& c : cases) {
        const auto requests = platform::comport::LineRequests(c.Settings);
        ASSERT_TRUE(requests) << c.Name;
        Bytes all;
        for (const auto& request : *requests) {
            const Bytes one = platform::comport::ComPortRequest(request.Command, request.Value);
            all.insert(all.end(), one.begin(), one.end());
        }
        EXPECT_EQ(all, c.Expected) << c.Name;
    }
    // No remote form: DSR flow, 1.5 stop bits (given as 3), no baud rate.
    platform::LineSettings dsr{9600};
    dsr.dsrFlow = true;
    EXPECT_FALSE(platform::comport::LineRequests(dsr));
    EXPECT_FALSE(platform::comport::LineRequests({9600, 8, platform::Parity::None, 3}));
    // On the wire a baud rate of zero asks for the present rate instead of setting one, so it
    // cannot be a setting.
    EXPECT_FALSE(platform::comport::LineRequests({0}));
}

TEST(ComPortProtocol, AnswersBelongToTheirRequest) {
    // The result is copied into a local, so the references below stay valid. The indexes rest on
    // the request order: 0 is the baud rate, 4 flow control, 5 DTR.
    const auto requests = *platform::comport::LineRequests({19200, 8, platform::Parity::None, 1});
    const auto& baud = requests[0];
    const auto& flow = requests[4];
    const auto& dtr = requests[5];
    // A server answers with the request's command plus 100, so 101 belongs to command 1. Confirms
    // also wants the value asked for, here 00 00 4B 00 for 19200; Answers accepts a different rate
    // too.
    EXPECT_TRUE(platform::comport::Confirms({101, {0x00, 0x00, 0x4B, 0x00}}, baud));
    EXPECT_TRUE(platform::comport::Answers({101, {0x00, 0x00, 0x25, 0x80}}, baud));
    EXPECT_FALSE(platform::comport::Confirms({101, {0x00, 0x00, 0x25, 0x80}}, baud)); // 9600 instead
    EXPECT_FALSE(platform::comport::Answers({102, {0x08}}, baud));
    // SET-CONTROL answers share one command; the value says which setting they speak of.
    EXPECT_TRUE(platform::comport::Answers({105, {0x01}}, flow));
    // 09 is a DTR value, so it must not pass for the answer to a flow request, although both use
    // command 105.
    EXPECT_FALSE(platform::comport::Answers({105, {0x09}}, flow));
    EXPECT_TRUE(platform::comport::Answers({105, {0x08}}, dtr));
    EXPECT_FALSE(platform::comport::Confirms({105, {0x08}}, dtr)); // DTR on where off was asked for
}

// One server stream and what the parser must hold once all of it is fed: data with FF undoubled,
// answers in order, bytes to send back, and whether the server agreed to option 2C.
struct ParserCase {
    const char* Name;
    Bytes Stream;
    Bytes Data;
    std::vector<ServerAnswer> Answers;
    Bytes Replies;
    bool Accepted;
};

// What ser2net says first, as it says it: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO
// COM-PORT-OPTION.
const Bytes ServerHello{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
                        0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C};

// Agreement to what the opening negotiation proposed gets no reply, since acknowledging
// acknowledgements could go on for ever. A refusal depends on the verb: the offer FF FB 18 gets FF
// FE 18, the demand FF FD 1F gets FF FC 1F.
const ParserCase ParserCases[] = {
    {"a server's hello: only ECHO is refused", ServerHello, {}, {}, {0xFF, 0xFE, 0x01}, true},
    {"data with a doubled FF", {0x41, 0xFF, 0xFF, 0x42}, {0x41, 0xFF, 0x42}, {}, {}, false},
    {"an answer amid data",
     {0x40, 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0, 0x41},
     {0x40, 0x41},
     {{101, {0x00, 0x00, 0x4B, 0x00}}},
     {},
     false},
    {"an answer whose value holds FF",
     {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xF0},
     {},
     {{101, {0x00, 0x01, 0xFF, 0x00}}},
     {},
     false},
    {"a subnegotiation of another option is ignored",
     {0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0, 0x33},
     {0x33},
     {},
     {},
     false},
    {"an unknown option offered and asked for is refused once",
     {0xFF, 0xFB, 0x18, 0xFF, 0xFB, 0x18, 0xFF, 0xFD, 0x1F, 0xFF, 0xFD, 0x1F},
     {},
     {},
     {0xFF, 0xFE, 0x18, 0xFF, 0xFC, 0x1F},
     false},
    {"NOP and go-ahead carry nothing",
     {0x01, 0xFF, 0xF1, 0x02, 0xFF, 0xF9, 0x03},
     {0x01, 0x02, 0x03},
     {},
     {},
     false},
    {"the server withdraws BINARY: agreed to", {0xFF, 0xFC, 0x00}, {}, {}, {0xFF, 0xFE, 0x00}, false},
    {"a subnegotiation broken by a command: the command still counts",
     {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFD, 0x2C, 0x44},
     {0x44},
     {},
     {},
     true},
};

// The same stream in one read, byte by byte, and cut in two at every place: the same outcome.
TEST(ComPortProtocol, ParserSurvivesEverySplit) {
    for (const ParserCase& c : ParserCases) {
        // Each entry is one way to deliver the stream. Entry 0 is the whole, entry 1 single bytes,
        // and entry s from 2 on cuts after s - 1 bytes: "split 5" in a failure means a first piece
        // of 4 bytes.
        std::vector<std::vector<Bytes>> splits;
        splits.push_back({c.Stream});
        std::vector<Bytes> single;
        for (std::uint8_t b : c.Stream)
            single.push_back({b});
        splits.push_back(single);
        for (std::size_t cut = 1; cut < c.Stream.size(); ++cut)
            splits.push_back({Bytes(c.Stream.begin(), c.Stream.begin() + static_cast<std::ptrdiff_t>(cut)),
                              Bytes(c.Stream.begin() + static_cast<std::ptrdiff_t>(cut), c.Stream.end())});
        for (std::size_t s = 0; s < splits.size(); ++s) {
            // A parser keeps its place between feeds and its results add up, so each split needs a
            // fresh one.
            StreamParser parser;
            for (const Bytes& piece : splits[s])
                parser.Feed(piece);
            EXPECT_EQ(parser.Data, c.Data) << c.Name << ", split " << s;
            EXPECT_EQ(parser.Answers, c.Answers) << c.Name << ", split " << s;
            EXPECT_EQ(parser.Replies, c.Replies) << c.Name << ", split " << s;
            EXPECT_EQ(parser.ComPortAccepted(), c.Accepted) << c.Name << ", split " << s;
        }
    }
}

TEST(ComPortProtocol, RefusalAndOverlongSubnegotiation) {
    StreamParser refused;
    // The server's DONT for 2C counts as the refusal and is acknowledged with WONT, FF FC 2C.
    refused.Feed(Bytes{0xFF, 0xFE, 0x2C});
    EXPECT_TRUE(refused.ComPortRefused());
    EXPECT_FALSE(refused.ComPortAccepted());
    EXPECT_EQ(refused.Replies, (Bytes{0xFF, 0xFC, 0x2C}));

    // A subnegotiation longer than any answer is dropped whole; the stream goes on after it.
    StreamParser parser;
    Bytes stream{0xFF, 0xFA, 0x2C, 0x65};
    stream.insert(stream.end(), 200, 0x11);
    // The parser must still find the closing FF F0 while it drops the content, or the 7A behind it
    // would be lost too.
    stream.insert(stream.end(), {0xFF, 0xF0, 0x7A});
    parser.Feed(stream);
    EXPECT_TRUE(parser.Answers.empty());
    EXPECT_EQ(parser.Data, Bytes{0x7A});
}

TEST(ComPortProtocol, PrintableTextOfAServersWords) {
    const std::string inUse = "Port already in use\r\n";
    EXPECT_EQ(platform::comport::PrintableText(Bytes(inUse.begin(), inUse.end())), "Port already in use");
    // The control bytes 00, 1B and 0D go; 5B and 41 are printable and stay. 0x81 below lies
    // outside ASCII and goes as well.
    EXPECT_EQ(platform::comport::PrintableText(Bytes{0x00, 0x1B, 0x5B, 0x41, 0x0D}), "[A");
    EXPECT_EQ(platform::comport::PrintableText(Bytes{0x81, 0x0A}), "");
    EXPECT_EQ(platform::comport::PrintableText(Bytes(300, 'x')).size(), 123u);
}

} // namespace
