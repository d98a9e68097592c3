/*
 * Turns a configuration string into LineSettings in one pass from left to right. BuildLineSettings
 * cuts it at spaces and splits each item at its first '=', and ApplyKey checks the value and
 * stores it. The first bad item ends the parse with no result, so callers get no half-filled
 * settings.
 */
#include "platform/LineSettings.h"

#include <charconv>

namespace platform {
namespace {

std::optional<bool> OnOff(std::string_view value) {
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    return std::nullopt;
}

// Accepts decimal digits only. from_chars takes no sign or leading space and reports overflow
// through ec; the end check refuses a numeric prefix such as "19200x".
bool ParseUnsigned(std::string_view text, std::uint32_t& out) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ApplyKey(LineSettings& settings, std::string_view key, std::string_view value) {
    std::uint32_t number = 0;
    if (key == "baud")
        return ParseUnsigned(value, settings.baud) && settings.baud > 0;
    if (key == "data") {
        if (!ParseUnsigned(value, number) || number < 5 || number > 8)
            return false;
        settings.dataBits = static_cast<int>(number);
        return true;
    }
    if (key == "stop") {
        if (value != "1" && value != "2")
            return false;
        settings.stopBits = value == "1" ? 1 : 2;
        return true;
    }
    if (key == "parity") {
        if (value.size() != 1)
            return false;
        // Setting bit 0x20 folds ASCII capitals to small letters: 'N' (0x4E) becomes 'n' (0x6E).
        switch (value[0] | 0x20) {
        case 'n':
            settings.parity = Parity::None;
            return true;
        case 'o':
            settings.parity = Parity::Odd;
            return true;
        case 'e':
            settings.parity = Parity::Even;
            return true;
        case 'm':
            settings.parity = Parity::Mark;
            return true;
        case 's':
            settings.parity = Parity::Space;
            return true;
        default:
            return false;
        }
    }
    // The remaining keys are all switches, so the value is checked before the key, and "to" needs
    // a proper on or off although nothing is stored for it.
    auto flag = OnOff(value);
    if (!flag)
        return false;
    if (key == "to")
        return true; // infinite write time-out switch; our time-outs come from the record
    if (key == "xon")
        settings.xonXoff = *flag;
    else if (key == "odsr")
        settings.dsrFlow = *flag;
    else if (key == "octs")
        settings.ctsFlow = *flag;
    else if (key == "idsr")
        settings.dsrSensitivity = *flag;
    else if (key == "dtr")
        settings.dtr = *flag;
    else if (key == "rts")
        settings.rts = *flag;
    else
        return false;
    return true;
}

} // namespace

std::optional<LineSettings> BuildLineSettings(std::string_view configuration) {
    LineSettings settings;
    bool sawBaud = false;
    std::size_t pos = 0;
    while (pos < configuration.size()) {
        while (pos < configuration.size() && configuration[pos] == ' ')
            ++pos;
        if (pos == configuration.size())
            break;
        std::size_t end = configuration.find(' ', pos);
        if (end == std::string_view::npos)
            end = configuration.size();
        // In "baud=19200 data=8" the first item spans 0 to 10 with '=' at 4; pos then moves to 10,
        // and the next round skips the space there. A repeated key overwrites the earlier value.
        std::string_view item = configuration.substr(pos, end - pos);
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || !ApplyKey(settings, item.substr(0, eq), item.substr(eq + 1)))
            return std::nullopt;
        sawBaud = sawBaud || item.substr(0, eq) == "baud";
        pos = end;
    }
    // The speed has to be given; keys left out keep the LineSettings defaults. An empty or blank
    // string therefore fails here.
    if (!sawBaud)
        return std::nullopt;
    return settings;
}

} // namespace platform
