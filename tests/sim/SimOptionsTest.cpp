/*
 * Argument lists go through ParseArguments, and the tests look at the resulting options or at the
 * error text. An empty error means success, so it is checked before the options are read. The
 * cases fix how repeated options add up, what holds when nothing is given, how naming a server
 * turns off the others, and which values are refused.
 */
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

TEST(SimOptions, ScenariosCombineAndOptionsTuneThem) {
    // A value may follow its option as the next argument or after an equals sign. The second
    // --scenario adds to the first, so slow, late and wrong-product all hold.
    const ParseResult parsed = ParseArguments({"--scenario", "slow,late", "--gap-ms", "39", "--gap-after=7",
                                               "--usb", "--scenario=wrong-product", "--bus", "can-eid",
                                               "--sleeping", "--devices", "2", "--input-report-bytes", "64"});
    ASSERT_EQ(parsed.error, "");
    const SimOptions& options = parsed.options;
    EXPECT_TRUE(options.model.slow);
    EXPECT_TRUE(options.model.late);
    EXPECT_EQ(options.model.gap, Milliseconds(39));
    EXPECT_EQ(options.model.gapAfter, 7u);
    EXPECT_TRUE(options.usb);
    // Naming --usb alone switches the serial server off, although both run by default.
    EXPECT_FALSE(options.rs232);
    // The wrong-product scenario changes the product id, whose default is 0x5555.
    EXPECT_NE(options.productId, 0x5555);
    EXPECT_EQ(options.model.bus, Bus::CanEid);
    EXPECT_TRUE(options.model.sleeping);
    EXPECT_EQ(options.devices, 2);
    EXPECT_EQ(options.inputReportBytes, 64u);
}

TEST(SimOptions, DefaultsServeBothLinksHealthy) {
    const ParseResult parsed = ParseArguments({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.rs232);
    EXPECT_TRUE(parsed.options.usb);
    EXPECT_FALSE(parsed.options.uhid) << "a kernel device needs /dev/uhid: only on request";
    EXPECT_EQ(parsed.options.productId, 0x5555);
    EXPECT_FALSE(parsed.options.unplugAfter);
}

// The first server named replaces the default pair, and further names add to it. So --uhid alone
// leaves both default servers off, while --usb --uhid gives exactly those two.
TEST(SimOptions, NamedServersAreTheOnlyOnesServed) {
    struct Case {
        std::vector<std::string_view> args;
        bool rs232, usb, uhid;
    };
    const Case cases[] = {
        {{"--uhid"}, false, false, true},
        {{"--rs232", "--uhid"}, true, false, true},
        {{"--usb", "--uhid"}, false, true, true},
        {{"--rs232"}, true, false, false},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = ParseArguments(c.args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.rs232, c.rs232) << c.args.size() << " " << c.args[0];
        EXPECT_EQ(parsed.options.usb, c.usb) << c.args.size() << " " << c.args[0];
        EXPECT_EQ(parsed.options.uhid, c.uhid) << c.args.size() << " " << c.args[0];
    }
}

// Covers unknown names, values out of range, a missing value and an unknown option. A gap after
// byte 14 is refused because a serial reply has only 14 bytes, so nothing would follow the gap.
TEST(SimOptions, RejectsWhatItCannotUse) {
    const std::vector<std::vector<std::string_view>> cases = {
        {"--scenario", "melted"}, {"--bus", "flexray"}, {"--gap-after", "14"}, {"--gap-ms", "-1"},
        {"--devices", "0"},       {"--late-ms"},        {"--serial", "XYZ"},   {"--frobnicate"},
    };
    // Only the presence of an error is checked, which leaves its wording free to change.
    for (const auto& args : cases)
        EXPECT_NE(ParseArguments(args).error, "") << args[0];
}

} // namespace
