/*
 * Turns the enums, ids and times of a record into text and back. Outcomes and link kinds go
 * through two word tables, indexed by enumerator one way and searched the other. Both time
 * formatters share one date-and-time routine and differ in the zone they append, while StoredTime
 * rebuilds a Timestamp from the two stored texts, taking the instant from the UTC one and just the
 * offset from the local one. Reading back yields an empty optional for text that does not match.
 */
#include "records/RunRecord.h"
#include "records/RunColumns.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <random>

namespace records {

namespace {

// Word order must follow the enumerators of Outcome: the enum value is the index here, and
// FindWord casts the index back. The CHECK constraints on outcome and verdict in the schema list
// the same words.
constexpr std::array<std::string_view, 4> OutcomeWords{"pass", "fail", "stopped", "error"};
constexpr std::array<std::string_view, 3> LinkKindWords{"none", "rs232", "usb"};

// The match is exact, so "Pass" or "pass " finds nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> FindWord(const std::array<std::string_view, N>& words, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == text) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

// Reads exactly `digits` decimal digits at text[at], advancing at.
bool ReadDigits(std::string_view text, std::size_t& at, std::size_t digits, int& value) {
    if (at + digits > text.size()) {
        return false;
    }
    // from_chars would accept a minus sign and stop quietly at the first non-digit, so without
    // this loop "-5" or "5x" would pass as a two-digit field.
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    std::from_chars(text.data() + at, text.data() + at + digits, value);
    at += digits;
    return true;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) {
        return false;
    }
    ++at;
    return true;
}

// "YYYY-MM-DDTHH:MM:SS.mmm" of the given instant.
std::string FormatDateTime(std::chrono::sys_time<std::chrono::milliseconds> time) {
    using namespace std::chrono;
    // floor rounds towards the past, which keeps the time of day non-negative before 1970 too: -1
    // ms becomes 1969-12-31 and 23:59:59.999.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

} // namespace

std::string_view OutcomeText(Outcome outcome) {
    // at() throws std::out_of_range for a value cast from outside the enumerators.
    return OutcomeWords.at(static_cast<std::size_t>(outcome));
}

std::optional<Outcome> ParseOutcome(std::string_view text) {
    return FindWord<Outcome>(OutcomeWords, text);
}

std::string_view LinkKindText(LinkKind kind) {
    return LinkKindWords.at(static_cast<std::size_t>(kind));
}

std::optional<LinkKind> ParseLinkKind(std::string_view text) {
    return FindWord<LinkKind>(LinkKindWords, text);
}

std::string NewRunId() {
    // random_device reads the system's own source (getrandom, the system's cryptographic provider).
    std::random_device source;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = source();
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    // Only the upper half of the byte is replaced: 0xAB becomes 0x4B, so the third group of the
    // text starts with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    static constexpr char Hex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            id += '-';
        }
        id += Hex[bytes[i] >> 4];
        id += Hex[bytes[i] & 0x0F];
    }
    return id;
}

std::string FormatUtc(std::chrono::sys_time<std::chrono::milliseconds> utc) {
    return FormatDateTime(utc) + "Z";
}

std::string FormatLocal(const Timestamp& time) {
    const auto offset = time.UtcOffset.count();
    // The sign is printed separately because / and % both keep it: -90 minutes would otherwise
    // give -1 and -30 instead of "-01:30".
    const auto magnitude = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                  static_cast<int>(magnitude % 60));
    return FormatDateTime(time.Utc + time.UtcOffset) + zone;
}

std::optional<std::chrono::sys_time<std::chrono::milliseconds>> ParseUtc(std::string_view text) {
    using namespace std::chrono;
    std::size_t at = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // Each step moves `at` on and the first mismatch ends the chain; the final size test refuses
    // trailing text.
    if (!(ReadDigits(text, at, 4, y) && Expect(text, at, '-') && ReadDigits(text, at, 2, mo) &&
          Expect(text, at, '-') && ReadDigits(text, at, 2, d) && Expect(text, at, 'T') &&
          ReadDigits(text, at, 2, h) && Expect(text, at, ':') && ReadDigits(text, at, 2, mi) &&
          Expect(text, at, ':') && ReadDigits(text, at, 2, s) && Expect(text, at, '.') &&
          ReadDigits(text, at, 3, ms) && Expect(text, at, 'Z') && at == text.size())) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses dates such as 30 February; a leap second written as 60 is refused as well.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

} // namespace records

namespace records {

namespace {

// The offset at the end of a FormatLocal text ("...+01:00").
std::chrono::minutes OffsetOf(std::string_view local) {
    if (local.size() < 6) {
        return {};
    }
    // The last six characters are sign, two hour digits, colon, two minute digits: "-03:30" gives
    // 3 * 60 + 30 = 210, returned as -210.
    const auto* zone = local.data() + local.size() - 6;
    int hours = 0, minutes = 0;
    std::from_chars(zone + 1, zone + 3, hours);
    std::from_chars(zone + 4, zone + 6, minutes);
    const auto offset = std::chrono::minutes{hours * 60 + minutes};
    return zone[0] == '-' ? -offset : offset;
}

} // namespace

// Unreadable UTC text becomes the 1970 epoch rather than an error.
Timestamp StoredTime(std::string_view utc, std::string_view local) {
    return {ParseUtc(utc).value_or(std::chrono::sys_time<std::chrono::milliseconds>{}), OffsetOf(local)};
}

} // namespace records
