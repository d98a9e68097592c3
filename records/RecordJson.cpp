/*
 * Turns a run record into one line of JSON and reads such a line back. Writing appends straight to
 * a single string: nested ObjectWriters add their braces as their scopes open and close. Reading
 * has two stages: Parser builds a tree of Values from the text, then Reader takes typed members
 * out of it to fill the record. A failure in either stage gives nullopt for the whole line, not a
 * half-filled record. Member names are spelled out both in RecordToJson and in the reading
 * functions, and the two must change together.
 */
#include "records/RecordJson.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <variant>

namespace records {

namespace {

// The characters JSON writes as a backslash and a letter, and those letters.
constexpr std::pair<char, char> ShortEscapes[] = {{'"', '"'},  {'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'},
                                                  {'\t', 't'}, {'\b', 'b'},  {'\f', 'f'}, {'/', '/'}};

// --- writing ---

void AppendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        // A plain char may be signed: a UTF-8 byte such as 0xC3 would then be negative and be
        // taken for a control character below.
        const auto byte = static_cast<unsigned char>(c);
        // The search leaves out the table's last pair, so the slash must stay last there.
        const auto* escape = std::find_if(std::begin(ShortEscapes), std::end(ShortEscapes) - 1,
                                          [c](const auto& pair) { return pair.first == c; });
        if (escape != std::end(ShortEscapes) - 1) { // a slash needs no escape when written
            out += '\\';
            out += escape->second;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c; // UTF-8 passes through as it is
        }
    }
    out += '"';
}

// Writes one JSON object: the constructor adds the opening brace and the destructor the closing
// one, so the writer's scope is the object's extent. Writers of nested objects append to the same
// string, so an inner one must be gone before the outer writes its next key.
class ObjectWriter {
  public:
    explicit ObjectWriter(std::string& out) : Out(out) { Out += '{'; }
    ~ObjectWriter() { Out += '}'; }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // Puts a comma before each key but the first. It leaves the value to the caller, who must
    // append exactly one, be it text or a nested ObjectWriter.
    void Key(std::string_view key) {
        if (!First) {
            Out += ',';
        }
        First = false;
        AppendString(Out, key);
        Out += ':';
    }
    void String(std::string_view key, std::string_view value) {
        Key(key);
        AppendString(Out, value);
    }
    void Number(std::string_view key, long long value) {
        Key(key);
        Out += std::to_string(value);
    }
    void Bool(std::string_view key, bool value) {
        Key(key);
        Out += value ? "true" : "false";
    }
    void Null(std::string_view key) {
        Key(key);
        Out += "null";
    }

  private:
    std::string& Out;
    bool First = true;
};

// --- reading: just enough JSON for our own lines ---

struct Value;
using Object = std::map<std::string, Value, std::less<>>;
using Array = std::vector<Value>;
// One parsed JSON value. Arrays and objects sit behind shared_ptr because they hold Values
// themselves, and the type is incomplete here; a copied Value therefore shares its children.
// Numbers are whole only, as RecordToJson writes no others.
struct Value {
    std::variant<std::nullptr_t, bool, long long, std::string, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        Data;
};

// A recursive descent parser: At moves forward through Text, and a failure returns nullopt through
// each caller up to Document, with no stepping back. Text is a view, so the line must outlive the
// parser.
class Parser {
  public:
    explicit Parser(std::string_view text) : Text(text) {}

