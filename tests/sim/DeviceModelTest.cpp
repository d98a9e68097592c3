/*
 * Request frames go straight into DeviceModel::Handle, with no transport in between, and the tests
 * judge the returned ReplyAction list: its bytes, its length and its delays, gaps and pacing. The
 * link passed to Handle matters, because the serial line gets follow-up frames as extra actions
 * while USB has to fetch them with further requests. A model remembers things between calls, such
 * as the 29-bit set-up, stored replies and a pending retry, so tests build a fresh model wherever
 * earlier requests must not count. Where one model serves several requests, their order is part of
 * the test.
 */
#include "sim/DeviceModel.h"

#include "SimTestFrames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace sim;
using simtest::Frame;
using simtest::Head;
using simtest::Request;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Request builds a whole frame from the leading bytes. Its optional second argument is how far the
// checksum is put below the normal one, so leaving it out gives the normal checksum.
const Frame GmRequest = Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x01});
const Frame FordRequest = Request({0x80, 0x05, 0x68, 0x6A, 0x01, 0x00});
const Frame IsoRequest = Request({0x01, 0x05, 0x68, 0x6A, 0x01, 0x00});
const Frame CanRequest = Request({0xA0, 0x08, 0x02, 0x09, 0x02});
// Holds the 13 judged bytes only. On the serial line a checksum follows as byte 13, which has a
// test of its own.
const Bytes GmReply{0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};
// 0x14 announces 20 bytes. Six of them, from 0x49 to the last 0xFF, are in this frame, and the
// other 14 come seven each in the two frames marked 0x21 and 0x22.
const Bytes CanFirstFrame{0x40, 0x88, 0x10, 0x14, 0x49, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};

// One request and the start of its expected reply. The name also becomes the test's name, so it
// must be unique and made of letters and digits.
struct ReplyCase {
    std::string name;
    Frame request;
    Bytes replyHead; //!< the reply's first bytes; the rest is not judged here
};

// Each value is different, so a reply that reports the wrong field fails. 0x21 and 0x3C are
// expected in the reply to the lowered 0x02 request, 0x35 under 0xA9, 0x12 under 0xFE and the
// serial number in bytes 11 and 12 under 0xF0.
ModelOptions Versions() {
    ModelOptions options;
    options.legacyVersion = 0x21;
    options.canVersion = 0x35;
    options.usbVersion = 0x12;
    options.destinationAddress = 0x3C;
    options.serialNumber = {0xAB, 0xCD};
    return options;
}

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// ReplyCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleReply : public testing::TestWithParam<ReplyCase> {};

// Only the first action is judged, since a CAN request yields further ones on the serial line.
TEST_P(SingleReply, OnBothLinks) {
    for (Link link : {Link::Rs232, Link::Usb}) {
        DeviceModel model(Versions());
        const std::vector<ReplyAction> actions = model.Handle(GetParam().request, link);
        // Has to be fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(actions.empty());
        const Bytes& reply = actions.front().bytes;
        // The serial reply is 14 bytes long, while a USB report is 16.
        EXPECT_EQ(reply.size(), link == Link::Rs232 ? 14u : 16u);
        EXPECT_EQ(Head(reply, GetParam().replyHead.size()), GetParam().replyHead);
        EXPECT_EQ(actions.front().delay, Milliseconds(0));
    }
}

