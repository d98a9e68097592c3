/*
 * Gathers check records under the command word that ran them and renders them as JUnit XML or
 * JSON. Records join the most recently begun command, so BeginCommand has to precede the checks
 * and properties meant for it. Both writers walk the same list without changing it, total it up
 * first because the totals stand at the head of the output, and leave out commands that have no
 * records. Text from outside goes through an escaper on its way into either format.
 */
#include "cli/Reports.h"

#include "app/TextConversions.h"

#include "cli/HostEvents.h"

#include <cstdio>

namespace cli {
namespace {

const char* ResultWord(ui::Outcome outcome) {
    switch (outcome) {
    case ui::Outcome::Pass:
        return "pass";
    case ui::Outcome::Fail:
        return "fail";
    case ui::Outcome::Stopped:
        return "stopped";
    }
    // Reached only by a value outside the enumeration, which then reads as a failure rather than a
    // pass.
    return "fail";
}

// Test cases inside Test All carry their repetition, so names stay unique within the command.
std::string CaseName(const ui::CheckRecord& record) {
    // Run 0 marks a check outside Test All. With run 3, the record named "Test All" becomes "Test
    // All run 3", and a check X inside it "Test All run 3: X".
    if (record.Run == 0)
        return record.Name;
    if (record.Name == "Test All")
        return "Test All run " + std::to_string(record.Run);
    return "Test All run " + std::to_string(record.Run) + ": " + record.Name;
}

// Milliseconds in, seconds out with three decimals: 1500 gives "1.500".
std::string Seconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms / 1000.0);
    return text;
}

std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// Written by length, not as a format string, so a percent sign in a detail stays plain text. A
// short write is not reported here; it remains in the stream's error flag, which
// reportfs::WriteAndClose checks.
void Put(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace

std::string XmlEscape(std::string_view text) {
    // JsonString already makes the text valid UTF-8; what is left is XML's own markup and control characters.
    const std::string json = JsonString(text);
    // First pass: plain UTF-8 without the JSON escapes. The loop starts at 1 and stops before the
    // last character to drop the enclosing quotes.
    std::string utf8;
    // Undo the JSON escapes: only \" \\ \n \r \t \b \f \u00XX occur.
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        if (json[i] != '\\') {
            utf8 += json[i];
            continue;
        }
        const char kind = json[++i];
        switch (kind) {
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'u':
        case 'b':
        case 'f':
            utf8 += "\xEF\xBF\xBD"; // no XML 1.0 form exists for these
            if (kind == 'u')
                i += 4;
            break;
        // An escaped quote or backslash stands for itself.
        default:
            utf8 += kind;
        }
    }
    std::string out;
    // Going byte by byte is fine in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none can match the ASCII cases.
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // Line breaks and tabs become character references because an XML parser turns raw ones in
        // an attribute value into blanks, and a raw carriage return into a line feed even in
        // element text.
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += FormatHexByte(b);
    }
    return text;
}

// A word given twice gets two entries, so its runs are reported as separate suites.
void ReportBook::BeginCommand(const std::string& word) {
    if (keepRecords_)
        commands_.push_back({word, {}, {}});
}

void ReportBook::Add(const ui::CheckRecord& record) {
    // Noted before the early return, so AnyFailed answers correctly even when no records are kept.
    anyFailed_ = anyFailed_ || ui::Failed(record);
    if (!keepRecords_)
        return;
    // Records that come before any command word go under one with an empty name, which also keeps
    // back() valid.
    if (commands_.empty())
        BeginCommand("");
    commands_.back().records.push_back(record);
}

// Applies to the latest command and replaces what it had; before the first command the properties
// are dropped.
void ReportBook::SetSuiteProperties(Properties properties) {
    if (!keepRecords_ || commands_.empty())
        return;
    std::erase_if(properties, [](const auto& property) { return property.second.empty(); });
    commands_.back().properties = std::move(properties);
}

std::size_t ReportBook::RecordsKept() const {
    std::size_t kept = 0;
    for (const Command& command : commands_)
        kept += command.records.size();
    return kept;
}

