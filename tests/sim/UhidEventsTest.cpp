// The uhid event layouts against bytes written out from the kernel's struct uhid_event. The device itself
// needs a kernel with uhid; the VM stage (tests/vm) runs it there.
#include "sim/UhidEvents.h"
#include "sim/VirtualHid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// `bytes` placed at `offset` in an event of `size` zero bytes.
Bytes At(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> fields) {
    // Fields are copied without a bounds check, so each offset plus its length must stay within
    // `size`. Bytes that no field covers stay zero, which lets a case list just the non-zero parts
    // of an event.
    Bytes event(size, 0);
    for (const auto& [offset, bytes] : fields)
        std::copy(bytes.begin(), bytes.end(), event.begin() + static_cast<std::ptrdiff_t>(offset));
    return event;
}

// Whole events are compared, so a wrong byte in padding or in an unused field fails as well as one
// in a named field.
TEST(UhidEvents, EventsWrittenToTheKernel) {
    const Bytes descriptor{0x06, 0x00, 0xFF};
    UhidCreateParams create;
    create.name = "sim";
    create.phys = "p/1";
    create.uniq = "u";
    create.vendor = 0x1808;
    create.product = 0x5555;
    create.version = 0x0100;
    create.descriptor = descriptor;
    const Bytes input{0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43,
                      0x44, 0x45, 0x46, 0x47, 0x48, 0x8E, 0x00, 0x00};

    // Both sides are computed while the table is built, so every encoder has run before the first
    // comparison.
    struct Case {
        const char* what;
        Bytes encoded;
        Bytes expected;
    };
    // The create2 offsets add up from the field widths: type 4, name 128 (from 4), phys 64 (from
    // 132), uniq 64 (from 196), then at 260 two 16-bit fields and four 32-bit ones, which end at
    // 280. The 3 descriptor bytes follow there, giving 283. The list at 260 stops inside version;
    // its upper half and the country are left to the zero fill. Input2 is 4 + 2 + 16 = 22 bytes,
    // with no padding up to the full struct.
    const Case cases[] = {
        {"create2: type 11, name, phys, uniq, rd_size, bus, vendor, product, version, country, descriptor",
         EncodeUhidCreate2(create),
         At(283, {{0, {0x0B}},
                  {4, {'s', 'i', 'm'}},
                  {132, {'p', '/', '1'}},
                  {196, {'u'}},
                  {260, {0x03, 0x00, 0x03, 0x00, 0x08, 0x18, 0x00, 0x00, 0x55, 0x55, 0x00, 0x00, 0x00, 0x01}},
                  {280, {0x06, 0x00, 0xFF}}})},
        {"input2: type 12, size, the report without an ID byte", EncodeUhidInput2(input),
         At(22, {{0, {0x0C}}, {4, {0x10, 0x00}}, {6, input}})},
        {"destroy: the type alone", EncodeUhidDestroy(), Bytes{0x01, 0x00, 0x00, 0x00}},
        {"get-report reply: type 10, the request's id, errno, no data",
         EncodeUhidGetReportReply(0x11223344, 5),
         Bytes{0x0A, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x05, 0x00, 0x00, 0x00}},
        {"set-report reply: type 14, the request's id, errno", EncodeUhidSetReportReply(7, 5),
         Bytes{0x0E, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.encoded, c.expected) << c.what;
}

// The name field spans 4..131, so 127 of the 200 letters fit and byte 131 stays zero. The phys
// field spans 132..195 and keeps 63 of its 100 letters. Copied uncut, phys would put a 'p' at 196,
// where the empty uniq begins.
TEST(UhidEvents, LongTextsAreCutAndLeaveTheirEndingZero) {
    UhidCreateParams create;
    create.name = std::string(200, 'n');
    create.phys = std::string(100, 'p');
    const Bytes event = EncodeUhidCreate2(create);
    // 280 is the size with an empty descriptor. The assertion ends the test here because the lines
    // below index into the event.
    ASSERT_EQ(event.size(), 280u);
    EXPECT_EQ(event[4 + 126], 'n');
    EXPECT_EQ(event[4 + 127], 0x00);
    EXPECT_EQ(event[132 + 62], 'p');
    EXPECT_EQ(event[132 + 63], 0x00);
    EXPECT_EQ(event[196], 0x00) << "phys must not run into uniq";
}

// The limit is 4096 content bytes. One byte more gives an empty result instead of a shortened
// event, so a caller can tell it from a valid one; exactly 4096 still encodes, behind 6 bytes of
// type and size.
TEST(UhidEvents, ContentBeyondTheKernelsLimitIsNotEncoded) {
    const Bytes big(4097, 0x01);
    UhidCreateParams create;
    create.descriptor = big;
    EXPECT_TRUE(EncodeUhidCreate2(create).empty());
    EXPECT_TRUE(EncodeUhidInput2(big).empty());
    EXPECT_EQ(EncodeUhidInput2(Bytes(4096, 0x01)).size(), 6u + 4096u);
}

TEST(UhidEvents, OutputReportOfAHidrawWriteCarriesReportIdZeroBeforeTheFrame) {
    // What the kernel hands uhid for a 16-byte hidraw write to a device without report IDs: the whole struct,
    // data at 4, size at 4100, report type (1, output) at 4102.
    const Bytes written{0x00, 0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDB};
    // 0x10, 0x00 is the size 16: the zero report ID plus the 15 frame bytes. The third byte, at
    // 4102, is the report type.
    const Bytes event = At(UhidEventBytes, {{0, {0x06}}, {4, written}, {4100, {0x10, 0x00, 0x01}}});
    const auto decoded = DecodeUhidEvent(event);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, 6u);
    EXPECT_EQ(decoded->data, written);
    EXPECT_EQ(decoded->reportType, 1);

    // The decoder leaves the report ID in its data; removing it is this function's part, so the
    // frame starts at 0xFF, the second byte written.
    const auto frame = FrameFromOutputReport(decoded->data);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Bytes(frame->begin(), frame->end()), (Bytes{0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01, 0x00,
                                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDB}));
}

