/*
 * Turns create, input, destroy and reply requests into the raw bytes of uhid events, and raw bytes
 * from the kernel back into a struct. Each encoder gets a zero-filled event of its final length
 * from Event, then writes fields at the offsets in `at`, leaving unset ones zero. The decoder
 * reads the type first and then only the fields that type carries, through Get and Data, which
 * tolerate short input. Nothing is kept between calls, and compile-time checks compare the offsets
 * with the kernel's header.
 */
#include "sim/UhidEvents.h"

#include <linux/uhid.h>

#include <algorithm>
#include <bit>
#include <cstddef>

namespace sim {
namespace {

// The kernel takes the fields in the host's byte order; every machine this runs on is little endian.
static_assert(std::endian::native == std::endian::little);

// Offsets in the event, counted from its first byte (the four-byte type comes first, then the payload).
namespace at {
constexpr std::size_t Payload = 4;
constexpr std::size_t CreateName = Payload;
constexpr std::size_t CreatePhys = Payload + 128;
constexpr std::size_t CreateUniq = Payload + 192;
// The name, phys and uniq fields take 128 + 64 + 64 = 256 bytes. Two 16-bit and four 32-bit fields
// follow, which puts the descriptor data at 276 in the payload, byte 280 of the event.
constexpr std::size_t CreateDescriptorSize = Payload + 256;
constexpr std::size_t CreateBus = Payload + 258;
constexpr std::size_t CreateVendor = Payload + 260;
constexpr std::size_t CreateProduct = Payload + 264;
constexpr std::size_t CreateVersion = Payload + 268;
constexpr std::size_t CreateCountry = Payload + 272;
constexpr std::size_t CreateDescriptor = Payload + 276;
constexpr std::size_t Input2Size = Payload;
constexpr std::size_t Input2Data = Payload + 2;
constexpr std::size_t OutputData = Payload;
// The size comes after the data array at its full capacity, at byte 4 + 4096 = 4100, however short
// the report is.
constexpr std::size_t OutputSize = Payload + UhidDataMax;
constexpr std::size_t OutputReportType = Payload + UhidDataMax + 2;
// Both requests and both replies start with the id, so the encoders and the decoder share this
// offset.
constexpr std::size_t RequestId = Payload;
constexpr std::size_t RequestNumber = Payload + 4;
constexpr std::size_t RequestReportType = Payload + 5;
constexpr std::size_t SetReportSize = Payload + 6;
constexpr std::size_t SetReportData = Payload + 8;
constexpr std::size_t ReplyError = Payload + 4;
constexpr std::size_t GetReplySize = Payload + 6;
constexpr std::size_t StartFlags = Payload;
} // namespace at

// The offsets are written out so the tests can check them against bytes; the kernel's header must agree.
static_assert(sizeof(uhid_event) == UhidEventBytes);
static_assert(offsetof(uhid_event, u.create2.phys) == at::CreatePhys);
static_assert(offsetof(uhid_event, u.create2.rd_size) == at::CreateDescriptorSize);
static_assert(offsetof(uhid_event, u.create2.bus) == at::CreateBus);
static_assert(offsetof(uhid_event, u.create2.vendor) == at::CreateVendor);
static_assert(offsetof(uhid_event, u.create2.country) == at::CreateCountry);
static_assert(offsetof(uhid_event, u.create2.rd_data) == at::CreateDescriptor);
static_assert(offsetof(uhid_event, u.input2.data) == at::Input2Data);
static_assert(offsetof(uhid_event, u.output.size) == at::OutputSize);
static_assert(offsetof(uhid_event, u.output.rtype) == at::OutputReportType);
static_assert(offsetof(uhid_event, u.get_report.rtype) == at::RequestReportType);
static_assert(offsetof(uhid_event, u.set_report.data) == at::SetReportData);
static_assert(offsetof(uhid_event, u.get_report_reply.size) == at::GetReplySize);
static_assert(offsetof(uhid_event, u.set_report_reply.err) == at::ReplyError);
static_assert(UHID_CREATE2 == static_cast<int>(UhidEventType::Create2) &&
              UHID_INPUT2 == static_cast<int>(UhidEventType::Input2) &&
              UHID_OUTPUT == static_cast<int>(UhidEventType::Output) &&
              UHID_SET_REPORT_REPLY == static_cast<int>(UhidEventType::SetReportReply));

// The type of `value` sets the field width, so callers must pass exactly the kernel's width: a
// 32-bit product of 0x5555 is written as 55 55 00 00. The event must already reach offset +
// sizeof(T), as nothing is grown or checked here.
template <typename T> void Put(std::vector<std::uint8_t>& event, std::size_t offset, T value) {
    for (std::size_t k = 0; k < sizeof(T); ++k)
        event[offset + k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * k));
}

// Writes no terminator of its own and relies on the event being zero-filled. Longer text is cut
// without an error.
void PutText(std::vector<std::uint8_t>& event, std::size_t offset, const std::string& text,
             std::size_t field) {
    // One byte of the field stays zero: the kernel reads it as a C string.
    std::copy_n(text.begin(), std::min(text.size(), field - 1),
                event.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Bytes past the end count as zero, which is how a short read stands for a full struct: a 16-bit
// field with only its first byte 0x10 present reads as 0x0010.
template <typename T> T Get(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k)
        if (offset + k < bytes.size())
            value |= static_cast<std::uint64_t>(bytes[offset + k]) << (8 * k);
    return static_cast<T>(value);
}

// The length is the smallest of the claimed size, the bytes really there and the kernel's cap. A
// SET_REPORT claiming 20 bytes in a 20-byte event has its data at offset 12, so 8 are returned.
std::vector<std::uint8_t> Data(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    // Must come before the subtraction below, which would wrap around for an offset past the end.
    if (offset >= bytes.size())
        return {};
    const std::size_t available = std::min({size, bytes.size() - offset, UhidDataMax});
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + available)};
}

