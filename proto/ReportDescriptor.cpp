/*
 * Computes the report lengths of a HID device by walking its descriptor item by item. Global items
 * update a running state that Push and Pop save and restore, and each Input, Output or Feature
 * item adds size times count bits to the total for its type and current report ID. After the walk,
 * the longest report of each type is turned into bytes. Faults are noted without discarding what
 * was already counted.
 */
#include "proto/ReportDescriptor.h"

#include <array>
#include <cstddef>
#include <limits>

namespace proto {
namespace {

// The values index the tables below; ReportTypeCount also marks a main item that declares no
// report.
enum ReportType : std::size_t { Input, Output, Feature, ReportTypeCount };

// Has to be tested before the prefix is split, as it would otherwise pass for a short item with
// two data bytes.
constexpr std::uint8_t LongItemPrefix = 0xFE;
constexpr std::uint8_t ItemTypeMain = 0;
constexpr std::uint8_t ItemTypeGlobal = 1;

constexpr std::uint8_t MainInput = 0x8;
constexpr std::uint8_t MainOutput = 0x9;
constexpr std::uint8_t MainCollection = 0xA;
constexpr std::uint8_t MainFeature = 0xB;
constexpr std::uint8_t MainEndCollection = 0xC;

constexpr std::uint8_t GlobalReportSize = 0x7;
constexpr std::uint8_t GlobalReportId = 0x8;
constexpr std::uint8_t GlobalReportCount = 0x9;
constexpr std::uint8_t GlobalPush = 0xA;
constexpr std::uint8_t GlobalPop = 0xB;

// Deep enough for any real descriptor; a hostile one only loses its extra Push items.
constexpr std::size_t GlobalStackDepth = 16;

// The state Push saves and Pop restores. ReportId 0 is the slot for descriptors that number no
// reports, which is why a declared ID of 0 is refused.
struct Globals {
    std::uint32_t ReportSize = 0;
    std::uint32_t ReportCount = 0;
    std::uint8_t ReportId = 0;
};

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Whole bytes of the longest report plus the ID byte, clamped to the 16 bits the capabilities record holds.
std::uint16_t ByteLength(std::uint64_t bits) {
    // Part bytes round up: 12 bits make 2 bytes, and the ID byte makes the length 3. Testing
    // against Max before adding 1 keeps the result from wrapping to 0.
    const std::uint64_t bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    constexpr std::uint64_t Max = std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(bytes >= Max ? Max : bytes + 1);
}

} // namespace

ReportLengths ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
    ReportLengths result;
    // Keeps the first fault only, so later consequences of it do not hide the cause.
    auto fault = [&result](DescriptorFault f) {
        if (result.Fault == DescriptorFault::None)
            result.Fault = f;
    };

    // Bits per report type and report ID; 6 KiB keeps every ID apart without any allocation.
    std::array<std::array<std::uint64_t, 256>, ReportTypeCount> bits{};
    std::array<bool, ReportTypeCount> present{};
    Globals globals;
    std::array<Globals, GlobalStackDepth> stack{};
    std::size_t stackDepth = 0;
    std::size_t collectionDepth = 0;

    std::size_t pos = 0;
    const std::size_t size = descriptor.size();
    while (pos < size) {
        const std::uint8_t prefix = descriptor[pos];
        if (prefix == LongItemPrefix) {
            // Long items carry nothing that sizes reports: skip prefix, data size, tag and data.
            if (size - pos < 3 || size - pos - 3 < descriptor[pos + 1]) {
                fault(DescriptorFault::Truncated);
                break;
            }
            pos += 3 + std::size_t{descriptor[pos + 1]};
            continue;
        }

        // The low two bits give the data size, with 3 meaning four bytes. The bytes 0x75 0x08
        // split into size 1, type 1 (global) and tag 7, which sets ReportSize to 8.
        const std::size_t dataSize = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        // pos is below size here, so the subtraction cannot wrap; the check keeps the data read
        // below inside the span.
        if (size - pos - 1 < dataSize) {
            fault(DescriptorFault::Truncated);
            break;
        }
        std::uint32_t value = 0;
        // Data is little-endian: 0x40 0x01 gives 0x140, or 320.
        for (std::size_t k = 0; k < dataSize; ++k)
            value |= std::uint32_t{descriptor[pos + 1 + k]} << (8 * k);
        pos += 1 + dataSize;

        const std::uint8_t type = (prefix >> 2) & 0x3;
        const std::uint8_t tag = prefix >> 4;
        if (type == ItemTypeMain) {
            std::size_t reportType = ReportTypeCount;
            switch (tag) {
            case MainInput:
                reportType = Input;
                break;
            case MainOutput:
                reportType = Output;
                break;
            case MainFeature:
                reportType = Feature;
                break;
            case MainCollection:
                ++collectionDepth;
                break;
            case MainEndCollection:
                // The depth is unsigned, so taking 1 from 0 would wrap to a huge value.
                if (collectionDepth == 0)
                    fault(DescriptorFault::UnbalancedCollection);
                else
                    --collectionDepth;
                break;
            default:
                break;
            }
            if (reportType != ReportTypeCount) {
                // Kept apart from the bit count because an item of zero bits still declares a
                // report, whose length is then 1 for the ID byte alone.
                present[reportType] = true;
                auto& idBits = bits[reportType][globals.ReportId];
                // Items of the same type and ID extend one report, so their bits add up. The
                // product of two 32-bit values always fits in 64 bits.
                idBits = SaturatingAdd(idBits, std::uint64_t{globals.ReportSize} * globals.ReportCount);
            }
        } else if (type == ItemTypeGlobal) {
            switch (tag) {
            case GlobalReportSize:
                globals.ReportSize = value;
                break;
            case GlobalReportCount:
                globals.ReportCount = value;
                break;
            case GlobalReportId:
                // A refused ID leaves the previous one in force, so following items are counted
                // there.
                if (value == 0 || value > 255) {
                    fault(DescriptorFault::BadReportId);
                } else {
                    globals.ReportId = static_cast<std::uint8_t>(value);
                    result.UsesReportIds = true;
                }
                break;
            case GlobalPush:
                if (stackDepth == GlobalStackDepth)
                    fault(DescriptorFault::PushOverflow);
                else
                    stack[stackDepth++] = globals;
                break;
            case GlobalPop:
                if (stackDepth == 0)
                    fault(DescriptorFault::PopUnderflow);
                else
                    globals = stack[--stackDepth];
                break;
            default:
                break;
            }
        }
        // Local items name usages only; reserved item types are skipped by their declared size.
    }
    // Also reached after a truncated item, where the earlier fault stays the one reported.
    if (collectionDepth != 0)
        fault(DescriptorFault::UnbalancedCollection);

    std::array<std::uint16_t, ReportTypeCount> lengths{};
    for (std::size_t t = 0; t < ReportTypeCount; ++t) {
        if (!present[t])
            continue;
        // Reports with different IDs are separate, so the longest counts, not the sum: 64 bits
        // under ID 1 and 128 under ID 2 give 17 bytes.
        std::uint64_t longest = 0;
        for (std::uint64_t b : bits[t])
            longest = b > longest ? b : longest;
        lengths[t] = ByteLength(longest);
    }
    result.InputReportByteLength = lengths[Input];
    result.OutputReportByteLength = lengths[Output];
    result.FeatureReportByteLength = lengths[Feature];
    return result;
}

} // namespace proto
