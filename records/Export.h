// Exports of the store for other programs: CSV as spreadsheet programs read it (RFC 4180), one row per run;
// JSON lines, one whole record with its checks per line (RecordToJson, so an export can be read back).
#pragma once

#include "records/Queries.h"

#include <ostream>
#include <string>
#include <string_view>

namespace records {

enum class ExportFormat : std::uint8_t { Csv, JsonLines };

// One CSV field: as it is, or in double quotes with its quotes doubled when it holds a comma, a quote, CR or
// LF (or starts or ends with a space, which some readers would trim).
std::string CsvField(std::string_view text);
// The header line and one run's line, each ended by CRLF.
std::string CsvHeader();
std::string CsvRow(const RunRecord& run);

// Writes the runs the query selects to `out`, oldest first. The problem, empty when
// every run was written.
std::string Export(const RunReader& store, ExportFormat format, HistoryQuery query, std::ostream& out);

} // namespace records
