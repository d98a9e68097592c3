// Verdict reports of a host run: every check run, grouped by the command-line word that ran it, written as
// JUnit XML and/or JSON when the run ends. Fed on the core's thread.
#pragma once

#include "ui/CheckRecord.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// Escapes text for XML character data and attribute values; characters XML 1.0 cannot carry become U+FFFD.
std::string XmlEscape(std::string_view text);
// "FF 02 05": upper-case hex, one blank between bytes; empty for no bytes.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

class ReportBook {
  public:
    // keepRecords: every record is kept for the reports. Without it only whether a check failed is kept, so a
    // run of any length holds its memory flat.
    explicit ReportBook(bool keepRecords = true) : keepRecords_(keepRecords) {}

    // The command-line word whose checks come next.
    void BeginCommand(const std::string& word);
    void Add(const ui::CheckRecord& record);
    // Name and value pairs that describe the current command's suite (the unit, the station, the operator,
    // the interface's identity): JUnit testsuite properties, in this order. Empty values are left out.
    using Properties = std::vector<std::pair<std::string, std::string>>;
    void SetSuiteProperties(Properties properties);

    bool AnyFailed() const { return anyFailed_; }
    std::size_t RecordsKept() const;
    void WriteJunit(std::FILE* out) const;
    void WriteJson(std::FILE* out) const;

  private:
    struct Command {
        std::string word;
        std::vector<ui::CheckRecord> records;
        Properties properties;
    };
    bool keepRecords_;
    bool anyFailed_ = false;
    std::vector<Command> commands_;
};

} // namespace cli