// Three outcomes are covered. A known request is answered with 0x40 and its reply code, an unknown
// one with 0x40 0x80, and one with a wrong checksum with 0x7F and the command it carried. The
// command alone does not decide: 0x02 is a check when its sixth byte is 0x01, an info request when
// it is 0x00 and unknown when it is 0x02. That choice also sets which checksum is due, the normal
// one for the check and one lower for the info request.
INSTANTIATE_TEST_SUITE_P(
    Requests, SingleReply,
    testing::Values(
        ReplyCase{"Gm", GmRequest, GmReply},
        ReplyCase{"Ford",
                  FordRequest,
                  {0x40, 0x84, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
        ReplyCase{"Iso",
                  IsoRequest,
                  {0x40, 0x81, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}},
        ReplyCase{"Can", CanRequest, CanFirstFrame},
        ReplyCase{"GmFromAnotherAddress", Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x01}, 0, 0x3C), GmReply},
        ReplyCase{"Probe",
                  Request({0x83}),
                  {0x40, 0x83, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        ReplyCase{"Info1", Request({0x00}), {0x40, 0x00}},
        ReplyCase{"Info2Lowered",
                  Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x00}, 1),
                  {0x40, 0x02, 0x21, 0, 0, 0, 0x3C}},
        ReplyCase{"Info3", Request({0xA9}), {0x40, 0xA9, 0x35}},
        ReplyCase{"Info4Lowered",
                  Request({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0x3C),
                  {0x40, 0xFE, 0x12}},
        ReplyCase{"Info5Lowered", Request({0xF0}, 1), {0x40, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD}},
        ReplyCase{"SidAddress", Request({0xA2, 0xFB, 0xE0}), {0x40, 0xA2, 0x00}},
        ReplyCase{"EidAddress", Request({0xA3, 0xC6, 0xCB, 0x33, 0xF1}), {0x40, 0xA3, 0x00}},
        ReplyCase{"SidMaskFilter", Request({0xA6, 0xFC, 0x00, 0xFC, 0x00}), {0x40, 0xA6, 0x00}},
        ReplyCase{"EidMaskFilter",
                  Request({0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00}, 0, 0xFF),
                  {0x40, 0xA7, 0x00}},
        ReplyCase{"UnknownCommand", Request({0x55, 0x01, 0x02}), {0x40, 0x80}},
        ReplyCase{"GmCommandOtherPayload", Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x02}), {0x40, 0x80}},
        // Wrong checksums: one lowered where the normal one is due, the normal one where a lowered one is
        // due.
        ReplyCase{"GmLowered", Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x01}, 1), {0x7F, 0x02, 0x00}},
        ReplyCase{"Info2NotLowered", Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x00}), {0x7F, 0x02, 0x00}},
        ReplyCase{
            "Info4NotLowered", Request({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), {0x7F, 0xFE}},
        ReplyCase{"Info5NotLowered", Request({0xF0}), {0x7F, 0xF0}},
        ReplyCase{"ProbeChecksumOff", Request({0x83}, -5), {0x7F, 0x83}}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// Byte 0 stays outside the sum, which wraps at 256. For the bytes of GmReply, bytes 1 to 12 add up
// to 1098, and 1098 - 4 * 256 leaves 74, or 0x4A.
TEST(DeviceModel, ReplyByte13CarriesTheSumOfBytes1To12) {
    DeviceModel model;
    const Bytes reply = model.Handle(GmRequest, Link::Rs232).front().bytes;
    std::uint8_t sum = 0;
    for (std::size_t k = 1; k < 13; ++k)
        sum = static_cast<std::uint8_t>(sum + reply[k]);
    EXPECT_EQ(reply[13], sum);
}

// A frame has 15 bytes, so 14 are one short. The model then gives no action at all, not even a
// 0x7F reply.
TEST(DeviceModel, ShortInputIsNotARequest) {
    DeviceModel model;
    EXPECT_TRUE(model.Handle(std::span<const std::uint8_t>(GmRequest.data(), 14), Link::Rs232).empty());
}

// The same request runs on two separate models. The serial one returns all three frames at once,
// the USB one keeps two back until 0xF1 and 0xF2 ask for them.
TEST(DeviceModel, CanAnswerComesAsThreeFramesOnRs232AndIsFetchedOnUsb) {
    const Bytes first{0x40, 0x88, 0x21};
    const Bytes second{0x40, 0x88, 0x22};

    DeviceModel serial;
    const std::vector<ReplyAction> actions = serial.Handle(CanRequest, Link::Rs232);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(Head(actions[0].bytes, 13), CanFirstFrame);
    EXPECT_EQ(Head(actions[1].bytes, 3), first);
    EXPECT_EQ(Head(actions[2].bytes, 3), second);
    // No pause is asked for between the frames, so they follow each other directly.
    for (const ReplyAction& action : actions)
        EXPECT_EQ(action.delay, Milliseconds(0));

    DeviceModel usb;
    // Exactly one action shows that the consecutive frames are held back on USB and not queued
    // behind the first.
    ASSERT_EQ(usb.Handle(CanRequest, Link::Usb).size(), 1u);
    // The fetches must go to the model that took the CAN request, since the frames they ask for
    // are kept there.
    const std::vector<ReplyAction> f1 = usb.Handle(Request({0xF1}), Link::Usb);
    const std::vector<ReplyAction> f2 = usb.Handle(Request({0xF2}), Link::Usb);
    ASSERT_EQ(f1.size(), 1u);
    ASSERT_EQ(f2.size(), 1u);
    EXPECT_EQ(Head(f1[0].bytes, 3), first);
    EXPECT_EQ(Head(f2[0].bytes, 3), second);
    // The consecutive frames carry the 14 characters that complete the 20 announced bytes.
    EXPECT_EQ(Bytes(f1[0].bytes.begin() + 3, f1[0].bytes.begin() + 10),
              Bytes(actions[1].bytes.begin() + 3, actions[1].bytes.begin() + 10));
}

// The option moves every expected checksum down by one. A check that normally needs the plain sum
// now needs one less, and an info request that normally needs one less now needs two less.
TEST(DeviceModel, BadChecksumExpectedAcceptsOnlyChecksumsOneLower) {
    ModelOptions options;
    options.badChecksumExpected = true;
    DeviceModel model(options);
    EXPECT_EQ(
        Head(model.Handle(Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x01}, 1), Link::Rs232).front().bytes, 2),
        Bytes({0x40, 0x82}));
    // The normal checksum, right for a model without the option, is now refused.
    EXPECT_EQ(Head(model.Handle(GmRequest, Link::Rs232).front().bytes, 2), Bytes({0x7F, 0x02}));
    // The info requests the tester lowers by one anyway arrive two below the sum.
    EXPECT_EQ(
        Head(model.Handle(Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x00}, 2), Link::Usb).front().bytes, 2),
        Bytes({0x40, 0x02}));
    // One below is what 0xF0 needs by default, so this refusal shows that the info requests moved
    // too.
    EXPECT_EQ(Head(model.Handle(Request({0xF0}, 1), Link::Usb).front().bytes, 2), Bytes({0x7F, 0xF0}));
}

