#include "cli/Aliases.h"

#include "app/SerialMenu.h"
#include "ui/Commands.h"
#include "ui/CustomEIDSIDMsgDlg.h"
#include "ui/CustomMsgDlg.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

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

struct Alias {
    std::string_view name;
    Value value;
    std::string_view argument; //!< as shown in --help
    // Action templates; {0} and {1} take the value's texts.
    std::array<std::string_view, 3> actions;
    std::string_view help;
};

constexpr Alias Aliases[] = {
    {"gm", Value::None, "", {"click:main:1001"}, "run the GM check"},
    {"ford", Value::None, "", {"click:main:1002"}, "run the Ford check"},
    {"iso", Value::None, "", {"click:main:1003"}, "run the ISO check"},
    {"can", Value::None, "", {"click:main:1004"}, "run the CAN check"},
    {"test-all",
     Value::Repetitions,
     "N",
     {"set:main:1006={0}", "click:main:1005"},
     "Test All, N repetitions (1 to 100000)"},
    {"auto-detect", Value::None, "", {"menu:32788"}, "Auto Detect Protocol"},
    {"info", Value::None, "", {"menu:32783"}, "Get Interface Info"},
    {"usb", Value::None, "", {"menu:32781"}, "switch to the USB link"},
    {"rs232", Value::None, "", {"menu:32780"}, "switch to the RS232 link"},
    {"renumerate",
     Value::None,
     "",
     {"click:main:1038"},
     "Manually Renumerate (search for the USB interface)"},
    {"auto-renumerate", Value::None, "", {"menu:32776"}, "toggle Automatic Renumeration (on at start)"},
    {"dest", Value::Hex2, "HEX", {"set:main:1009={0}", "click:main:1007"}, "Set Destination Address"},
    {"bad-checksum", Value::None, "", {"menu:32774"}, "toggle Enable Bad Check Sum"},
    {"baud", Value::Baud, "N", {"menu:{0}"}, "baud rate 9600, 19200 or 38400"},
    {"com", Value::ComPort, "N", {"menu:{0}"}, "COM port 1 to 30"},
    {"software-info", Value::None, "", {"menu:32793"}, "Software Information"},
    {"custom", Value::CustomRow, "ROW:HEX,...", {}, "type 14 or 15 bytes into a custom row (1..3), send it"},
    {"next-response", Value::None, "", {"click:custom:1067"}, "Next Response (custom messages)"},
    {"delay", Value::Count, "MS", {"set:custom:1006={0}"}, "custom messages delay, in ms"},
    {"eid-functional", Value::None, "", {"click:eid:1032"}, "send the functional pair the button names"},
    {"eid-address", Value::Hex8, "HEX", {"set:eid:1006={0}", "click:eid:1036"}, "send a custom EID address"},
    {"eid-mask-filter",
     Value::MaskFilter,
     "MASK:FILTER",
     {"set:eid:1007={0}", "set:eid:1008={1}", "click:eid:1037"},
     "send a custom EID mask and filter"},
    {"sid-address", Value::Hex8, "HEX", {"set:eid:1009={0}", "click:eid:1038"}, "send a custom SID address"},
    {"sid-mask-filter",
     Value::MaskFilter,
     "MASK:FILTER",
     {"set:eid:1010={0}", "set:eid:1011={1}", "click:eid:1039"},
     "send a custom SID mask and filter"},
    {"no-checksum", Value::Row, "ROW", {"menu:{0}"}, "toggle Disable Checksum Generation for row 1..3"},
};

bool AllOf(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)); });
}

bool IsHex(std::string_view text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits && AllOf(text, isxdigit);
}

