/*
 * Turns a readable command-line word into the set:, click: and menu: actions it stands for, and
 * writes the help lines for those words from the same table. ParseCommand passes a word already in
 * action form straight to ParseAction. Any other word goes to ExpandAlias, which finds its name in
 * the table, checks its value and fills the value's texts into the step templates; the words that
 * result go through ParseAction as well. A word yields all its actions or none plus an error text,
 * so a half-expanded alias is not handed on. The table is built on first use and only read after
 * that.
 */
#include "cli/Aliases.h"

#include "app/SerialMenu.h"
#include "proto/CheckBytes.h"
#include "ui/Commands.h"
#include "ui/CustomEIDSIDMsgDlg.h"
#include "ui/CustomMsgDlg.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {
namespace {

// What follows '=' in an alias, and how it turns into the texts put into the action templates.
enum class Value {
    None,        //!< no '=' part
    Count,       //!< decimal digits, typed as given (the program judges the range)
    Repetitions, //!< a Test All count: refused here when Test All would refuse it, so nothing runs
    Hex2,        //!< one byte: 1 or 2 hex digits
    Hex8,        //!< an identifier, mask or filter: 1 to 8 hex digits
    MaskFilter,  //!< HEX:HEX, each 1 to 8 hex digits
    Baud,        //!< 9600, 19200 or 38400 -> its menu command
    ComPort,     //!< 1..30 -> its menu command
    Row,         //!< 1..3 -> its "Disable Checksum Generation" menu command
    CustomRow,   //!< ROW:HEX,HEX,... with 14 or 15 bytes (frame bytes 0 to 13, or 0 to 14)
};

// One action an alias stands for, by number; `value` (Set only) and a menu command chosen by the alias's
// value take the value's texts, {0} and {1}.
struct Step {
    std::string_view verb;   //!< "set", "click" or "menu"
    std::string_view window; //!< "main", "custom" or "eid"; none for a menu command
    int control;             //!< control number or menu command; ChosenByValue: the value names it
    std::string_view value = {};
};

// Stands in Step::control where the menu command depends on the alias's value; Pattern then writes
// {0} in place of the number. It is negative so that it cannot be mistaken for a real control or
// command number.
constexpr int ChosenByValue = -1;

// One row of the table. The string_view members, here and in Step, do not own their text, so they
// may only point at string literals or other storage that lasts as long as the program; texts put
// together at run time belong in the std::string members.
struct Alias {
    std::string name;
    Value value;
    std::string_view argument; //!< as shown in --help
    // Carried out in this order, so the step that types a value must stand before the click that
    // uses it. It is empty only for custom, whose actions ExpandCustomRow builds.
    std::vector<Step> steps;
    std::string help;
};

Step Click(std::string_view window, int control) {
    return {"click", window, control};
}
Step Set(std::string_view window, int control, std::string_view value) {
    return {"set", window, control, value};
}
// The empty window makes Pattern leave out the window part, which gives the two-part form
// menu:COMMAND.
Step Menu(int command) {
    return {"menu", "", command};
}

// The protocol checks' words come from their table, one per row; the others follow.
const std::vector<Alias>& Aliases() {
    // A function-local static: the lambda runs once, on the first call, and the references and
    // iterators ExpandAlias takes into the list stay valid because nothing changes it afterwards.
    static const std::vector<Alias> all = [] {
        std::vector<Alias> list;
        for (const proto::ProtocolCheckRow& check : proto::ProtocolCheckTable)
            list.push_back({std::string(check.Alias),
                            Value::None,
                            "",
                            {Click("main", check.Button)},
                            "run the " + std::string(check.Name) + " check"});
        // A row whose Value is not None needs its marks in the steps to match the number of texts
        // ValueTexts returns for that kind: {0} for a single text, {0} and {1} for MaskFilter.
        // ChosenByValue supplies {0} by itself.
        const std::vector<Alias> others = {
            {"test-all",
             Value::Repetitions,
             "N",
             {Set("main", ui::IdRepetitions, "{0}"), Click("main", ui::IdTestAll)},
             "Test All, N repetitions (1 to 100000)"},
            {"auto-detect", Value::None, "", {Menu(ui::CmdAutoDetectProtocol)}, "Auto Detect Protocol"},
            {"info", Value::None, "", {Menu(ui::CmdGetInterfaceInfo)}, "Get Interface Info"},
            {"usb", Value::None, "", {Menu(ui::CmdUsb)}, "switch to the USB link"},
            {"rs232", Value::None, "", {Menu(ui::CmdRs232)}, "switch to the RS232 link"},
            {"renumerate",
             Value::None,
             "",
             {Click("main", ui::IdManualRenumerate)},
             "Manually Renumerate (search for the USB interface)"},
            {"auto-renumerate",
             Value::None,
             "",
             {Menu(ui::CmdAutomaticRenumeration)},
             "toggle Automatic Renumeration (on at start)"},
            {"dest",
             Value::Hex2,
             "HEX",
             {Set("main", ui::IdDestinationEdit, "{0}"), Click("main", ui::IdSetDestination)},
             "Set Destination Address"},
            {"bad-checksum",
             Value::None,
             "",
             {Menu(ui::CmdEnableBadCheckSum)},
             "toggle Enable Bad Check Sum"},
            {"baud", Value::Baud, "N", {Menu(ChosenByValue)}, "baud rate 9600, 19200 or 38400"},
            {"com", Value::ComPort, "N", {Menu(ChosenByValue)}, "COM port 1 to 30"},
            {"software-info", Value::None, "", {Menu(ui::CmdSoftwareInformation)}, "Software Information"},
            {"custom",
             Value::CustomRow,
             "ROW:HEX,...",
             {},
             "type 14 or 15 bytes into a custom row (1..3), send it"},
            {"next-response",
             Value::None,
             "",
             {Click("custom", ui::IdNextResponse)},
             "Next Response (custom messages)"},
            {"delay",
             Value::Count,
             "MS",
             {Set("custom", ui::IdCustomDelay, "{0}")},
             "custom messages delay, in ms"},
            {"eid-functional",
             Value::None,
             "",
             {Click("eid", ui::IdFunctional)},
             "send the functional pair the button names"},
            {"eid-address",
             Value::Hex8,
             "HEX",
             {Set("eid", ui::IdCustomEidAddress, "{0}"), Click("eid", ui::IdEnableEidAddress)},
             "send a custom EID address"},
            {"eid-mask-filter",
             Value::MaskFilter,
             "MASK:FILTER",
             {Set("eid", ui::IdCustomEidMask, "{0}"), Set("eid", ui::IdCustomEidFilter, "{1}"),
              Click("eid", ui::IdEnableEidMaskFilter)},
             "send a custom EID mask and filter"},
            {"sid-address",
             Value::Hex8,
             "HEX",
             {Set("eid", ui::IdCustomSidAddress, "{0}"), Click("eid", ui::IdEnableSidAddress)},
             "send a custom SID address"},
            {"sid-mask-filter",
             Value::MaskFilter,
             "MASK:FILTER",
             {Set("eid", ui::IdCustomSidMask, "{0}"), Set("eid", ui::IdCustomSidFilter, "{1}"),
              Click("eid", ui::IdEnableSidMaskFilter)},
             "send a custom SID mask and filter"},
            {"no-checksum",
             Value::Row,
             "ROW",
             {Menu(ChosenByValue)},
             "toggle Disable Checksum Generation for row 1..3"},
        };
        list.insert(list.end(), others.begin(), others.end());
        return list;
    }();
    return all;
}

// A step as an action word, its value marks ({0}, {1}) still in it.
std::string Pattern(const Step& step) {
    // Builds VERB:WINDOW:CONTROL=VALUE and drops the parts that are empty. The repetitions step of
    // test-all becomes set:main:NUMBER={0}, and the step of baud becomes menu:{0}.
    std::string word(step.verb);
    if (!step.window.empty())
        word += ":" + std::string(step.window);
    word += ":" + (step.control == ChosenByValue ? std::string("{0}") : std::to_string(step.control));
    if (!step.value.empty())
        word += "=" + std::string(step.value);
    return word;
}

// True for an empty text, so callers that need at least one character must test for that
// themselves. The cast to unsigned char is needed because isdigit and isxdigit are undefined for
// negative values, which a plain char above 0x7F can have.
bool AllOf(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)); });
}

