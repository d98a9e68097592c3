// Any byte sequence is a report descriptor the parser must survive, in bounded work.
#include "proto/ReportDescriptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto lengths = proto::ParseReportDescriptor({data, size});
    // An empty descriptor declares no reports.
    if (size == 0 && (lengths.InputReportByteLength | lengths.OutputReportByteLength) != 0)
        __builtin_trap();
    return 0;
}
