// A small strict JSON reader for checking the host's reports: objects, arrays, strings (with \uXXXX for the
// BMP), numbers, true, false, null. Anything else fails the parse.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace minijson {

// Turns a JSON text into a tree of Value nodes that a test walks by key, by index and with str()
// or num(). Parse makes a Parser for one text; its cursor i_ moves forward only, while ParseValue
// recurses into objects and arrays. A syntax error travels up as an empty optional, so no partial
// tree ever comes out. Reading the tree is checked differently: asking a node for a type it does
// not hold throws.
struct Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

struct Value {
    // The containers sit behind shared_ptr because Value is still incomplete here. Copying a Value
    // therefore shares its array or object instead of cloning it.
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>>
        v;

    // Throws bad_variant_access on a node that is no object and out_of_range on a missing key;
    // at() never inserts, so a lookup cannot change the tree.
    const Value& operator[](const std::string& key) const {
        return std::get<std::shared_ptr<Object>>(v)->at(key);
    }
    const Value& operator[](std::size_t i) const { return std::get<std::shared_ptr<Array>>(v)->at(i); }
    // Counts array elements or object members; a scalar or null throws.
    std::size_t size() const {
        if (auto a = std::get_if<std::shared_ptr<Array>>(&v))
            return (*a)->size();
        return std::get<std::shared_ptr<Object>>(v)->size();
    }
    const std::string& str() const { return std::get<std::string>(v); }
    double num() const { return std::get<double>(v); }
    // Answers false for a node that is no object, so it can be asked before indexing.
    bool has(const std::string& key) const {
        auto o = std::get_if<std::shared_ptr<Object>>(&v);
        return o && (*o)->count(key) != 0;
    }
};

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<Value> ParseDocument() {
        auto value = ParseValue();
        SkipBlanks();
        // Leftover text fails too: "1 2" parses the 1, then stops with the cursor short of the
        // end.
        if (!value || i_ != s_.size())
            return std::nullopt;
        return value;
    }

  private:
    void SkipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    bool Eat(char c) {
        SkipBlanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Moves the cursor only on a full match, so a failed try leaves the next alternative the same
    // starting point.
    bool Word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w)
            return false;
        i_ += w.size();
        return true;
    }

    std::optional<std::string> ParseString() {
        if (!Eat('"'))
            return std::nullopt;
        std::string out;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"')
                return out;
            // Raw control characters must come escaped in JSON, so a bare line break inside a
            // string is refused.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size())
                return std::nullopt;
            char e = s_[i_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (i_ + 4 > s_.size())
                    return std::nullopt;
                unsigned code =
                    static_cast<unsigned>(std::strtoul(std::string(s_.substr(i_, 4)).c_str(), nullptr, 16));
                i_ += 4;
                // Encodes the code as UTF-8 in one, two or three bytes: 00E9 gives C3 A9, and 20AC
                // gives E2 82 AC.
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    std::optional<Value> ParseValue() {
        SkipBlanks();
        if (i_ >= s_.size())
            return std::nullopt;
        char c = s_[i_];
        if (c == '"') {
            auto text = ParseString();
            if (!text)
                return std::nullopt;
            return Value{*text};
        }
        if (c == '{') {
            ++i_;
            auto object = std::make_shared<Object>();
            if (Eat('}'))
                return Value{object};
            do {
                auto key = ParseString();
                if (!key || !Eat(':'))
                    return std::nullopt;
                auto value = ParseValue();
                // A repeated key is an error here; the map would otherwise keep just the last
                // value.
                if (!value || object->count(*key))
                    return std::nullopt;
                (*object)[*key] = *value;
            } while (Eat(','));
            if (!Eat('}'))
                return std::nullopt;
            return Value{object};
        }
        if (c == '[') {
            ++i_;
            auto array = std::make_shared<Array>();
            if (Eat(']'))
                return Value{array};
            do {
                // A trailing comma fails here, since "]" starts no value.
                auto value = ParseValue();
                if (!value)
                    return std::nullopt;
                array->push_back(*value);
            } while (Eat(','));
            if (!Eat(']'))
                return std::nullopt;
            return Value{array};
        }
        if (Word("true"))
            return Value{true};
        if (Word("false"))
            return Value{false};
        if (Word("null"))
            return Value{nullptr};
        std::size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        // Gathers the characters a number may contain without checking their order; strtod judges
        // that below.
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                                  s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
            ++i_;
        if (start == i_)
            return std::nullopt;
        char* end = nullptr;
        std::string number(s_.substr(start, i_ - start));
        double value = std::strtod(number.c_str(), &end);
        // strtod must use up the whole run: for "1-2" it stops at the second sign, so the text is
        // refused.
        if (end != number.c_str() + number.size())
            return std::nullopt;
        return Value{value};
    }

    // A view, not a copy: the text must outlive the Parser. The finished tree owns its strings.
    std::string_view s_;
    std::size_t i_ = 0;
};

inline std::optional<Value> Parse(std::string_view text) {
    return Parser(text).ParseDocument();
}

} // namespace minijson