// Takes bare digits in either case; a 0x prefix is refused, because x is not a hex digit.
bool IsHex(std::string_view text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits && AllOf(text, isxdigit);
}

std::optional<int> SmallNumber(std::string_view text) {
    int value = 0;
    // At most six digits means at most 999999, which fits an int, so the from_chars result needs
    // no overflow check. Leading zeros are allowed: 007 gives 7.
    if (text.empty() || text.size() > 6 || !AllOf(text, isdigit))
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Returns one part more than there are separators and keeps empty parts: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty part. The parts are views into the caller's text and must
// not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// The texts a value fills into the templates; nullopt with `error` set when it is malformed.
std::optional<std::vector<std::string>> ValueTexts(Value kind, std::string_view value, std::string& error) {
    // The texts come back in mark order, the first for {0}, the second for {1}. Baud, ComPort and
    // Row return a menu command number instead of what was typed.
    switch (kind) {
    case Value::None:
        // An empty list, not nullopt: nullopt means failure, and ExpandAlias would then skip the
        // steps of an alias that takes no value.
        return std::vector<std::string>{};
    case Value::Count:
        if (value.empty() || value.size() > 9 || !AllOf(value, isdigit)) {
            error = "expected a decimal number of 1 to 9 digits";
            return std::nullopt;
        }
        return std::vector<std::string>{std::string(value)};
    case Value::Repetitions: {
        // Stays at -1 when the text is empty, has a non-digit or is longer than nine digits, so
        // the range test below refuses those cases too. For example, "12a" never reaches
        // from_chars and fails as being under the minimum.
        std::int64_t count = -1;
        if (AllOf(value, isdigit) && value.size() <= 9)
            std::from_chars(value.data(), value.data() + value.size(), count);
        if (value.empty() || count < ui::MinRepetitions || count > ui::MaxRepetitions) {
            error = "expected a number of repetitions from " + std::to_string(ui::MinRepetitions) + " to " +
                    std::to_string(ui::MaxRepetitions);
            return std::nullopt;
        }
        return std::vector<std::string>{std::string(value)};
    }
    case Value::Hex2:
    case Value::Hex8:
        if (!IsHex(value, kind == Value::Hex2 ? 2 : 8)) {
            error = kind == Value::Hex2 ? "expected 1 or 2 hex digits" : "expected 1 to 8 hex digits";
            return std::nullopt;
        }
        return std::vector<std::string>{std::string(value)};
    case Value::MaskFilter: {
        auto parts = Split(value, ':');
        if (parts.size() != 2 || !IsHex(parts[0], 8) || !IsHex(parts[1], 8)) {
            error = "expected MASK:FILTER, each 1 to 8 hex digits";
            return std::nullopt;
        }
        return std::vector<std::string>{std::string(parts[0]), std::string(parts[1])};
    }
    case Value::Baud:
        // Compared as text, so only the exact decimal spelling matches: 9600 is found, 09600 is
        // not.
        for (const auto& choice : app::BaudChoices) {
            if (value == std::to_string(choice.Baud))
                return std::vector<std::string>{std::to_string(choice.Command)};
        }
        error = "expected 9600, 19200 or 38400";
        return std::nullopt;
    case Value::ComPort: {
        auto n = SmallNumber(value);
        if (!n || *n < 1 || *n > 30) {
            error = "expected a COM port number from 1 to 30";
            return std::nullopt;
        }
        // The commands are looked up in a table because their numbers do not rise with the port
        // number. Ports count from 1 and the table from 0, so com=5 takes entry 4; the range test
        // above keeps the index within 0 to 29.
        return std::vector<std::string>{std::to_string(app::ComPortCommands[*n - 1])};
    }
    case Value::Row: {
        auto n = SmallNumber(value);
        if (!n || *n < 1 || *n > 3) {
            error = "expected a row from 1 to 3";
            return std::nullopt;
        }
        // Relies on the three commands having consecutive numbers: row 1 gives CmdDisableChecksum1
        // itself, row 3 that number plus 2.
        return std::vector<std::string>{std::to_string(ui::CmdDisableChecksum1 + *n - 1)};
    }
    case Value::CustomRow:
        // ExpandAlias sends this kind to ExpandCustomRow, since its number of actions depends on
        // the value.
        break;
    }
    return std::nullopt;
}

// custom=ROW:B0,B1,...: one set: per byte typed, then the row's Send button.
std::vector<std::string> ExpandCustomRow(std::string_view value, std::string& error) {
    const auto colon = value.find(':');
    // Without a colon the whole value is read as the row. The test for npos below must therefore
    // come before the bytes are split off, because npos + 1 wraps to 0 and the row would be taken
    // for the bytes.
    auto row = SmallNumber(value.substr(0, colon));
    if (colon == std::string_view::npos || !row || *row < 1 || *row > 3) {
        error = "expected ROW:HEX,HEX,... with ROW from 1 to 3";
        return {};
    }
    auto bytes = Split(value.substr(colon + 1), ',');
    if (bytes.size() != 14 && bytes.size() != 15) {
        error = "expected 14 or 15 bytes (frame bytes 0 to 13, or 0 to 14), separated by commas";
        return {};
    }
    const auto& edits = ui::CustomRowEdits[static_cast<std::size_t>(*row - 1)];
    std::vector<std::string> words;
    // The position in the list picks the edit box, so byte k goes into edits[k]; the error counts
    // from 0 in the same way. With 14 bytes the box for byte 14 is not touched, and the result is
    // 14 set: words and one click.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (!IsHex(bytes[k], 2)) {
            error = "byte " + std::to_string(k) + " is not 1 or 2 hex digits";
            return {};
        }
        words.push_back("set:custom:" + std::to_string(edits[k]) + "=" + std::string(bytes[k]));
    }
    // Last, so that every byte is in its edit box when the row's button is pressed.
    words.push_back("click:custom:" +
                    std::to_string(ui::CustomRowButtons[static_cast<std::size_t>(*row - 1)]));
    return words;
}

