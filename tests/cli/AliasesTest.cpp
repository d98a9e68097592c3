/*
 * Checks how one command word turns into the action strings it stands for, and how a bad word is
 * refused. The tests send words to ExpandAlias for the plain strings and to ParseCommand for the
 * parsed actions, with ParseAction as the yardstick that ties the two together. A refusal is
 * judged by an empty action list and an error text that holds the offending word, so a word that
 * expands only halfway fails here. Nothing is run: no window, port or device takes part, and the
 * tests share no state.
 */
#include "cli/Aliases.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(AliasTest, EachAliasNamesItsActions) {
    struct Case {
        const char* alias;
        Words actions;
    };
    // The COM rows sample places where the menu numbers jump: com=1 is 32799 while com=5 is 32855,
    // and from com=21 to com=22 the number drops by 2. No single offset from the port number gives
    // them all, so a change to that mapping needs these rows.
    const Case cases[] = {
        {"gm", {"click:main:1001"}},
        {"ford", {"click:main:1002"}},
        {"iso", {"click:main:1003"}},
        {"can", {"click:main:1004"}},
        {"test-all=25", {"set:main:1006=25", "click:main:1005"}},
        {"auto-detect", {"menu:32788"}},
        {"info", {"menu:32783"}},
        {"usb", {"menu:32781"}},
        {"rs232", {"menu:32780"}},
        {"renumerate", {"click:main:1038"}},
        {"auto-renumerate", {"menu:32776"}},
        {"dest=7f", {"set:main:1009=7f", "click:main:1007"}},
        {"bad-checksum", {"menu:32774"}},
        {"baud=9600", {"menu:32795"}},
        {"baud=19200", {"menu:32796"}},
        {"baud=38400", {"menu:32797"}},
        {"com=1", {"menu:32799"}},
        {"com=5", {"menu:32855"}},
        {"com=21", {"menu:32839"}},
        {"com=22", {"menu:32837"}},
        {"com=30", {"menu:32829"}},
        {"software-info", {"menu:32793"}},
        {"next-response", {"click:custom:1067"}},
        {"delay=0", {"set:custom:1006=0"}},
        {"eid-functional", {"click:eid:1032"}},
        {"eid-address=18DB33F1", {"set:eid:1006=18DB33F1", "click:eid:1036"}},
        {"eid-mask-filter=FFFFFF00:18DAF100",
         {"set:eid:1007=FFFFFF00", "set:eid:1008=18DAF100", "click:eid:1037"}},
        {"sid-address=7DF", {"set:eid:1009=7DF", "click:eid:1038"}},
        {"sid-mask-filter=7F0:7E8", {"set:eid:1010=7F0", "set:eid:1011=7E8", "click:eid:1039"}},
        {"no-checksum=1", {"menu:32790"}},
        {"no-checksum=3", {"menu:32792"}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(cli::ExpandAlias(c.alias, error), c.actions) << c.alias << ": " << error;
        // The alias parses into the same actions as its words do.
        cli::CommandParse parsed = cli::ParseCommand(c.alias);
        // Fatal on purpose: the loop below indexes parsed.actions up to the expected count and
        // would read past the end of a shorter list.
        ASSERT_EQ(parsed.actions.size(), c.actions.size()) << c.alias << ": " << parsed.error;
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            cli::ParseResult single = cli::ParseAction(c.actions[i]);
            // The expected string has to parse by itself before its action is dereferenced; a
            // typing error in the table stops here and not in a comparison.
            ASSERT_TRUE(single.action) << c.actions[i];
            EXPECT_EQ(parsed.actions[i].kind, single.action->kind) << c.alias;
            EXPECT_EQ(parsed.actions[i].window, single.action->window) << c.alias;
            EXPECT_EQ(parsed.actions[i].control, single.action->control) << c.alias;
            EXPECT_EQ(parsed.actions[i].text, single.action->text) << c.alias;
        }
    }
}

TEST(AliasTest, CustomRowTypesEachByteIntoItsRowThenSends) {
    std::string error;
    Words row2 = cli::ExpandAlias("custom=2:FF,02,05,68,6A,01,01,0,00,00,00,00,00,00", error);
    // Fourteen bytes give fourteen edits and one click, 15 words. Byte 14 is not given here, so no
    // edit is set for it.
    ASSERT_EQ(row2.size(), 15u) << error;
    // Row 2's edits step over 1037, the first row's button.
    EXPECT_EQ(row2[0], "set:custom:1032=FF");
    // Bytes 0 to 4 go to 1032 plus their index, later ones to 1033 plus their index: byte 4 lands
    // in 1036, byte 5 in 1038.
    EXPECT_EQ(row2[4], "set:custom:1036=6A");
    EXPECT_EQ(row2[5], "set:custom:1038=01");
    // The digits are handed on as typed: a lone 0 stays "0" and is not padded to "00".
    EXPECT_EQ(row2[7], "set:custom:1040=0");
    EXPECT_EQ(row2[13], "set:custom:1046=00");
    EXPECT_EQ(row2.back(), "click:custom:1048");

    Words row3 = cli::ExpandAlias("custom=3:01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,5A", error);
    // With the optional fifteenth byte there are fifteen edits before the click, hence 16.
    ASSERT_EQ(row3.size(), 16u) << error;
    EXPECT_EQ(row3[14], "set:custom:1063=5A") << "byte 14 typed when given";
    EXPECT_EQ(row3.back(), "click:custom:1064");
}