// `bytes` is the length of the whole event, the four type bytes included.
std::vector<std::uint8_t> Event(UhidEventType type, std::size_t bytes) {
    std::vector<std::uint8_t> event(bytes, 0);
    Put(event, 0, static_cast<std::uint32_t>(type));
    return event;
}

} // namespace

std::vector<std::uint8_t> EncodeUhidCreate2(const UhidCreateParams& params) {
    // Also keeps the size within the 16-bit field it is cast to below.
    if (params.descriptor.size() > UhidDataMax)
        return {};
    // The event ends with the descriptor's last byte: a 27-byte descriptor gives 280 + 27 = 307
    // bytes.
    std::vector<std::uint8_t> event =
        Event(UhidEventType::Create2, at::CreateDescriptor + params.descriptor.size());
    PutText(event, at::CreateName, params.name, 128);
    PutText(event, at::CreatePhys, params.phys, 64);
    PutText(event, at::CreateUniq, params.uniq, 64);
    Put(event, at::CreateDescriptorSize, static_cast<std::uint16_t>(params.descriptor.size()));
    Put(event, at::CreateBus, params.bus);
    Put(event, at::CreateVendor, params.vendor);
    Put(event, at::CreateProduct, params.product);
    Put(event, at::CreateVersion, params.version);
    Put(event, at::CreateCountry, params.country);
    std::copy(params.descriptor.begin(), params.descriptor.end(), event.begin() + at::CreateDescriptor);
    return event;
}

std::vector<std::uint8_t> EncodeUhidInput2(std::span<const std::uint8_t> report) {
    if (report.size() > UhidDataMax)
        return {};
    // A 16-byte report makes an event of 4 + 2 + 16 = 22 bytes.
    std::vector<std::uint8_t> event = Event(UhidEventType::Input2, at::Input2Data + report.size());
    Put(event, at::Input2Size, static_cast<std::uint16_t>(report.size()));
    std::copy(report.begin(), report.end(), event.begin() + at::Input2Data);
    return event;
}

std::vector<std::uint8_t> EncodeUhidDestroy() {
    return Event(UhidEventType::Destroy, at::Payload);
}

std::vector<std::uint8_t> EncodeUhidGetReportReply(std::uint32_t requestId, std::uint16_t error) {
    // The length, 10 + 2 = 12 bytes, takes in the size field, which stays zero to say that no data
    // follows.
    std::vector<std::uint8_t> event = Event(UhidEventType::GetReportReply, at::GetReplySize + 2);
    Put(event, at::RequestId, requestId);
    Put(event, at::ReplyError, error);
    return event;
}

std::vector<std::uint8_t> EncodeUhidSetReportReply(std::uint32_t requestId, std::uint16_t error) {
    // This reply has no size field, so it ends after the error, at 8 + 2 = 10 bytes.
    std::vector<std::uint8_t> event = Event(UhidEventType::SetReportReply, at::ReplyError + 2);
    Put(event, at::RequestId, requestId);
    Put(event, at::ReplyError, error);
    return event;
}

// Types without a case still come back with their number set, so the caller can log them. Report
// data is copied out, so the read buffer can be reused at once.
std::optional<UhidKernelEvent> DecodeUhidEvent(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < at::Payload)
        return std::nullopt;
    UhidKernelEvent event;
    event.type = Get<std::uint32_t>(bytes, 0);
    switch (static_cast<UhidEventType>(event.type)) {
    case UhidEventType::Start:
        event.deviceFlags = Get<std::uint64_t>(bytes, at::StartFlags);
        break;
    case UhidEventType::Output:
        // A read that ends before byte 4100 yields size 0 and therefore empty data, even if report
        // bytes were present.
        event.data = Data(bytes, at::OutputData, Get<std::uint16_t>(bytes, at::OutputSize));
        event.reportType = Get<std::uint8_t>(bytes, at::OutputReportType);
        break;
    case UhidEventType::GetReport:
    case UhidEventType::SetReport:
        event.requestId = Get<std::uint32_t>(bytes, at::RequestId);
        event.reportNumber = Get<std::uint8_t>(bytes, at::RequestNumber);
        event.reportType = Get<std::uint8_t>(bytes, at::RequestReportType);
        // GET_REPORT shares the id, number and type fields but carries no data.
        if (static_cast<UhidEventType>(event.type) == UhidEventType::SetReport)
            event.data = Data(bytes, at::SetReportData, Get<std::uint16_t>(bytes, at::SetReportSize));
        break;
    default:
        break;
    }
    return event;
}

} // namespace sim