// Replaces the first occurrence of each mark only, and a text whose mark is not in the pattern is
// ignored. That lets both steps of eid-mask-filter take the same two texts: the mask step uses
// {0}, the filter step {1}.
std::string Fill(std::string_view pattern, const std::vector<std::string>& texts) {
    std::string out(pattern);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string mark = "{" + std::to_string(i) + "}";
        if (auto at = out.find(mark); at != std::string::npos)
            out.replace(at, mark.size(), texts[i]);
    }
    return out;
}

} // namespace

std::vector<std::string> ExpandAlias(const std::string& word, std::string& error) {
    const auto equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    const std::vector<Alias>& aliases = Aliases();
    const auto alias =
        std::find_if(aliases.begin(), aliases.end(), [name](const Alias& a) { return a.name == name; });
    if (alias == aliases.end()) {
        error = "cannot parse action '" + word +
                "': not an alias, nor set:WINDOW:CONTROL=TEXT, click:WINDOW:CONTROL or menu:COMMAND";
        return {};
    }
    const bool wantsValue = alias->value != Value::None;
    // Refuses both mismatches: test-all without '=' and an alias without a value written with one.
    // "test-all=" passes here with an empty value and is refused by ValueTexts.
    if (wantsValue != (equals != std::string::npos)) {
        error = "cannot parse action '" + word + "': " +
                (wantsValue ? "expected " + std::string(alias->name) + "=" + std::string(alias->argument)
                            : std::string(alias->name) + " takes no value");
        return {};
    }
    // Cut from a view of word rather than with word.substr, whose temporary string would be gone
    // before the value is used. Only the first '=' separates, so any later one belongs to the
    // value.
    const std::string_view value =
        equals == std::string::npos ? std::string_view{} : std::string_view(word).substr(equals + 1);
    std::string why;
    std::vector<std::string> words;
    if (alias->value == Value::CustomRow) {
        words = ExpandCustomRow(value, why);
    } else if (auto texts = ValueTexts(alias->value, value, why)) {
        for (const Step& step : alias->steps)
            words.push_back(Fill(Pattern(step), *texts));
    }
    // An empty list is the sign of failure, which holds because each alias but custom has at least
    // one step. An alias added without steps would end up here with no reason in its message.
    if (words.empty())
        error = "cannot parse action '" + word + "': " + why;
    return words;
}

