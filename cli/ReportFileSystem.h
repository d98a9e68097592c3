// What writing a report file (or any text the host prints whole) asks of the system, one file per backend
// (cli/<backend>/ReportFileSystem.cpp).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace cli::reportfs {

// Where the report really goes: through a link to the file it names, so the link stays a link.
std::string Destination(const std::string& path);

struct Temporary {
    std::string name;          //!< empty when none was made
    std::FILE* file = nullptr; //!< open for writing (bytes as written, no line-end translation)
    int error = 0;             //!< errno when none was made
};
// A new temporary file in the folder of `destination`, hidden and unique to this run, with the mode a plain
// create would give the report.
Temporary CreateBeside(const std::string& destination);

// Flushes the file's data to the disk: 0 or errno.
int Sync(std::FILE* file);
// Puts `temporary` in the place of `destination`, replacing it in one step: 0 or errno.
int Replace(const std::string& temporary, const std::string& destination);
void Remove(const std::string& name);

// What `write` writes to the stream it is given, as text; empty when no stream can be made.
std::string CaptureText(const std::function<void(std::FILE*)>& write);

} // namespace cli::reportfs
