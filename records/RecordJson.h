// A record as one line of JSON: the pending file's lines and the JSON-lines export. Strings are written as
// given (control characters and quotes escaped), bytes as upper-case hexadecimal text, times as FormatUtc
// text; RecordFromJson reads back exactly what RecordToJson wrote.
#pragma once

#include "records/RunRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace records {

// One JSON object, without a line end.
std::string RecordToJson(const RunRecord& record);
// Empty when the line is not a record written by RecordToJson (cut short, hand-edited beyond repair).
std::optional<RunRecord> RecordFromJson(std::string_view line);

// "0A FF": bytes as the debugging list shows them.
std::string HexText(const std::vector<std::uint8_t>& bytes);

} // namespace records
