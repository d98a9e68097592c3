/*
 * Turns the command line into a SimOptions value and holds the help text. ParseArguments goes
 * through the arguments once from left to right, storing values as they come and giving scenario
 * names to ApplyScenario, so when a value option is repeated the later value stands. Parsing stops
 * at the first bad argument: the result then carries an error text along with the options gathered
 * up to there. The choice of servers is settled last, once all arguments have been seen.
 */
#include "sim/SimOptions.h"

#include "proto/Frame.h"

#include <charconv>

namespace sim {
namespace {

struct BusName {
    std::string_view name;
    Bus bus;
};

constexpr BusName BusNames[] = {
    {"none", Bus::None},
    {"iso", Bus::Iso},
    {"vpw", Bus::Vpw},
    {"pwm", Bus::Pwm},
    {"can", Bus::Can},
    {"kwp-fast", Bus::KwpFast},
    {"can-eid", Bus::CanEid},
    {"kwp-5baud", Bus::Kwp5Baud},
    {"iso-5baud", Bus::Iso5Baud},
    {"iso-no-init", Bus::IsoNoInit},
};

// True only when the whole text is a number in the given base. from_chars stops at the first
// character that doesn't fit, so "12ms" ends early and is refused; it also takes no leading white
// space or plus sign. A number too large for T is an error and leaves value alone, but "12ms" has
// already set it to 12, so callers must go by the result.
template <typename T> bool ParseNumber(std::string_view text, T& value, int base = 10) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc{} && end == text.data() + text.size();
}

// Parses into a wider type first so that an overflow shows: 1FF reads as 511 and is refused
// instead of being cut to FF. An optional 0x is removed by hand, as from_chars takes no prefix
// even in base 16. value changes only on success.
bool ParseHexByte(std::string_view text, std::uint8_t& value) {
    unsigned wide = 0;
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    if (!ParseNumber(text, wide, 16) || wide > 0xFF)
        return false;
    value = static_cast<std::uint8_t>(wide);
    return true;
}

// Works as ParseHexByte does, with FFFF as the limit: "0x5556" and "5556" give the same value, and
// 10000 is refused.
bool ParseHexWord(std::string_view text, std::uint16_t& value) {
    unsigned wide = 0;
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    if (!ParseNumber(text, wide, 16) || wide > 0xFFFF)
        return false;
    value = static_cast<std::uint16_t>(wide);
    return true;
}

// Switches on what one scenario name stands for and returns false for an unknown name, the empty
// one included. Scenarios add to the options, so several can be combined, and "healthy" resets
// nothing that was set before it.
bool ApplyScenario(std::string_view name, SimOptions& options) {
    ModelOptions& model = options.model;
    if (name == "healthy")
        return true;
    if (name == "silent")
        model.silent = true;
    else if (name == "zeros")
        model.zeros = true;
    else if (name == "gm-retry")
        model.gmRetry = true;
    else if (name == "gm-retry-twice")
        model.gmRetryTwice = true;
    else if (name == "wrong")
        model.wrong = true;
    else if (name == "bad-checksum-expected")
        model.badChecksumExpected = true;
    else if (name == "slow")
        model.slow = true;
    else if (name == "babble")
        model.babble = true;
    else if (name == "late")
        model.late = true;
    else if (name == "no-answer")
        model.noAnswer = true;
    else if (name == "unplug") {
        // Fills in the count only if none was given before, so "--unplug-after 5 --scenario
        // unplug" keeps 5, and the reverse order ends with 5 as well.
        if (!options.unplugAfter)
            options.unplugAfter = 3;
    } else if (name == "wrong-product") {
        // Replaces only the regular ID, so a different one chosen earlier with --product-id stays.
        if (options.productId == proto::InterfaceProductId)
            options.productId = 0x5556;
    } else
        return false;
    return true;
}

} // namespace

