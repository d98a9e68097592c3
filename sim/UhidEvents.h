// Byte layouts of the events exchanged with the kernel through /dev/uhid (struct uhid_event of linux/uhid.h):
// what the simulator writes to make, feed and remove a HID device, and what the kernel sends back. Pure
// functions, so the layouts are tested without a kernel that has uhid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// The event types this device uses; the numbers are the kernel's ABI.
enum class UhidEventType : std::uint32_t {
    Destroy = 1,
    Start = 2,
    Stop = 3,
    Open = 4,
    Close = 5,
    Output = 6,
    GetReport = 9,
    GetReportReply = 10,
    Create2 = 11,
    Input2 = 12,
    SetReport = 13,
    SetReportReply = 14,
};

// The whole struct uhid_event; the kernel never sends more than this in one read.
inline constexpr std::size_t UhidEventBytes = 4380;
// Report data and report descriptors are capped at this size by the kernel.
inline constexpr std::size_t UhidDataMax = 4096;
inline constexpr std::uint16_t BusUsb = 0x03;

struct UhidCreateParams {
    std::string name; //!< at most 127 bytes are kept
    std::string phys; //!< at most 63 bytes are kept; the kernel shows it as HID_PHYS in the device's uevent
    std::string uniq; //!< at most 63 bytes are kept
    std::uint16_t bus = BusUsb;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::uint32_t country = 0;
    std::span<const std::uint8_t> descriptor; //!< at most UhidDataMax bytes
};

// Events written to the kernel. Each is as long as its last field that matters: the kernel fills the rest of
// a short event with zeros. Empty when the content does not fit the event (a descriptor or report over
// UhidDataMax).
std::vector<std::uint8_t> EncodeUhidCreate2(const UhidCreateParams& params);
std::vector<std::uint8_t> EncodeUhidInput2(std::span<const std::uint8_t> report);
std::vector<std::uint8_t> EncodeUhidDestroy();
// Answers to GET_REPORT and SET_REPORT requests: `error` is an errno value, 0 for success; no data.
std::vector<std::uint8_t> EncodeUhidGetReportReply(std::uint32_t requestId, std::uint16_t error);
std::vector<std::uint8_t> EncodeUhidSetReportReply(std::uint32_t requestId, std::uint16_t error);

// One event read from the kernel, with the fields its type carries (the others stay zero).
struct UhidKernelEvent {
    std::uint32_t type = 0;         //!< an UhidEventType value, or one this device does not know
    std::uint64_t deviceFlags = 0;  //!< START: which report kinds are numbered
    std::vector<std::uint8_t> data; //!< OUTPUT and SET_REPORT: the report as the kernel passed it
    std::uint8_t reportType = 0;    //!< OUTPUT, GET_REPORT, SET_REPORT: 0 feature, 1 output, 2 input
    std::uint32_t requestId = 0;    //!< GET_REPORT, SET_REPORT: to be quoted in the reply
    std::uint8_t reportNumber = 0;  //!< GET_REPORT, SET_REPORT
};

// A read shorter than the struct stands for the struct with zeros after it; fewer than the four bytes of the
// type is no event. A size field beyond the data is held to the data.
std::optional<UhidKernelEvent> DecodeUhidEvent(std::span<const std::uint8_t> bytes);

} // namespace sim