TEST(AliasTest, MalformedAliasesAreRejectedWithTheirWord) {
    // The last two words show that names are matched exactly: neither another letter case nor an
    // underscore for the hyphen is accepted.
    const char* words[] = {
        "gm=1",          // takes no value
        "test-all",      // needs one
        "test-all=",     //
        "test-all=x3",   //
        "test-all=-1",   //
        "dest=1FF",      // one byte only
        "dest=G1",       //
        "baud=4800",     // not a rate of the menu
        "com=0",         //
        "com=31",        //
        "no-checksum=4", //
        "eid-address=123456789",
        "eid-mask-filter=FFFFFF00",  // filter missing
        "sid-mask-filter=7F0:7E8:1", //
        "custom=1:FF,02,05",         // too few bytes
        "custom=4:FF,02,05,68,6A,01,01,00,00,00,00,00,00,00",
        "custom=1:FF,02,05,68,6A,01,01,00,00,00,00,00,00,00,00,00", // too many
        "custom=1:FF;02;05;68;6A;01;01;00;00;00;00;00;00;00",       // wrong separator
        "custom=1:FF,,05,68,6A,01,01,00,00,00,00,00,00,00",         // empty byte
        "Gm",
        "test_all=1",
    };
    for (const char* word : words) {
        cli::CommandParse parsed = cli::ParseCommand(word);
        EXPECT_TRUE(parsed.actions.empty()) << word;
        // The whole word is looked for, value included, so that a user who gave many words can
        // tell which one was refused.
        EXPECT_NE(parsed.error.find(word), std::string::npos)
            << "the message names the word: " << parsed.error;
    }
}

TEST(AliasTest, CountBeyondItsDigitsNamesTheLimit) {
    // 1000000000 is the smallest number of ten digits, so it marks the edge; 9999999999 would not
    // fit in 32 bits either.
    for (const char* word : {"delay=9999999999", "delay=1000000000"}) {
        cli::CommandParse parsed = cli::ParseCommand(word);
        EXPECT_TRUE(parsed.actions.empty()) << word;
        EXPECT_EQ(parsed.error, "cannot parse action '" + std::string(word) +
                                    "': expected a decimal number of 1 to 9 digits");
    }
    // Nine digits go through: the pane itself then holds a delay that large, as the window does.
    EXPECT_EQ(cli::ParseCommand("delay=999999999").actions.size(), 1u);
}

TEST(AliasTest, RepetitionsOutsideWhatTestAllTakesAreRefusedBeforeAnythingRuns) {
    // Test All would refuse these with its ATTENTION lines and run no check: a host run that ends "ok"
    // after that would be a success nobody earned.
    for (const char* word : {"test-all=0", "test-all=100001", "test-all=999999999", "test-all=2147483648",
                             "test-all=", "test-all=-1", "test-all=1e3"}) {
        // Both edges are covered, 0 and 100001. 2147483648 is one more than a signed 32-bit
        // integer holds, so a parser that wrapped would show up, and 1e3 must be read neither as 1
        // nor as 1000.
        cli::CommandParse parsed = cli::ParseCommand(word);
        EXPECT_TRUE(parsed.actions.empty()) << word;
        EXPECT_EQ(parsed.error, "cannot parse action '" + std::string(word) +
                                    "': expected a number of repetitions from 1 to 100000");
    }
    // Leading zeros do no harm: 007 is within range. The two actions are the edit of the count and
    // the click that starts the run.
    for (const char* word : {"test-all=1", "test-all=100000", "test-all=007"})
        EXPECT_EQ(cli::ParseCommand(word).actions.size(), 2u) << word;
}

TEST(AliasTest, HelpListsEveryAlias) {
    const std::string help = cli::AliasHelp();
    // Two spaces are put before each name in the search, so "renumerate" is not satisfied by the
    // tail of "auto-renumerate". The trailing space on short names such as "gm " keeps a longer
    // word with the same beginning from matching.
    for (const char* name : {"gm ",
                             "ford ",
                             "iso ",
                             "can ",
                             "test-all=N",
                             "auto-detect",
                             "info ",
                             "usb ",
                             "rs232",
                             "renumerate",
                             "auto-renumerate",
                             "dest=HEX",
                             "bad-checksum",
                             "baud=N",
                             "com=N",
                             "software-info",
                             "custom=ROW:HEX,...",
                             "next-response",
                             "delay=MS",
                             "eid-functional",
                             "eid-address=HEX",
                             "eid-mask-filter=MASK:FILTER",
                             "sid-address=HEX",
                             "sid-mask-filter=MASK:FILTER",
                             "no-checksum=ROW"})
        EXPECT_NE(help.find(std::string("  ") + name), std::string::npos) << name;
    // The help also shows what an alias expands to, with the placeholder N carried into the
    // action.
    EXPECT_NE(help.find("set:main:1006=N click:main:1005"), std::string::npos) << help;
}

} // namespace
