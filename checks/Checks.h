// The checks' common ground: filling a request from its table, judging a reply against its pattern, and the
// one routine that runs a protocol check of ProtocolChecks and returns its verdict. The dialog's members call
// it and drop the verdict; anything that must know how a check went (Test All, a report) takes it from here.
#pragma once

#include "checks/CheckTables.h"
#include "ui/CheckRecord.h"

#include <cstdint>

class CPelkanTesterApp;
class CPelkanTesterDlg;

namespace checks {

enum class Verdict { Pass, Fail };

// True when response bytes 0 to 12 match the pattern, AnyByte positions aside.
bool ReplyMatches(CPelkanTesterApp& app, const ReplyPattern& expected);

// Runs one protocol check to its end: label, counter, drains and follow-up frames included.
Verdict RunCheck(CPelkanTesterDlg& dlg, const ProtocolCheck& check);

} // namespace checks
