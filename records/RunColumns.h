// The columns of a run as both databases hold them (the bench's store and the line's server): one list to
// select and one reading of the row, so a run reads back the same from either.
#pragma once

#include "records/RunRecord.h"

#include <string_view>

namespace records {

// The columns of runs in the order ReadRunColumns reads them.
inline constexpr const char* RunColumns =
    "id, run_uuid, unit_serial, station, operator, program_version, command, link_kind, com_number, "
    "device_path, baud, started_utc, started_local, ended_utc, ended_local, outcome, first_failing_check, "
    "interface_usb_serial, interface_legacy_version, interface_can_version, interface_destination, "
    "serial_mismatch";

// An instant as the columns hold it: FormatUtc's text and FormatLocal's, whose end gives the offset.
Timestamp StoredTime(std::string_view utc, std::string_view local);

// One row selected with RunColumns, without its checks. `Row` answers Text(i), Number(i) and IsNull(i).
template <class Row> RunRecord ReadRunColumns(const Row& row) {
    RunRecord r;
    r.RunId = row.Text(1);
    r.UnitSerial = row.Text(2);
    r.Station = row.Text(3);
    r.Operator = row.Text(4);
    r.ProgramVersion = row.Text(5);
    r.Command = row.Text(6);
    r.Link.Kind = ParseLinkKind(row.Text(7)).value_or(LinkKind::None);
    r.Link.ComNumber = static_cast<int>(row.Number(8));
    r.Link.DevicePath = row.Text(9);
    r.Link.Baud = static_cast<int>(row.Number(10));
    r.Start = StoredTime(row.Text(11), row.Text(12));
    r.End = StoredTime(row.Text(13), row.Text(14));
    r.Result = ParseOutcome(row.Text(15)).value_or(Outcome::Error);
    r.FirstFailingCheck = row.Text(16);
    // The identity columns are all NULL when no interface information was read.
    if (!row.IsNull(17) || !row.IsNull(18) || !row.IsNull(19) || !row.IsNull(20)) {
        r.Interface = InterfaceIdentity{row.Text(17), row.Text(18), row.Text(19), std::nullopt};
        if (!row.IsNull(20)) {
            r.Interface->DestinationAddress = static_cast<int>(row.Number(20));
        }
    }
    r.SerialMismatch = row.Number(21) != 0;
    return r;
}

// One row of a run's checks: name, test_all_run, verdict, reason, request, reply, duration_ms, retries.
// `Row` answers Text(i), Number(i), IsNull(i) and Blob(i) (the bytes).
template <class Row> CheckRecord ReadCheckColumns(const Row& row) {
    CheckRecord check;
    check.Name = row.Text(0);
    if (!row.IsNull(1)) {
        check.TestAllRun = static_cast<int>(row.Number(1));
    }
    check.Verdict = ParseOutcome(row.Text(2)).value_or(Outcome::Error);
    check.Reason = row.Text(3);
    check.Request = row.Blob(4);
    check.Reply = row.Blob(5);
    check.Duration = std::chrono::milliseconds{row.Number(6)};
    check.Retries = static_cast<int>(row.Number(7));
    return check;
}

} // namespace records