CommandParse ParseCommand(const std::string& word) {
    CommandParse result;
    // rfind with position 0 tests only the start of the word. The colon is part of the prefix, so
    // a malformed action such as "set:x" gets ParseAction's message and not the one about unknown
    // aliases.
    const bool actionForm =
        word.rfind("set:", 0) == 0 || word.rfind("click:", 0) == 0 || word.rfind("menu:", 0) == 0;
    std::vector<std::string> words;
    if (actionForm) {
        words.push_back(word);
    } else {
        words = ExpandAlias(word, result.error);
        if (words.empty())
            return result;
    }
    for (const std::string& each : words) {
        ParseResult parsed = ParseAction(each);
        if (!parsed.action) {
            // Drops the actions already parsed from this word, so that a caller cannot run the
            // first part of an alias whose later part was refused.
            result.actions.clear();
            result.error = actionForm ? parsed.error : "cannot parse action '" + word + "': " + parsed.error;
            return result;
        }
        // Replaces the expanded form with the word the operator gave, so messages about any of an
        // alias's actions name the alias.
        parsed.action->source = word;
        result.actions.push_back(std::move(*parsed.action));
    }
    return result;
}

std::string AliasHelp() {
    std::string text;
    for (const Alias& alias : Aliases()) {
        std::string left = "  " + std::string(alias.name);
        if (alias.value != Value::None)
            left += "=" + std::string(alias.argument);
        // Pads to column 30 so the descriptions line up, and leaves at least one space after a
        // longer name. "  test-all=N" has 12 characters and gets 18 spaces.
        left.resize(std::max<std::size_t>(left.size() + 1, 30), ' ');
        std::string right = std::string(alias.help) + " (";
        if (alias.value == Value::CustomRow) {
            right += "set:custom:EDIT=HEX per byte, click:custom:BUTTON";
        } else {
            // Commands chosen by the value are named as such; other values are shown by their names.
            const bool command =
                alias.value == Value::Baud || alias.value == Value::ComPort || alias.value == Value::Row;
            std::vector<std::string> shown;
            // Splitting at ':' gives MASK:FILTER two names, one for each mark, the same way
            // ValueTexts splits the real value. An alias without an argument gives one empty text,
            // which no mark takes up.
            for (std::string_view part : Split(alias.argument, ':'))
                shown.emplace_back(command ? "<its command>" : std::string(part));
            bool first = true;
            for (const Step& step : alias.steps) {
                right += (first ? "" : " ") + Fill(Pattern(step), shown);
                first = false;
            }
        }
        text += left + right + ")\n";
    }
    return text;
}

} // namespace cli