// --- auto-detection
// -------------------------------------------------------------------------------------------

const Frame DetectSteps[] = {
    Request({0x01, 0x05, 0x68, 0x6A, 0xFF, 0x01}),
    Request({0x49, 0x05, 0x68, 0x6A, 0xF1, 0x01}),
    Request({0x80, 0x05, 0x61, 0x6A, 0xF1, 0x01}),
    Request({0xA0, 0x08, 0x02, 0x01}),
    Request({0x87, 0x04, 0xC1, 0x33, 0xF1, 0x81}),
    Request({0xA0, 0x08, 0x02, 0x01}),
    Request({0x85, 0x04, 0xC1, 0x33, 0xF1, 0x81}),
    Request({0x85, 0x05, 0x68, 0x6A, 0xFF, 0x01}),
    Request({0x10, 0x05, 0x68, 0x6A, 0xF1, 0x01, 0x0C}),
    Request({0x01, 0x04, 0xC1, 0x33, 0xF1, 0x81}),
    Request({0xA0, 0x08, 0x02, 0x01}),
    Request({0xA0, 0x08, 0x02, 0x01}),
};

// Walks the twelve steps the way the tester does, with the 29-bit set-up pair before steps 6 and 11.
// Returns the step that found the bus, 0 when none did.
int Detect(DeviceModel& model, Link link) {
    // These two frames prepare the model for one 29-bit request. They are sent again before step
    // 11 because the request at step 6 uses the set-up up.
    const Frame eidAddress = Request({0xA3, 0xC6, 0xCB, 0x33, 0xF1});
    const Frame eidMaskFilter = Request({0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00});
    for (int step = 1; step <= 12; ++step) {
        // Steps 4, 6, 11 and 12 send the same frame. Only this pair and the steps gone before tell
        // the model which of them it is seeing.
        if (step == 6 || step == 11) {
            model.Handle(eidAddress, link);
            model.Handle(eidMaskFilter, link);
        }
        // Steps count from 1 and the array from 0.
        const std::vector<ReplyAction> actions = model.Handle(DetectSteps[step - 1], link);
        if (actions.empty())
            continue;
        const Bytes& reply = actions.front().bytes;
        // Two replies mean that no bus answered: 0x40 0x80, and a reply starting with two zero
        // bytes. Anything else ends the walk as a find, even a 0x7F refusal, so a wrong checksum
        // in DetectSteps would show up as a wrong step number.
        const bool nothing = (reply[0] == 0x40 && reply[1] == 0x80) || (reply[0] == 0x00 && reply[1] == 0x00);
        if (!nothing)
            return step;
    }
    return 0;
}

// A bus to attach and the step at which Detect should stop, with 0 for a bus that is not found.
struct DetectCase {
    std::string name;
    Bus bus;
    // A sleeping bus misses its first matching step and answers at a later one.
    bool sleeping;
    int step;
};

