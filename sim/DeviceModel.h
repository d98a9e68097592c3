// The interface as a pure state machine: one request frame in, the reply actions out. No I/O happens here, so
// the servers and the tests drive the same code.
#pragma once

#include "proto/CheckBytes.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

using Milliseconds = std::chrono::milliseconds;

enum class Link { Rs232, Usb };

// What sits on the vehicle side of the interface; only protocol auto-detection looks at it.
enum class Bus { None, Iso, Vpw, Pwm, Can, KwpFast, CanEid, Kwp5Baud, Iso5Baud, IsoNoInit };

// Faults and settings of the device. The defaults are a healthy interface with nothing on the bus.
struct ModelOptions {
    Bus bus = Bus::None;
    bool sleeping = false; //!< the ECU lets the first attempt of each detection run go unanswered

    bool silent = false;              //!< no power: nothing is ever sent
    bool zeros = false;               //!< every reply is all zero
    bool gmRetry = false;             //!< every other GM request gets the retry reply
    bool gmRetryTwice = false;        //!< every GM request gets the retry reply
    bool wrong = false;               //!< one byte of each check reply is off
    std::size_t wrongByte = 12;       //!< which reply byte `wrong` spoils (0..12)
    bool badChecksumExpected = false; //!< only checksums lowered by one more are accepted
    bool slow = false;                //!< RS232 replies come in two parts
    std::size_t gapAfter = 7;
    Milliseconds gap{30};
    bool babble = false; //!< unsolicited bytes follow every RS232 reply
    Milliseconds babbleDelay{300};
    bool late = false;
    Milliseconds lateBy{1700};
    bool noAnswer = false; //!< USB reports are taken but never answered
    bool pace = false;     //!< RS232 bytes go out at the line rate

    std::uint8_t legacyVersion = 0x21;
    std::uint8_t canVersion = 0x35;
    std::uint8_t usbVersion = 0x12;
    std::uint8_t destinationAddress = 0xFF;
    std::array<std::uint8_t, 2> serialNumber{0x01, 0x23};

    int storedReplies = 3;          //!< replies that follow the multi-reply command
    Milliseconds storedSpacing{50}; //!< between unsolicited stored replies on RS232
};

// The command whose reply is followed by stored replies.
inline constexpr std::uint8_t MultiReplyCommand = 0x30;

// Frame bytes a reply carries: 14 on RS232; on USB the 16-byte input report is frame bytes 0..15.
inline constexpr std::size_t Rs232ReplyBytes = 14;
inline constexpr std::size_t UsbReplyBytes = 16;

// One burst of output. Delays count from the end of the previous action (the first from the request).
struct ReplyAction {
    std::vector<std::uint8_t> bytes;
    Milliseconds delay{0};
    std::size_t gapAfter = 0; //!< 0: no gap; otherwise `gap` passes after this many bytes
    Milliseconds gap{0};
    bool paced = false; //!< each byte at the line rate of the tester's baud setting
};

enum class RequestKind {
    Unknown,
    ProtocolCheck, //!< a row of proto::ProtocolCheckTable: its request, byte for byte
    CanNext1,
    CanNext2,
    Probe,
    Info1,
    Info2,
    Info3,
    Info4,
    Info5,
    SidAddress,
    EidAddress,
    SidMaskFilter,
    EidMaskFilter,
    DetectIso,
    DetectVpw,
    DetectPwm,
    DetectCan,
    DetectKwpFast,
    DetectKwp5Baud,
    DetectIso5Baud,
    DetectIsoNoInit,
    DetectKwp5BaudDefault,
    MultiReply,
    NextStored,
};

// Sorts a request by its command and, where commands collide, by its payload.
RequestKind Classify(std::span<const std::uint8_t> request);

// The checksum byte the device accepts for this request (before the bad-checksum scenario shifts it).
std::uint8_t ExpectedChecksum(std::span<const std::uint8_t> request);

class DeviceModel {
  public:
    explicit DeviceModel(ModelOptions options = {}) : Options(options) {}

    // One request frame (15 bytes, frame bytes 0..14); shorter input is treated as garbage and gets no reply.
    std::vector<ReplyAction> Handle(std::span<const std::uint8_t> request, Link link);

    const ModelOptions& Settings() const { return Options; }

  private:
    std::vector<std::uint8_t> Reply(std::span<const std::uint8_t> request, RequestKind kind, Link link,
                                    std::vector<ReplyAction>& extra);
    // A healthy interface's answer to one of the table's checks, as this model's options change it.
    std::vector<std::uint8_t> AnswerCheck(const proto::ProtocolCheckRow& check, std::size_t length, Link link,
                                          std::vector<ReplyAction>& extra);
    const std::array<std::uint8_t, 13>* BusAnswer(RequestKind kind); //!< null: nothing answers on the bus

    ModelOptions Options;
    unsigned BusyRequests = 0;  //!< requests of checks that may meet a busy bus
    bool EidAddressSet = false; //!< the last address set-up was 29-bit
    bool EidMaskSet = false;    //!< the last mask and filter set-up was 29-bit
    int Attempts = 0;           //!< attempts on the ECU's own bus in this detection run
    int StoredPending = 0;      //!< stored replies still to fetch over USB
};

} // namespace sim
