// Scratch folders, records to write, and a direct look into a store file, for the store's tests.
#pragma once

#include "records/Queries.h"
#include "records/RunRecord.h"
#include "support/ScratchDir.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace records::testing {

using ScratchFolder = testsupport::ScratchDir;

// "2026-03-02T07:00:00.000Z" as a time; fails the test on a malformed text.
std::chrono::sys_time<std::chrono::milliseconds> Utc(const char* text);

// A Test All record of two checks with every field filled, hostile-free; tests change what they need.
RunRecord SampleRecord(const std::string& serial = "PK-0001");

// Runs a query on a store file through a connection of its own; the first column of each row as text.
std::vector<std::string> QueryColumn(const std::filesystem::path& file, const char* sql);

std::vector<std::string> ReadLines(const std::filesystem::path& file);

// What the system under the tests does with files and paths; one file per backend (posix/, windows/). The
// texts are empty where the system behaves as POSIX does, else why not, for the tests to skip with.
bool ReadOnlyDoesNotBind(); //!< a read-only file may be written (root; Wine run by root)
std::string NoModeBits();
std::string NoPosixPaths();

} // namespace records::testing

namespace records {
// Failures show records and figures as text rather than bytes.
void PrintTo(const RunRecord& record, std::ostream* out);
void PrintTo(const YieldFigures& figures, std::ostream* out);
} // namespace records