ParseResult ParseArguments(const std::vector<std::string_view>& args) {
    ParseResult result;
    SimOptions& options = result.options;
    ModelOptions& model = options.model;
    // Kept apart from options until the end: naming one server turns off those not named, and
    // which are named is known only after the last argument.
    bool rs232 = false;
    bool usb = false;
    bool uhid = false;

    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string_view arg = args[k];
        std::string_view value;
        std::string_view name = arg;
        bool inlineValue = false;
        // Splits --name=value at the first equals sign, so the value may hold more of them:
        // --hid-dir=/tmp/a=b gives the folder /tmp/a=b.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // Gets the option's value: the inline part if there was one, else the following argument,
        // which the main loop then skips because k has moved on. An inline value may be empty, as
        // in "--hid-dir=", so success here doesn't mean there is text.
        auto next = [&]() -> bool {
            if (inlineValue)
                return true;
            if (k + 1 >= args.size())
                return false;
            value = args[++k];
            return true;
        };
        // Quotes the argument as typed: "--devices=11" appears whole, while for "--devices 11"
        // only the option name does.
        auto fail = [&](std::string_view what) {
            result.error = std::string(what) + ": " + std::string(arg);
            return result;
        };
        // The order matters: the value has to be fetched before it is parsed, and out is compared
        // only after a successful parse. Only the lower limit is checked here; options with an
        // upper one test n themselves afterwards.
        auto number = [&](int& out, int minimum) {
            return next() && ParseNumber(value, out) && out >= minimum;
        };

        int n = 0;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--rs232") {
            rs232 = true;
        } else if (name == "--usb") {
            usb = true;
        } else if (name == "--uhid") {
            uhid = true;
        } else if (name == "--log") {
            options.log = true;
        } else if (name == "--until-stdin-eof") {
            options.untilStdinEof = true;
        } else if (name == "--pace") {
            model.pace = true;
        } else if (name == "--sleeping") {
            model.sleeping = true;
        } else if (name == "--hid-dir") {
            if (!next() || value.empty())
                return fail("--hid-dir needs a folder");
            options.hidDir = std::string(value);
        } else if (name == "--scenario") {
            if (!next())
                return fail("--scenario needs a name");
            // Start may equal the size, so the empty piece behind a final comma is visited too and
            // refused: "slow," gives "slow" and then an empty name. After the last piece comma is
            // the size, which puts start one past it and ends the loop.
            for (std::size_t start = 0; start <= value.size();) {
                std::size_t comma = value.find(',', start);
                if (comma == std::string_view::npos)
                    comma = value.size();
                if (!ApplyScenario(value.substr(start, comma - start), options))
                    return fail("unknown scenario");
                start = comma + 1;
            }
        } else if (name == "--bus") {
            if (!next())
                return fail("--bus needs a name");
            bool known = false;
            for (const BusName& bus : BusNames)
                if (bus.name == value) {
                    model.bus = bus.bus;
                    known = true;
                }
            if (!known)
                return fail("unknown bus");
        } else if (name == "--gap-ms") {
            if (!number(n, 0))
                return fail("--gap-ms needs milliseconds");
            // An option that details a scenario also switches it on, so --gap-ms 50 works without
            // --scenario slow.
            model.gap = Milliseconds(n);
            model.slow = true;
        } else if (name == "--gap-after") {
            // Staying below the reply length leaves at least one byte to follow the gap.
            if (!number(n, 1) || n >= static_cast<int>(Rs232ReplyBytes))
                return fail("--gap-after needs a byte count from 1 to 13");
            model.gapAfter = static_cast<std::size_t>(n);
            model.slow = true;
        } else if (name == "--late-ms") {
            if (!number(n, 0))
                return fail("--late-ms needs milliseconds");
            model.lateBy = Milliseconds(n);
            model.late = true;
        } else if (name == "--babble-ms") {
            if (!number(n, 0))
                return fail("--babble-ms needs milliseconds");
            model.babbleDelay = Milliseconds(n);
            model.babble = true;
        } else if (name == "--wrong-byte") {
            if (!number(n, 0) || n > 12)
                return fail("--wrong-byte needs a byte position from 0 to 12");
            model.wrongByte = static_cast<std::size_t>(n);
            model.wrong = true;
        } else if (name == "--unplug-after") {
            if (!number(n, 0))
                return fail("--unplug-after needs a request count");
            options.unplugAfter = n;
        } else if (name == "--replug-after-ms") {
            if (!number(n, 0))
                return fail("--replug-after-ms needs milliseconds");
            options.replugAfterMs = n;
        } else if (name == "--devices") {
            // At most ten, so that the names sort in device order.
            if (!number(n, 1) || n > 10)
                return fail("--devices needs a count from 1 to 10");
            options.devices = n;
        } else if (name == "--input-report-bytes") {
            if (!number(n, 1) || n > 4096)
                return fail("--input-report-bytes needs a length from 1 to 4096");
            options.inputReportBytes = static_cast<std::size_t>(n);
        } else if (name == "--product-id") {
            if (!next() || !ParseHexWord(value, options.productId))
                return fail("--product-id needs a hexadecimal number");
        } else if (name == "--legacy-version") {
            if (!next() || !ParseHexByte(value, model.legacyVersion))
                return fail("--legacy-version needs a hexadecimal byte");
        } else if (name == "--can-version") {
            if (!next() || !ParseHexByte(value, model.canVersion))
                return fail("--can-version needs a hexadecimal byte");
        } else if (name == "--usb-version") {
            if (!next() || !ParseHexByte(value, model.usbVersion))
                return fail("--usb-version needs a hexadecimal byte");
        } else if (name == "--address") {
            if (!next() || !ParseHexByte(value, model.destinationAddress))
                return fail("--address needs a hexadecimal byte");
        } else if (name == "--serial") {
            std::uint16_t serial = 0;
            if (!next() || !ParseHexWord(value, serial))
                return fail("--serial needs four hexadecimal digits");
            // High byte first: 12AB is stored as 0x12, 0xAB.
            model.serialNumber = {static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial)};
        } else if (name == "--stored-replies") {
            if (!number(n, 0) || n > 7)
                return fail("--stored-replies needs a count from 0 to 7");
            model.storedReplies = n;
        } else if (name == "--stored-spacing-ms") {
            if (!number(n, 0))
                return fail("--stored-spacing-ms needs milliseconds");
            model.storedSpacing = Milliseconds(n);
        } else {
            return fail("unknown option");
        }
    }
    // With no server named, the values SimOptions starts with stay. Naming one replaces all three:
    // "--usb" alone sets rs232 and uhid to false.
    if (rs232 || usb || uhid) {
        options.rs232 = rs232;
        options.usb = usb;
        options.uhid = uhid;
    }
    return result;
}

