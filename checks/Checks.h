// The checks the operator runs: one protocol check of ProtocolChecks, Test All, auto-detection and the
// interface information, each on the context the dialog hands over. Also the checks' common ground: judging a
// reply against its pattern.
#pragma once

#include "checks/CheckContext.h"
#include "checks/CheckTables.h"

#include <cstdint>

class CPelkanTesterApp;

namespace checks {

enum class Verdict { Pass, Fail };

// True when response bytes 0 to 12 match the pattern, AnyByte positions aside.
bool ReplyMatches(CPelkanTesterApp& app, const ReplyPattern& expected);

// Runs one protocol check to its end: label, counter, drains and follow-up frames included. `testAllRun`: the
// Test All repetition it belongs to, 0 outside Test All.
Verdict RunCheck(CheckContext& context, const ProtocolCheck& check, std::int32_t testAllRun = 0);

void TestAll(CheckContext& context);
void AutoDetectProtocol(CheckContext& context);
void GetInterfaceInfo(CheckContext& context);

} // namespace checks