// Covers both whole structs and short reads, since fields past the end of a read must come out as
// zero and not make decoding fail.
TEST(UhidEvents, EventsReadFromTheKernel) {
    struct Case {
        const char* what;
        Bytes bytes;
        UhidKernelEvent expected;
    };
    // Expected values are in the order type, device flags, data, report type, request id, report
    // number. In the set-report case the id takes bytes 4..7, the report number 8, the report type
    // 9, the size 10..11 and the data starts at 12. The oversized output claims 0xFFFF bytes and
    // is cut to 4096. The 20-byte output does hold data bytes, but its size field at 4100 was not
    // read, so its data comes out empty.
    const Case cases[] = {
        {"start with numbered input reports", At(12, {{0, {0x02}}, {4, {0x04}}}), {2, 4, {}, 0, 0, 0}},
        {"open, as short as the kernel may write it", Bytes{0x04, 0x00, 0x00, 0x00}, {4, 0, {}, 0, 0, 0}},
        {"close in a whole struct", At(UhidEventBytes, {{0, {0x05}}}), {5, 0, {}, 0, 0, 0}},
        {"get-report: id, report number, report type",
         At(UhidEventBytes, {{0, {0x09}}, {4, {0x04, 0x03, 0x02, 0x01, 0x03, 0x00}}}),
         {9, 0, {}, 0, 0x01020304, 3}},
        {"set-report: id, report number, report type, size, data",
         At(UhidEventBytes, {{0, {0x0D}}, {4, {0x09, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0xAA, 0xBB}}}),
         {13, 0, {0xAA, 0xBB}, 2, 9, 0}},
        {"output whose size field claims more than the kernel's limit",
         At(UhidEventBytes, {{0, {0x06}}, {4100, {0xFF, 0xFF, 0x01}}}),
         {6, 0, Bytes(4096, 0x00), 1, 0, 0}},
        {"output read short: the missing size reads as zero",
         At(20, {{0, {0x06}}, {4, {0x00, 0xFF}}}),
         {6, 0, {}, 0, 0, 0}},
        {"a type this device does not know", Bytes{0x63, 0x00, 0x00, 0x00, 0x01}, {99, 0, {}, 0, 0, 0}},
    };
    // Fields are compared one by one so that a failure names the field as well as the case.
    for (const Case& c : cases) {
        const auto decoded = DecodeUhidEvent(c.bytes);
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_EQ(decoded->type, c.expected.type) << c.what;
        EXPECT_EQ(decoded->deviceFlags, c.expected.deviceFlags) << c.what;
        EXPECT_EQ(decoded->data, c.expected.data) << c.what;
        EXPECT_EQ(decoded->reportType, c.expected.reportType) << c.what;
        EXPECT_EQ(decoded->requestId, c.expected.requestId) << c.what;
        EXPECT_EQ(decoded->reportNumber, c.expected.reportNumber) << c.what;
    }
    // Three bytes cannot hold the 4-byte type, the one field an event must have; the open case
    // above decodes from exactly four.
    EXPECT_FALSE(DecodeUhidEvent(Bytes{0x02, 0x00, 0x00}));
}

} // namespace
