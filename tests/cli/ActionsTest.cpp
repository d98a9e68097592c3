/*
 * Turns command-line words into set, click and menu actions and checks both sides of the parser:
 * the fields of each accepted word and the error text for each refused one. A word must have the
 * right form and also name a control that exists in the given window and suits the action.
 */
#include "cli/Actions.h"

#include <gtest/gtest.h>

namespace {

using cli::Action;
using cli::Window;

TEST(ParseActionTest, AcceptsTheThreeForms) {
    struct Case {
        const char* word;
        Action::Kind kind;
        Window window;
        int control;
        const char* text;
    };
    // Only the first equals sign separates control from text, so "1009=a=b:c" yields the text
    // "a=b:c", and nothing after it yields an empty text. Menu words name no window and come back
    // as Main.
    const Case cases[] = {
        {"set:main:1009=1ff", Action::Kind::Set, Window::Main, 1009, "1ff"},
        {"set:main:1006=", Action::Kind::Set, Window::Main, 1006, ""},
        {"set:main:1009=a=b:c", Action::Kind::Set, Window::Main, 1009, "a=b:c"},
        {"set:custom:1016=40", Action::Kind::Set, Window::Custom, 1016, "40"},
        {"set:eid:1006=18DB33F1", Action::Kind::Set, Window::Eid, 1006, "18DB33F1"},
        {"click:main:1007", Action::Kind::Click, Window::Main, 1007, ""},
        {"click:custom:1037", Action::Kind::Click, Window::Custom, 1037, ""},
        {"click:eid:1032", Action::Kind::Click, Window::Eid, 1032, ""},
        {"menu:32793", Action::Kind::Menu, Window::Main, 32793, ""},
        {"menu:32829", Action::Kind::Menu, Window::Main, 32829, ""},
    };
    for (const auto& c : cases) {
        auto parsed = cli::ParseAction(c.word);
        // Stops the test on a failed parse, because the lines below dereference the optional
        // action.
        ASSERT_TRUE(parsed.action) << c.word << ": " << parsed.error;
        EXPECT_EQ(parsed.action->kind, c.kind) << c.word;
        EXPECT_EQ(parsed.action->window, c.window) << c.word;
        EXPECT_EQ(parsed.action->control, c.control) << c.word;
        EXPECT_EQ(parsed.action->text, c.text) << c.word;
    }
}

TEST(ParseActionTest, RejectsWhatItCannotParse) {
    // Numbers must be whole, in range and free of trailing characters: "1001x", "1e3" and a value
    // too large for a 32-bit int are all refused. Keywords are case-sensitive.
    const char* words[] = {
        "",
        "gm",
        "menu:",
        "menu:abc",
        "menu:32838", // no such item
        "menu:-1",
        "menu:1e3",
        "click:main",
        "click:side:1001",
        "click:main:",
        "click:main:1001x",
        "click:main:1009", // an edit box is not pressed
        "set:main:1009",
        "set:main:=1",
        "set:main:1007=1",    // a button is not typed into
        "set:eid:1032=Hello", // nor a pane's: its caption is what it sends
        "set:custom:1037=1",
        "set:eid:9999=1",    // no such control
        "set:custom:1031=1", // a list
        "set:custom:abc=1",
        "Set:main:1009=1",
        "click:main:99999999999",
    };
    for (const char* word : words) {
        auto parsed = cli::ParseAction(word);
        EXPECT_FALSE(parsed.action) << word;
        // For the empty word this holds trivially, since an empty string is found in any text;
        // that case rests on the check above.
        EXPECT_NE(parsed.error.find(word), std::string::npos) << "the message names the action: " << word;
    }
}

// A control that does not exist, such as 4242, gets the same message as one that exists but takes
// no typing.
TEST(ParseActionTest, SetOnWhatIsNoEditBoxSaysSo) {
    const std::pair<const char*, const char*> cases[] = {
        {"set:eid:1032=Hello",
         "cannot parse action 'set:eid:1032=Hello': control 1032 of the eid window is not "
         "an edit box"},
        {"set:custom:4242=1",
         "cannot parse action 'set:custom:4242=1': control 4242 of the custom window is not "
         "an edit box"},
        {"set:main:1001=x",
         "cannot parse action 'set:main:1001=x': control 1001 of the main window is not an "
         "edit box"},
    };
    for (const auto& [word, message] : cases)
        EXPECT_EQ(cli::ParseAction(word).error, message);
}

} // namespace
