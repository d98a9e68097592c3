// The checks' common ground: filling a request from its table, judging a reply against its pattern, and each
// protocol check as a function that returns its verdict. The dialog's members call these and drop the
// verdict; anything that must know how a check went (a report, a stop request) takes it from here.
#pragma once

#include "checks/CheckRecord.h"
#include "checks/CheckTables.h"

#include <cstdint>

class CPelkanTesterApp;
class CPelkanTesterDlg;

namespace checks {

enum class Verdict { Pass, Fail };

// Writes request frame bytes 0 to 13: the destination, then the table's bytes.
void FillRequest(CPelkanTesterApp& app, std::uint8_t destination, const RequestBytes& bytes);

// True when response bytes 0 to 12 match the pattern, AnyByte positions aside.
bool ReplyMatches(CPelkanTesterApp& app, const ReplyPattern& expected);

// Each runs one check to its end: label, counter, drains and follow-up frames included.
Verdict RunGmCheck(CPelkanTesterDlg& dlg);
Verdict RunFordCheck(CPelkanTesterDlg& dlg);
Verdict RunIsoCheck(CPelkanTesterDlg& dlg);
Verdict RunCanCheck(CPelkanTesterDlg& dlg);

} // namespace checks