std::optional<int> SmallNumber(std::string_view text) {
    int value = 0;
    if (text.empty() || text.size() > 6 || !AllOf(text, isdigit))
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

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
    switch (kind) {
    case Value::None:
        return std::vector<std::string>{};
    case Value::Count:
        if (value.empty() || value.size() > 9 || !AllOf(value, isdigit)) {
            error = "expected a decimal number of 1 to 9 digits";
            return std::nullopt;
        }
        return std::vector<std::string>{std::string(value)};
    case Value::Repetitions: {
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
        return std::vector<std::string>{std::to_string(app::ComPortCommands[*n - 1])};
    }
    case Value::Row: {
        auto n = SmallNumber(value);
        if (!n || *n < 1 || *n > 3) {
            error = "expected a row from 1 to 3";
            return std::nullopt;
        }
        return std::vector<std::string>{std::to_string(ui::CmdDisableChecksum1 + *n - 1)};
    }
    case Value::CustomRow:
        break;
    }
    return std::nullopt;
}

// custom=ROW:B0,B1,...: one set: per byte typed, then the row's Send button.
std::vector<std::string> ExpandCustomRow(std::string_view value, std::string& error) {
    const auto colon = value.find(':');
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
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (!IsHex(bytes[k], 2)) {
            error = "byte " + std::to_string(k) + " is not 1 or 2 hex digits";
            return {};
        }
        words.push_back("set:custom:" + std::to_string(edits[k]) + "=" + std::string(bytes[k]));
    }
    words.push_back("click:custom:" +
                    std::to_string(ui::CustomRowButtons[static_cast<std::size_t>(*row - 1)]));
    return words;
}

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
    const auto alias = std::find_if(std::begin(Aliases), std::end(Aliases),
                                    [name](const Alias& a) { return a.name == name; });
    if (alias == std::end(Aliases)) {
        error = "cannot parse action '" + word +
                "': not an alias, nor set:WINDOW:CONTROL=TEXT, click:WINDOW:CONTROL or menu:COMMAND";
        return {};
    }
    const bool wantsValue = alias->value != Value::None;
    if (wantsValue != (equals != std::string::npos)) {
        error = "cannot parse action '" + word + "': " +
                (wantsValue ? "expected " + std::string(alias->name) + "=" + std::string(alias->argument)
                            : std::string(alias->name) + " takes no value");
        return {};
    }
    const std::string_view value =
        equals == std::string::npos ? std::string_view{} : std::string_view(word).substr(equals + 1);
    std::string why;
    std::vector<std::string> words;
    if (alias->value == Value::CustomRow) {
        words = ExpandCustomRow(value, why);
    } else if (auto texts = ValueTexts(alias->value, value, why)) {
        for (std::string_view pattern : alias->actions) {
            if (!pattern.empty())
                words.push_back(Fill(pattern, *texts));
        }
    }
    if (words.empty())
        error = "cannot parse action '" + word + "': " + why;
    return words;
}

CommandParse ParseCommand(const std::string& word) {
    CommandParse result;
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
            result.actions.clear();
            result.error = actionForm ? parsed.error : "cannot parse action '" + word + "': " + parsed.error;
            return result;
        }
        parsed.action->source = word;
        result.actions.push_back(std::move(*parsed.action));
    }
    return result;
}

std::string AliasHelp() {
    std::string text;
    for (const Alias& alias : Aliases) {
        std::string left = "  " + std::string(alias.name);
        if (alias.value != Value::None)
            left += "=" + std::string(alias.argument);
        left.resize(std::max<std::size_t>(left.size() + 1, 30), ' ');
        std::string right = std::string(alias.help) + " (";
        if (alias.value == Value::CustomRow) {
            right += "set:custom:EDIT=HEX per byte, click:custom:BUTTON";
        } else {
            // Commands chosen by the value are named as such; other values are shown by their names.
            const bool command =
                alias.value == Value::Baud || alias.value == Value::ComPort || alias.value == Value::Row;
            std::vector<std::string> shown;
            for (std::string_view part : Split(alias.argument, ':'))
                shown.emplace_back(command ? "<its command>" : std::string(part));
            bool first = true;
            for (std::string_view pattern : alias.actions) {
                if (pattern.empty())
                    continue;
                right += (first ? "" : " ") + Fill(pattern, shown);
                first = false;
            }
        }
        text += left + right + ")\n";
    }
    return text;
}

} // namespace cli