std::string UsageText() {
    return R"(usage: pelkan-interface-sim [OPTION ...]
Plays the diagnostic interface on a pseudo-terminal, virtual HID sockets and/or kernel HID devices.

Servers (--rs232 and --usb unless one is named):
  --rs232                    serve a pseudo-terminal
  --usb                      serve virtual HID devices
  --uhid                     make kernel HID devices through /dev/uhid (needs read and write access to it)
  --hid-dir DIR              folder for the HID sockets (default: a fresh temporary folder)
  --devices N                number of HID devices of each kind, dev0 .. devN-1, uhid0 .. (default 1)
  --input-report-bytes N     declared input report length (default 16)
  --product-id HHHH          product ID of the HID devices (default 5555)
  --until-stdin-eof          also stop when standard input closes
  --log                      print requests and replies with a monotonic ms timestamp to stderr

Device:
  --bus NAME                 none iso vpw pwm can kwp-fast can-eid kwp-5baud iso-5baud iso-no-init
  --sleeping                 the ECU answers only a later attempt of a detection run
  --legacy-version HH --can-version HH --usb-version HH --address HH --serial HHHH
  --stored-replies N         replies stored behind command 30 (0..7, default 3)
  --stored-spacing-ms MS     spacing of stored replies on RS232 (default 50)

Scenarios (--scenario NAME[,NAME...], repeatable):
  healthy silent zeros gm-retry gm-retry-twice wrong bad-checksum-expected slow babble
  unplug late no-answer wrong-product
  --gap-ms MS --gap-after K  slow: K bytes, a gap of MS, the rest (default 7 and 30)
  --late-ms MS               late: delay of every reply (default 1700)
  --babble-ms MS             babble: unsolicited bytes this long after each RS232 reply (default 300)
  --wrong-byte K             wrong: the reply byte spoilt (default 12)
  --unplug-after N           unplug: the device goes away after N requests (default 3)
  --replug-after-ms MS       and comes back under the same name after MS
  --pace                     send RS232 bytes at the line rate of the tester's baud setting
)";
}

} // namespace sim