    // Accepts one value with white space around it; anything left over after it, such as a second
    // object on the line, fails the whole document.
    std::optional<Value> Document() {
        auto value = Parse(0);
        SkipSpace();
        if (!value || At != Text.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    // Bounds the recursion on deeply nested input. A line from RecordToJson goes no deeper than 3:
    // the record is at 0, the checks list at 1, a check at 2 and its members at 3.
    static constexpr int MaxDepth = 16;
    std::string_view Text;
    std::size_t At = 0;

    void SkipSpace() {
        while (At < Text.size() &&
               (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\r' || Text[At] == '\n')) {
            ++At;
        }
    }
    bool Take(char c) {
        SkipSpace();
        if (At < Text.size() && Text[At] == c) {
            ++At;
            return true;
        }
        return false;
    }
    // Skips no white space, since ParseString uses it inside a string, where a space is content.
    bool TakeWord(std::string_view word) {
        if (Text.substr(At, word.size()) == word) {
            At += word.size();
            return true;
        }
        return false;
    }

    // Parses the value at At by its first character and leaves At just past it. Depth grows by one
    // for each enclosing array or object.
    std::optional<Value> Parse(int depth) {
        if (depth > MaxDepth) {
            return std::nullopt;
        }
        SkipSpace();
        if (At >= Text.size()) {
            return std::nullopt;
        }
        const char c = Text[At];
        if (c == '{') {
            ++At;
            auto object = std::make_shared<Object>();
            if (Take('}')) {
                return Value{object};
            }
            // A comma promises another member, so {"a":1,} fails at the missing key. When a key
            // comes twice, the later value replaces the earlier.
            do {
                SkipSpace();
                auto key = ParseString();
                if (!key || !Take(':')) {
                    return std::nullopt;
                }
                auto value = Parse(depth + 1);
                if (!value) {
                    return std::nullopt;
                }
                (*object)[*key] = std::move(*value);
            } while (Take(','));
            return Take('}') ? std::optional<Value>(Value{object}) : std::nullopt;
        }
        if (c == '[') {
            ++At;
            auto array = std::make_shared<Array>();
            if (Take(']')) {
                return Value{array};
            }
            do {
                auto value = Parse(depth + 1);
                if (!value) {
                    return std::nullopt;
                }
                array->push_back(std::move(*value));
            } while (Take(','));
            return Take(']') ? std::optional<Value>(Value{array}) : std::nullopt;
        }
        if (c == '"') {
            auto text = ParseString();
            return text ? std::optional<Value>(Value{std::move(*text)}) : std::nullopt;
        }
        if (TakeWord("null")) {
            return Value{nullptr};
        }
        if (TakeWord("true")) {
            return Value{true};
        }
        if (TakeWord("false")) {
            return Value{false};
        }
        // from_chars gives an error for a number outside long long and for text that is no number.
        // It stops at the dot of 1.5, and the caller then fails on the rest, finding neither a
        // comma nor a closing bracket.
        long long number = 0;
        const auto [end, error] = std::from_chars(Text.data() + At, Text.data() + Text.size(), number);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        At = static_cast<std::size_t>(end - Text.data());
        return Value{number};
    }

    // Writes a code point in one to four bytes, six bits in each byte after the first. 0xE9 gives
    // 0xC3 (0xC0 with the top bits, 3) and 0xA9 (0x80 with the low six, 0x29).
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Reads exactly four hex digits. The end is checked as well as the error, because from_chars
    // takes 12G4 as 12 and stops at the G.
    std::optional<unsigned> Hex4() {
        if (At + 4 > Text.size()) {
            return std::nullopt;
        }
        unsigned code = 0;
        const auto [end, error] = std::from_chars(Text.data() + At, Text.data() + At + 4, code, 16);
        if (error != std::errc{} || end != Text.data() + At + 4) {
            return std::nullopt;
        }
        At += 4;
        return code;
    }

    // At must be on the opening quote, with any white space before it already skipped; on success
    // it ends just past the closing one. Text that ends before the closing quote gives nullopt.
    std::optional<std::string> ParseString() {
        if (At >= Text.size() || Text[At] != '"') {
            return std::nullopt;
        }
        ++At;
        std::string out;
        while (At < Text.size()) {
            const char c = Text[At++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (At >= Text.size()) {
                return std::nullopt;
            }
            const char e = Text[At++];
            // Here the whole table is searched, slash included, since JSON allows an escaped
            // slash.
            const auto* escape = std::find_if(std::begin(ShortEscapes), std::end(ShortEscapes),
                                              [e](const auto& pair) { return pair.second == e; });
            if (escape != std::end(ShortEscapes)) {
                out += escape->first;
                continue;
            }
            if (e != 'u') {
                return std::nullopt;
            }
            auto code = Hex4();
            if (!code) {
                return std::nullopt;
            }
            if (*code >= 0xD800 && *code < 0xDC00 && TakeWord("\\u")) {
                const auto low = Hex4();
                if (!low || *low < 0xDC00 || *low >= 0xE000) {
                    return std::nullopt;
                }
                *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            }
            AppendUtf8(out, *code);
        }
        return std::nullopt;
    }
};

// Typed reads of an object's members; each fails (returns false) on a missing member or a wrong type.
class Reader {
  public:
    // Keeps a reference, so the parsed tree must outlive the Reader.
    explicit Reader(const Object& object) : Members(object) {}

    // Null means the member is missing; a JSON null is found and returned as a Value.
    const Value* Find(std::string_view key) const {
        const auto found = Members.find(key);
        return found == Members.end() ? nullptr : &found->second;
    }
    bool String(std::string_view key, std::string& out) const {
        const auto* value = Find(key);
        const auto* text = value ? std::get_if<std::string>(&value->Data) : nullptr;
        if (text) {
            out = *text;
        }
        return text != nullptr;
    }
    template <typename Int> bool Number(std::string_view key, Int& out) const {
        const auto* value = Find(key);
        const auto* number = value ? std::get_if<long long>(&value->Data) : nullptr;
        if (number) {
            out = static_cast<Int>(*number);
        }
        return number != nullptr;
    }
    bool Bool(std::string_view key, bool& out) const {
        const auto* value = Find(key);
        const auto* flag = value ? std::get_if<bool>(&value->Data) : nullptr;
        if (flag) {
            out = *flag;
        }
        return flag != nullptr;
    }
    // False for a missing member, so optional members must be written as null, not left out.
    bool IsNull(std::string_view key) const {
        const auto* value = Find(key);
        return value && std::holds_alternative<std::nullptr_t>(value->Data);
    }
    const Object* Child(std::string_view key) const {
        const auto* value = Find(key);
        const auto* object = value ? std::get_if<std::shared_ptr<Object>>(&value->Data) : nullptr;
        return object ? object->get() : nullptr;
    }
    const Array* List(std::string_view key) const {
        const auto* value = Find(key);
        const auto* array = value ? std::get_if<std::shared_ptr<Array>>(&value->Data) : nullptr;
        return array ? array->get() : nullptr;
    }
    bool Outcome(std::string_view key, records::Outcome& out) const {
        std::string text;
        const auto parsed = String(key, text) ? ParseOutcome(text) : std::nullopt;
        if (parsed) {
            out = *parsed;
        }
        return parsed.has_value();
    }
    // Undoes HexText: two digits, then one space before the next pair. For 0A FF, i goes 0, 2, 3,
    // 5 and the loop ends with two bytes; 0AFF fails at the missing space. Empty text gives no
    // bytes. On failure `out` may hold the bytes read so far.
    bool Bytes(std::string_view key, std::vector<std::uint8_t>& out) const {
        std::string text;
        if (!String(key, text)) {
            return false;
        }
        out.clear();
        for (std::size_t i = 0; i < text.size();) {
            unsigned byte = 0;
            const auto [end, error] =
                std::from_chars(text.data() + i, text.data() + std::min(i + 2, text.size()), byte, 16);
            if (error != std::errc{} || end != text.data() + std::min(i + 2, text.size())) {
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(byte));
            i += 2;
            if (i < text.size() && text[i++] != ' ') {
                return false;
            }
        }
        return true;
    }
    bool Time(std::string_view key, std::chrono::sys_time<std::chrono::milliseconds>& out) const {
        std::string text;
        const auto parsed = String(key, text) ? ParseUtc(text) : std::nullopt;
        if (parsed) {
            out = *parsed;
        }
        return parsed.has_value();
    }

  private:
    const Object& Members;
};

std::optional<CheckRecord> ReadCheck(const Value& value) {
    const auto* object = std::get_if<std::shared_ptr<Object>>(&value.Data);
    if (!object) {
        return std::nullopt;
    }
    const Reader in(**object);
    CheckRecord check;
    long long durationMs = 0;
    int run = 0;
    // The number may be null but not absent; `run` is copied to the check below only when it is
    // not null, so 0 stays distinct from no number.
    const bool runOk = in.IsNull("test_all_run") || in.Number("test_all_run", run);
    if (!(runOk && in.String("name", check.Name) && in.Outcome("verdict", check.Verdict) &&
          in.String("reason", check.Reason) && in.Bytes("request", check.Request) &&
          in.Bytes("reply", check.Reply) && in.Number("duration_ms", durationMs) &&
          in.Number("retries", check.Retries))) {
        return std::nullopt;
    }
    if (!in.IsNull("test_all_run")) {
        check.TestAllRun = run;
    }
    check.Duration = std::chrono::milliseconds{durationMs};
    return check;
}

std::optional<InterfaceIdentity> ReadInterface(const Object& object) {
    const Reader in(object);
    InterfaceIdentity identity;
    int address = 0;
    const bool addressOk = in.IsNull("destination_address") || in.Number("destination_address", address);
    if (!(addressOk && in.String("usb_serial", identity.UsbSerial) &&
          in.String("legacy_version", identity.LegacyVersion) &&
          in.String("can_version", identity.CanVersion))) {
        return std::nullopt;
    }
    if (!in.IsNull("destination_address")) {
        identity.DestinationAddress = address;
    }
    return identity;
}

} // namespace

// Two upper-case digits for each byte, high half first, with single spaces between: 0x0A and 0xFF
// give 0A FF. No bytes give empty text, which Reader::Bytes reads back as none.
std::string HexText(const std::vector<std::uint8_t>& bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += Hex[byte >> 4];
        text += Hex[byte & 0x0F];
    }
    return text;
}

std::string RecordToJson(const RunRecord& record) {
    std::string out;
    {
        // This block ends before the return, so that the writer's destructor adds the last brace
        // while `out` is still to be returned.
        ObjectWriter run(out);
        run.String("run_id", record.RunId);
        run.String("unit_serial", record.UnitSerial);
        if (record.Interface) {
            run.Key("interface");
            ObjectWriter identity(out);
            identity.String("usb_serial", record.Interface->UsbSerial);
            identity.String("legacy_version", record.Interface->LegacyVersion);
            identity.String("can_version", record.Interface->CanVersion);
            if (record.Interface->DestinationAddress) {
                identity.Number("destination_address", *record.Interface->DestinationAddress);
            } else {
                identity.Null("destination_address");
            }
        } else {
            // Written as null because RecordFromJson refuses a record without the member.
            run.Null("interface");
        }
        run.Bool("serial_mismatch", record.SerialMismatch);
        run.String("station", record.Station);
        run.String("operator", record.Operator);
        run.String("program_version", record.ProgramVersion);
        run.String("command", record.Command);
        {
            run.Key("link");
            ObjectWriter link(out);
            link.String("kind", LinkKindText(record.Link.Kind));
            link.Number("com_number", record.Link.ComNumber);
            link.String("device_path", record.Link.DevicePath);
            link.Number("baud", record.Link.Baud);
        }
        run.String("started_utc", FormatUtc(record.Start.Utc));
        run.Number("started_offset_min", record.Start.UtcOffset.count());
        run.String("ended_utc", FormatUtc(record.End.Utc));
        run.Number("ended_offset_min", record.End.UtcOffset.count());
        run.String("outcome", OutcomeText(record.Result));
        run.String("first_failing_check", record.FirstFailingCheck);
        run.Key("checks");
        out += '[';
        for (std::size_t i = 0; i < record.Checks.size(); ++i) {
            const auto& check = record.Checks[i];
            if (i > 0) {
                out += ',';
            }
            // Lives for one turn of the loop, so each check is closed before the next comma.
            ObjectWriter item(out);
            item.String("name", check.Name);
            if (check.TestAllRun) {
                item.Number("test_all_run", *check.TestAllRun);
            } else {
                item.Null("test_all_run");
            }
            item.String("verdict", OutcomeText(check.Verdict));
            item.String("reason", check.Reason);
            item.String("request", HexText(check.Request));
            item.String("reply", HexText(check.Reply));
            item.Number("duration_ms", check.Duration.count());
            item.Number("retries", check.Retries);
        }
        out += ']';
    }
    return out;
}

// Members may come in any order and unknown ones are ignored, as lookups go by name.
std::optional<RunRecord> RecordFromJson(std::string_view line) {
    const auto document = Parser(line).Document();
    // `root` and all pointers got from it lead into `document`, which must stay alive until the
    // end.
    const auto* root = document ? std::get_if<std::shared_ptr<Object>>(&document->Data) : nullptr;
    if (!root) {
        return std::nullopt;
    }
    const Reader in(**root);
    RunRecord record;
    std::string linkKind;
    long long startOffset = 0, endOffset = 0;
    const auto* link = in.Child("link");
    const auto* checks = in.List("checks");
    // The chain stops at the first member that is missing or of the wrong type. Offsets go through
    // plain integers, as Reader has no duration type.
    if (!(link && checks && in.String("run_id", record.RunId) &&
          in.String("unit_serial", record.UnitSerial) && in.Bool("serial_mismatch", record.SerialMismatch) &&
          in.String("station", record.Station) && in.String("operator", record.Operator) &&
          in.String("program_version", record.ProgramVersion) && in.String("command", record.Command) &&
          in.Time("started_utc", record.Start.Utc) && in.Number("started_offset_min", startOffset) &&
          in.Time("ended_utc", record.End.Utc) && in.Number("ended_offset_min", endOffset) &&
          in.Outcome("outcome", record.Result) &&
          in.String("first_failing_check", record.FirstFailingCheck))) {
        return std::nullopt;
    }
    record.Start.UtcOffset = std::chrono::minutes{startOffset};
    record.End.UtcOffset = std::chrono::minutes{endOffset};
    // An object must read completely and null leaves Interface empty; a missing member or another
    // type fails.
    if (const auto* identity = in.Child("interface")) {
        record.Interface = ReadInterface(*identity);
        if (!record.Interface) {
            return std::nullopt;
        }
    } else if (!in.IsNull("interface")) {
        return std::nullopt;
    }
    const Reader linkIn(*link);
    const auto kind = linkIn.String("kind", linkKind) ? ParseLinkKind(linkKind) : std::nullopt;
    if (!(kind && linkIn.Number("com_number", record.Link.ComNumber) &&
          linkIn.String("device_path", record.Link.DevicePath) && linkIn.Number("baud", record.Link.Baud))) {
        return std::nullopt;
    }
    record.Link.Kind = *kind;
    // The list keeps its order, and one bad check refuses the whole run. An empty list is a valid
    // run without checks.
    for (const auto& item : *checks) {
        auto check = ReadCheck(item);
        if (!check) {
            return std::nullopt;
        }
        record.Checks.push_back(std::move(*check));
    }
    return record;
}

} // namespace records
