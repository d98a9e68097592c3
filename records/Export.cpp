/*
 * Writes stored runs to a stream, as CSV with a header or as one JSON object per line. Export
 * adjusts the query, lets the store hand over the runs one at a time, and formats each as it
 * comes. Header and rows go through the same joining and quoting code, so both follow the same
 * rules. Failures come back as text, with an empty string for success.
 */
#include "records/Export.h"

#include "records/RecordJson.h"

#include <array>

namespace records {

namespace {

// The order here must match the order of values in CsvRow. One value too many there does not
// compile, but one too few leaves the last column empty, and swapped values go unnoticed.
constexpr std::array<std::string_view, 21> CsvColumns{"run_id",
                                                      "unit_serial",
                                                      "station",
                                                      "operator",
                                                      "program_version",
                                                      "command",
                                                      "link_kind",
                                                      "com_number",
                                                      "device_path",
                                                      "baud",
                                                      "started_utc",
                                                      "started_local",
                                                      "ended_utc",
                                                      "outcome",
                                                      "first_failing_check",
                                                      "interface_usb_serial",
                                                      "interface_legacy_version",
                                                      "interface_can_version",
                                                      "interface_destination",
                                                      "serial_mismatch",
                                                      "checks"};

std::string JoinRow(const std::array<std::string, CsvColumns.size()>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += CsvField(fields[i]);
    }
    // CSV rows end in CR LF on any platform, while the JSON lines end in a bare newline.
    return line + "\r\n";
}

} // namespace

// Quotes a field only if it holds a comma, quote or line break, or starts or ends with a space
// that a reader might trim. The empty test guards front() and back(); empty text stays an empty
// field.
std::string CsvField(std::string_view text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        // A quote inside a quoted field is doubled: a"b is written as "a""b".
        if (c == '"') {
            field += '"';
        }
    }
    return field + '"';
}

std::string CsvHeader() {
    std::array<std::string, CsvColumns.size()> names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = CsvColumns[i];
    }
    return JoinRow(names);
}

std::string CsvRow(const RunRecord& run) {
    // COM number and baud rate are left empty for other links, so that no meaningless number
    // appears in those columns.
    const bool rs232 = run.Link.Kind == LinkKind::Rs232;
    const auto& identity = run.Interface;
    // Both levels may be missing: a run may have no identity, and an identity no address. An empty
    // field means no address, which keeps it distinct from an address of 0.
    const bool address = identity && identity->DestinationAddress;
    return JoinRow({run.RunId,
                    run.UnitSerial,
                    run.Station,
                    run.Operator,
                    run.ProgramVersion,
                    run.Command,
                    std::string(LinkKindText(run.Link.Kind)),
                    rs232 ? std::to_string(run.Link.ComNumber) : std::string(),
                    run.Link.DevicePath,
                    rs232 ? std::to_string(run.Link.Baud) : std::string(),
                    FormatUtc(run.Start.Utc),
                    FormatLocal(run.Start),
                    FormatUtc(run.End.Utc),
                    std::string(OutcomeText(run.Result)),
                    run.FirstFailingCheck,
                    identity ? identity->UsbSerial : std::string(),
                    identity ? identity->LegacyVersion : std::string(),
                    identity ? identity->CanVersion : std::string(),
                    address ? std::to_string(*identity->DestinationAddress) : std::string(),
                    run.SerialMismatch ? "1" : "0",
                    std::to_string(run.Checks.size())});
}

// The query is taken by value, so the settings forced below do not reach the caller's copy. Rows
// written before a problem stay in the stream.
std::string Export(const RunReader& store, ExportFormat format, HistoryQuery query, std::ostream& out) {
    // Both forms carry the checks: the CSV their count, the JSON lines all of them. Oldest first, as a
    // spreadsheet or a log reads.
    query.WithChecks = true;
    query.NewestFirst = false;
    // Written before any run is read, so a query that matches nothing still gives a CSV with its
    // header; the JSON form is then empty.
    if (format == ExportFormat::Csv) {
        out << CsvHeader();
    }
    auto problem = store.ForEachRun(query, [&](const RunRecord& run) {
        if (format == ExportFormat::Csv) {
            out << CsvRow(run);
        } else {
            out << RecordToJson(run) << '\n';
        }
    });
    // Flushing first brings out errors of buffered writes, which the stream test below would
    // otherwise miss.
    out.flush();
    // A problem from the store takes precedence over the stream's.
    if (problem.empty() && !out) {
        problem = "the export could not be written";
    }
    return problem;
}

} // namespace records
