// Report byte lengths of a HID device, computed from its report descriptor the way Windows reports them in
// its HID capabilities record, so the link can size its reports without asking the operating system.
#pragma once

#include <cstdint>
#include <span>

namespace proto {

enum class DescriptorFault : std::uint8_t {
    None,
    Truncated,            //!< an item runs past the end; lengths cover the items before it
    PushOverflow,         //!< more nested Push items than the global stack holds; the Push is ignored
    PopUnderflow,         //!< Pop with nothing pushed; ignored
    BadReportId,          //!< Report ID 0 or above 255; the item is ignored
    UnbalancedCollection, //!< End Collection without an open collection, or a collection left open
};

struct ReportLengths {
    // Each includes the report ID byte, also when the device numbers no reports; 0 when the device has no
    // report of that type. Saturates at 0xFFFF, as the capabilities record holds 16-bit lengths.
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
    std::uint16_t FeatureReportByteLength = 0;
    // True when the descriptor declares Report IDs: then the first byte of every report on the wire is its
    // ID. Otherwise the reports travel without an ID byte and the host-side buffers carry a 0 in its place.
    bool UsesReportIds = false;
    DescriptorFault Fault =
        DescriptorFault::None; //!< the first fault met; parsing goes on where it safely can
};

// Walks the whole descriptor once; any byte sequence is accepted and the work is bounded by its size.
ReportLengths ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

} // namespace proto
