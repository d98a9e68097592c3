#include "records/ServerAddress.h"

#include <cctype>

namespace records {

namespace {

constexpr std::string_view Mask = "********";

bool IsUri(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A URI parameter's name with its %XX escapes undone, so "pass%77ord" is still the password.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string MaskUri(std::string_view uri) {
    const auto schemeEnd = uri.find("://") + 3;
    std::string out(uri.substr(0, schemeEnd));
    auto rest = uri.substr(schemeEnd);
    // The client library takes the user information to run up to the first '@', if one comes before the
    // first '/'.
    const auto designator = rest.find_first_of("@/");
    if (designator != std::string_view::npos && rest[designator] == '@') {
        const auto userInfo = rest.substr(0, designator);
        const auto colon = userInfo.find(':');
        if (colon != std::string_view::npos) {
            out += userInfo.substr(0, colon + 1);
            out += Mask;
        } else {
            out += userInfo;
        }
        rest.remove_prefix(designator);
    }
    const auto query = rest.find('?');
    out += rest.substr(0, query);
    if (query == std::string_view::npos) {
        return out;
    }
    out += '?';
    auto parameters = rest.substr(query + 1);
    for (bool first = true;; first = false) {
        const auto end = parameters.find('&');
        const auto parameter = parameters.substr(0, end);
        if (!first) {
            out += '&';
        }
        const auto equals = parameter.find('=');
        if (equals != std::string_view::npos && Unescape(parameter.substr(0, equals)) == "password") {
            out += parameter.substr(0, equals + 1);
            out += Mask;
        } else if (equals != std::string_view::npos && Unescape(parameter.substr(0, equals)) == "dbname") {
            out += parameter.substr(0, equals + 1);
            out += MaskConnInfo(parameter.substr(equals + 1));
        } else {
            out += parameter;
        }
        if (end == std::string_view::npos) {
            break;
        }
        parameters.remove_prefix(end + 1);
    }
    return out;
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Key=value words, read as the client library reads them: spaces around '=' allowed, a value either
// single-quoted (with \' and \\ inside) or running to the next space (with \ escaping the next character).
std::string MaskWords(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSpace(text[i])) {
            out += text[i++];
            continue;
        }
        const auto keyStart = i;
        while (i < text.size() && text[i] != '=' && !IsSpace(text[i])) {
            ++i;
        }
        const auto key = text.substr(keyStart, i - keyStart);
        out += key;
        while (i < text.size() && IsSpace(text[i])) {
            out += text[i++];
        }
        if (i >= text.size() || text[i] != '=') {
            continue; // not a key=value word: the library refuses the string, and we show it as it is
        }
        out += text[i++];
        while (i < text.size() && IsSpace(text[i])) {
            out += text[i++];
        }
        const auto valueStart = i;
        std::string value;
        if (i < text.size() && text[i] == '\'') {
            ++i;
            while (i < text.size() && text[i] != '\'') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                value += text[i++];
            }
            if (i < text.size()) {
                ++i; // the closing quote
            }
        } else {
            while (i < text.size() && !IsSpace(text[i])) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                value += text[i++];
            }
        }
        const auto written = text.substr(valueStart, i - valueStart);
        if (key == "password") {
            out += Mask;
        } else if (key == "dbname" && (IsUri(value) || value.find('=') != std::string::npos)) {
            // The library reads such a dbname as a connection string of its own, password and all.
            const auto masked = MaskConnInfo(value);
            out += masked == value ? std::string(written) : "'" + masked + "'";
        } else {
            out += written;
        }
    }
    return out;
}

} // namespace

std::string MaskConnInfo(std::string_view conninfo) {
    return IsUri(conninfo) ? MaskUri(conninfo) : MaskWords(conninfo);
}

} // namespace records