void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter is shared by both links, so a bus has to be found at the same step on each.
class AutoDetect : public testing::TestWithParam<DetectCase> {};

// The model is kept for both runs on a link. State left over from the first run, such as an ECU
// still awake or a set-up still pending, would move the second result.
TEST_P(AutoDetect, FindsTheBusAtItsStepRunAfterRun) {
    for (Link link : {Link::Rs232, Link::Usb}) {
        ModelOptions options;
        options.bus = GetParam().bus;
        options.sleeping = GetParam().sleeping;
        DeviceModel model(options);
        EXPECT_EQ(Detect(model, link), GetParam().step);
        // The ECU falls asleep again between runs, so a second run ends the same way.
        EXPECT_EQ(Detect(model, link), GetParam().step);
    }
}

// Each of the twelve steps is the expected find of exactly one case. The sleeping variants show
// the second chance: Kwp5Baud moves from step 7 to 10, CanEid from 6 to 11 and Can from 4 to 12.
INSTANTIATE_TEST_SUITE_P(
    Buses, AutoDetect,
    testing::Values(DetectCase{"Iso", Bus::Iso, false, 1}, DetectCase{"Vpw", Bus::Vpw, false, 2},
                    DetectCase{"Pwm", Bus::Pwm, false, 3}, DetectCase{"Can", Bus::Can, false, 4},
                    DetectCase{"KwpFast", Bus::KwpFast, false, 5},
                    DetectCase{"CanEid", Bus::CanEid, false, 6},
                    DetectCase{"Kwp5Baud", Bus::Kwp5Baud, false, 7},
                    DetectCase{"Iso5Baud", Bus::Iso5Baud, false, 8},
                    DetectCase{"IsoNoInit", Bus::IsoNoInit, false, 9},
                    DetectCase{"Kwp5BaudSleeping", Bus::Kwp5Baud, true, 10},
                    DetectCase{"CanEidSleeping", Bus::CanEid, true, 11},
                    DetectCase{"CanSleeping", Bus::Can, true, 12}, DetectCase{"None", Bus::None, false, 0}),
    [](const testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

// Sends the detect frame after the address alone, after address and mask filter, and once more
// with nothing before it. Only the second may find the bus.
TEST(DeviceModel, CanEidNeedsBothHalvesOfTheSetUp) {
    ModelOptions options;
    options.bus = Bus::CanEid;
    const Frame canDetect = Request({0xA0, 0x08, 0x02, 0x01});
    const Frame eidAddress = Request({0xA3, 0xC6, 0xCB, 0x33, 0xF1});
    const Frame eidMaskFilter = Request({0xA7, 0xFF, 0xE3, 0xFF, 0x00, 0xC6, 0xCA, 0xF1, 0x00});

    DeviceModel model(options);
    model.Handle(eidAddress, Link::Usb);
    EXPECT_EQ(Head(model.Handle(canDetect, Link::Usb).front().bytes, 2), Bytes({0x40, 0x80}));
    // The whole pair is sent again, so the result does not depend on whether the address from the
    // first attempt still counts.
    model.Handle(eidAddress, Link::Usb);
    model.Handle(eidMaskFilter, Link::Usb);
    // Any reply other than 0x40 0x80 counts as an answer here, as it does in Detect.
    EXPECT_NE(Head(model.Handle(canDetect, Link::Usb).front().bytes, 2), Bytes({0x40, 0x80}));
    // The set-up is used up by that request.
    EXPECT_EQ(Head(model.Handle(canDetect, Link::Usb).front().bytes, 2), Bytes({0x40, 0x80}));
}

// The attached bus decides the detection requests only. The Ford and ISO checks use commands that
// detection uses too, 0x80 and 0x01, but with other bytes behind them, and must still get their
// check replies.
TEST(DeviceModel, ChecksStillPassWithABusAttached) {
    ModelOptions options;
    options.bus = Bus::Pwm;
    DeviceModel model(options);
    EXPECT_EQ(Head(model.Handle(FordRequest, Link::Rs232).front().bytes, 2), Bytes({0x40, 0x84}));
    EXPECT_EQ(Head(model.Handle(IsoRequest, Link::Rs232).front().bytes, 2), Bytes({0x40, 0x81}));
}

// --- stored replies
// -------------------------------------------------------------------------------------------

Frame Fetch(std::uint8_t command) {
    // The fetch commands are padded with eight 0xFF bytes and carry the normal checksum.
    return Request({command, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}

// Byte 2 numbers the stored replies from 1. With two stored, 0xF2 brings number 1 and 0xF3 number
// 2, and the five fetches from 0xF4 to 0xF8 find nothing.
TEST(DeviceModel, StoredRepliesAreFetchedOnUsbUntilNoneIsLeft) {
    ModelOptions options;
    options.storedReplies = 2;
    DeviceModel model(options);
    EXPECT_EQ(Head(model.Handle(Request({MultiReplyCommand, 0x01}), Link::Usb).front().bytes, 2),
              Bytes({0x40, MultiReplyCommand}));
    EXPECT_EQ(Head(model.Handle(Fetch(0xF2), Link::Usb).front().bytes, 3),
              Bytes({0x40, MultiReplyCommand, 1}));
    EXPECT_EQ(Head(model.Handle(Fetch(0xF3), Link::Usb).front().bytes, 3),
              Bytes({0x40, MultiReplyCommand, 2}));
    // An empty fetch still gives a full report of 16 zero bytes. The parentheses matter, as
    // Bytes{16, 0} would be a vector of two elements. The cast makes a failure print the command
    // as a number, not as a character.
    for (std::uint8_t command = 0xF4; command <= 0xF8; ++command)
        EXPECT_EQ(model.Handle(Fetch(command), Link::Usb).front().bytes, Bytes(16, 0)) << int(command);
}

// Stored replies last only until a request that is not a fetch. The first byte tells the two
// outcomes apart, 0x40 for a reply and 0x00 for nothing found.
TEST(DeviceModel, AnotherRequestDropsTheStoredReplies) {
    DeviceModel model;
    model.Handle(Request({MultiReplyCommand}), Link::Usb);
    model.Handle(GmRequest, Link::Usb);
    EXPECT_EQ(model.Handle(Fetch(0xF2), Link::Usb).front().bytes[0], 0x00);
}

// With nothing stored, a fetch gets the same zero report as one that comes after the last stored
// reply.
TEST(DeviceModel, FetchBeforeAnyMultiReplyFindsNothing) {
    DeviceModel model;
    EXPECT_EQ(model.Handle(Fetch(0xF2), Link::Usb).front().bytes[0], 0x00);
}

// On the serial line nothing has to be fetched, so Handle returns the direct reply and the three
// stored ones together, four actions in all.
TEST(DeviceModel, StoredRepliesFollowUnaskedOnRs232) {
    ModelOptions options;
    options.storedReplies = 3;
    options.storedSpacing = Milliseconds(40);
    DeviceModel model(options);
    const std::vector<ReplyAction> actions = model.Handle(Request({MultiReplyCommand}), Link::Rs232);
    ASSERT_EQ(actions.size(), 4u);
    // Starts at 1 to pass over the direct reply, which makes k the number expected in byte 2. Each
    // delay counts from the end of the action before it, so the replies are spaced 40 ms apart and
    // not sent together.
    for (std::size_t k = 1; k < actions.size(); ++k) {
        EXPECT_EQ(actions[k].delay, Milliseconds(40));
        EXPECT_EQ(actions[k].bytes.size(), 14u);
        EXPECT_EQ(actions[k].bytes[2], k);
    }
}

// --- scenarios
// --------------------------------------------------------------------------------------------------

bool IsRetryReply(const Bytes& reply) {
    // The first two bytes are also those of the unknown-command reply, so bytes 3 and 4 are what
    // mark a retry. Byte 2 is not judged. The reply must have at least 13 bytes.
    if (reply[0] != 0x40 || reply[1] != 0x80 || reply[3] != 0x07 || reply[4] != 0x7F)
        return false;
    for (std::size_t k = 5; k <= 12; ++k)
        if (reply[k] != 0)
            return false;
    return true;
}

// The second round shows that the scenario starts afresh after an answer: retry, answer, retry,
// answer.
TEST(Scenarios, GmRetryAnswersTheRepeat) {
    ModelOptions options;
    options.gmRetry = true;
    DeviceModel model(options);
    for (int check = 0; check < 2; ++check) {
        EXPECT_TRUE(IsRetryReply(model.Handle(GmRequest, Link::Rs232).front().bytes));
        EXPECT_EQ(Head(model.Handle(GmRequest, Link::Rs232).front().bytes, 13), GmReply);
    }
}

// Three requests in a row, one more than the retry and its repeat, all get the retry reply.
TEST(Scenarios, GmRetryTwiceNeverAnswers) {
    ModelOptions options;
    options.gmRetryTwice = true;
    DeviceModel model(options);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(IsRetryReply(model.Handle(GmRequest, Link::Usb).front().bytes));
}

// Tries the first, a middle and the last of the 13 judged bytes. The checksum is left out of the
// comparison, because it may change along with the spoiled byte.
TEST(Scenarios, WrongSpoilsExactlyOneJudgedByte) {
    for (std::size_t position : {std::size_t{0}, std::size_t{5}, std::size_t{12}}) {
        ModelOptions options;
        options.wrong = true;
        options.wrongByte = position;
        DeviceModel model(options);
        for (const Frame& request : {GmRequest, FordRequest, IsoRequest, CanRequest}) {
            // A new model without options gives the correct reply to compare with, while the
            // spoiling model is kept through all four requests.
            DeviceModel healthy;
            const Bytes good = Head(healthy.Handle(request, Link::Rs232).front().bytes, 13);
            const Bytes bad = Head(model.Handle(request, Link::Rs232).front().bytes, 13);
            int differences = 0;
            for (std::size_t k = 0; k < 13; ++k)
                differences += good[k] != bad[k];
            // One difference in total, and that one at the chosen position, together mean that the
            // other twelve bytes are untouched.
            EXPECT_EQ(differences, 1);
            EXPECT_NE(good[position], bad[position]);
        }
    }
}

// Three ways to fail that must stay distinct. Silent gives no action on either link, zeros gives a
// reply of full length with every byte zero, and noAnswer drops the reply on USB but keeps it on
// the serial line.
TEST(Scenarios, SilentZerosAndNoAnswer) {
    ModelOptions silent;
    silent.silent = true;
    ModelOptions zeros;
    zeros.zeros = true;
    ModelOptions noAnswer;
    noAnswer.noAnswer = true;

    for (Link link : {Link::Rs232, Link::Usb}) {
        DeviceModel model(silent);
        EXPECT_TRUE(model.Handle(Request({0x83}), link).empty());
    }
    DeviceModel zero(zeros);
    EXPECT_EQ(zero.Handle(Request({0x83}), Link::Rs232).front().bytes, Bytes(14, 0));
    EXPECT_EQ(zero.Handle(CanRequest, Link::Usb).front().bytes, Bytes(16, 0));
    DeviceModel quiet(noAnswer);
    EXPECT_TRUE(quiet.Handle(Request({0x83}), Link::Usb).empty());
    EXPECT_EQ(quiet.Handle(Request({0x83}), Link::Rs232).size(), 1u);
}

// Switches on all the timing scenarios at once, to show that they combine and which action each
// one touches.
TEST(Scenarios, TimingOfSlowLatePacedAndBabblingReplies) {
    ModelOptions options;
    options.slow = true;
    options.gapAfter = 7;
    options.gap = Milliseconds(41);
    options.late = true;
    options.lateBy = Milliseconds(1700);
    options.pace = true;
    options.babble = true;
    DeviceModel model(options);

    const std::vector<ReplyAction> serial = model.Handle(CanRequest, Link::Rs232);
    ASSERT_EQ(serial.size(), 4u); // three frames and the babble
    // The lateness is on the first action alone. Delays chain, so the later frames are held back
    // by it without a delay of their own.
    EXPECT_EQ(serial[0].delay, Milliseconds(1700));
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(serial[k].gapAfter, 7u);
        EXPECT_EQ(serial[k].gap, Milliseconds(41));
        EXPECT_TRUE(serial[k].paced);
    }
    EXPECT_EQ(serial[1].delay, Milliseconds(0));
    // The babble comes some time after the last frame and is not split by the gap.
    EXPECT_GT(serial[3].delay, Milliseconds(0));
    EXPECT_EQ(serial[3].gapAfter, 0u);

    // Gaps, pacing and babble belong to the serial line; a USB report comes whole, only late.
    const std::vector<ReplyAction> usb = model.Handle(CanRequest, Link::Usb);
    // A single action means that neither the babble nor the consecutive frames are added on USB.
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(usb[0].delay, Milliseconds(1700));
    EXPECT_EQ(usb[0].gapAfter, 0u);
    EXPECT_FALSE(usb[0].paced);
}

} // namespace