void ReportBook::WriteJunit(std::FILE* out) const {
    struct Sums {
        int tests = 0, failures = 0, skipped = 0;
        double ms = 0;
    };
    // Used for each suite and for the grand total. Comparisons add 0 or 1. If a Test All run of
    // 5000 ms holds checks of 2000 and 3000 ms, the time comes to 5000, while the tests count is
    // 3.
    auto sum = [](const std::vector<ui::CheckRecord>& records) {
        Sums s;
        for (const auto& r : records) {
            ++s.tests;
            s.failures += r.Result == ui::Outcome::Fail;
            s.skipped += r.Result == ui::Outcome::Stopped;
            // A Test All run's time already holds its checks'.
            if (r.Run == 0 || r.Name == "Test All")
                s.ms += r.DurationMs;
        }
        return s;
    };
    Sums all;
    for (const Command& command : commands_) {
        Sums s = sum(command.records);
        all.tests += s.tests;
        all.failures += s.failures;
        all.skipped += s.skipped;
        all.ms += s.ms;
    }
    Put(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    Put(out, "<testsuites name=\"pelkan-tester\" tests=\"" + std::to_string(all.tests) + "\" failures=\"" +
                 std::to_string(all.failures) + "\" errors=\"0\" skipped=\"" + std::to_string(all.skipped) +
                 "\" time=\"" + Seconds(all.ms) + "\">\n");
    int index = 0;
    for (const Command& command : commands_) {
        // Counted before empty commands are skipped, so an id is the command's position on the
        // line: if the second of three ran no checks, the ids are 1 and 3.
        ++index;
        if (command.records.empty())
            continue;
        const Sums s = sum(command.records);
        const std::string suite = XmlEscape(command.word);
        Put(out, "  <testsuite name=\"" + suite + "\" id=\"" + std::to_string(index) + "\" tests=\"" +
                     std::to_string(s.tests) + "\" failures=\"" + std::to_string(s.failures) +
                     "\" errors=\"0\" skipped=\"" + std::to_string(s.skipped) + "\" time=\"" + Seconds(s.ms) +
                     "\">\n");
        if (!command.properties.empty()) {
            Put(out, "    <properties>\n");
            for (const auto& [name, value] : command.properties)
                Put(out, "      <property name=\"" + XmlEscape(name) + "\" value=\"" + XmlEscape(value) +
                             "\"/>\n");
            Put(out, "    </properties>\n");
        }
        for (const ui::CheckRecord& r : command.records) {
            const std::string bytes =
                XmlEscape("request: " + HexBytes(r.Request) + "\nreply: " + HexBytes(r.Reply));
            Put(out, "    <testcase name=\"" + XmlEscape(CaseName(r)) + "\" classname=\"pelkan-tester." +
                         suite + "\" time=\"" + Seconds(r.DurationMs) + "\">\n");
            // A passed check gets neither element, which is how JUnit readers tell a pass. The
            // request and reply bytes go into the failure's body.
            if (r.Result == ui::Outcome::Fail)
                Put(out, "      <failure message=\"" + XmlEscape(r.Detail) + "\" type=\"fail\">" + bytes +
                             "</failure>\n");
            else if (r.Result == ui::Outcome::Stopped)
                Put(out, "      <skipped message=\"" + XmlEscape(r.Detail) + "\"/>\n");
            // The line break between detail and bytes is added already escaped; passed through
            // XmlEscape, its ampersand would be escaped again and show as text.
            Put(out, "      <system-out>" + XmlEscape(r.Detail) + "&#10;" + bytes + "</system-out>\n");
            Put(out, "    </testcase>\n");
        }
        Put(out, "  </testsuite>\n");
    }
    Put(out, "</testsuites>\n");
}

void ReportBook::WriteJson(std::FILE* out) const {
    int tests = 0, failures = 0, stopped = 0;
    for (const Command& command : commands_)
        for (const auto& r : command.records) {
            ++tests;
            failures += r.Result == ui::Outcome::Fail;
            stopped += r.Result == ui::Outcome::Stopped;
        }
    Put(out, "{\"tool\":\"pelkan-tester-cli\",\"tests\":" + std::to_string(tests) + ",\"failures\":" +
                 std::to_string(failures) + ",\"stopped\":" + std::to_string(stopped) + ",\"commands\":[");
    bool firstCommand = true;
    for (const Command& command : commands_) {
        if (command.records.empty())
            continue;
        // The comma goes in front of each entry but the first one written. The flag changes only
        // after the skip above, so a leading empty command leaves no stray comma.
        Put(out, std::string(firstCommand ? "" : ",") + "\n {\"command\":" + JsonString(command.word) +
                     ",\"checks\":[");
        firstCommand = false;
        bool first = true;
        for (const auto& r : command.records) {
            // Unlike in JUnit, the name stays bare and the repetition has its own field. The
            // result word and hex bytes need no escaping, as they hold nothing JSON treats
            // specially.
            Put(out, std::string(first ? "" : ",") + "\n  {\"name\":" + JsonString(r.Name) +
                         ",\"run\":" + std::to_string(r.Run) + ",\"result\":\"" + ResultWord(r.Result) +
                         "\",\"detail\":" + JsonString(r.Detail) + ",\"request\":\"" + HexBytes(r.Request) +
                         "\",\"reply\":\"" + HexBytes(r.Reply) +
                         "\",\"duration_ms\":" + Milliseconds(r.DurationMs) + "}");
            first = false;
        }
        Put(out, "]}");
    }
    Put(out, "\n]}\n");
}

} // namespace cli
