// The Test All record the records benchmarks write and push: one unit, a bench, an interface read, and
// passed checks of full frames, so that every column holds what a real run would put there.
#pragma once

#include "records/RunRecord.h"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// The generated runs' checks, in order; a run of more checks starts the list again.
inline constexpr const char* CheckNames[] = {"GM",        "KWP", "ISO 9141", "J1850 VPW",
                                             "J1850 PWM", "CAN", "SCI",      "EID"};
inline constexpr int CheckNameCount = static_cast<int>(std::size(CheckNames));

// Started now (an hour ahead of UTC), ended four seconds later.
inline records::RunRecord GeneratedTestAllRecord(std::string unitSerial, int checks = CheckNameCount) {
    using namespace std::chrono;
    records::RunRecord record;
    record.RunId = records::NewRunId();
    record.UnitSerial = std::move(unitSerial);
    record.Interface = records::InterfaceIdentity{"USB-0012345", "L 2.10", "C 1.04", 0xF1};
    record.Station = "bench-3";
    record.Operator = "Ana";
    record.ProgramVersion = "6.8.0";
    record.Command = "Test All";
    record.Link = {records::LinkKind::Rs232, 1, "/dev/ttyUSB0", 19200};
    record.Start = {time_point_cast<milliseconds>(system_clock::now()), minutes{60}};
    record.End = {record.Start.Utc + seconds{4}, minutes{60}};
    for (int i = 0; i < checks; ++i) {
        record.Checks.push_back({CheckNames[i % CheckNameCount], 1, records::Outcome::Pass, "",
                                 std::vector<std::uint8_t>(14, 0xA5), std::vector<std::uint8_t>(14, 0x5A),
                                 milliseconds{120}, 0});
    }
    return record;
}

} // namespace bench
