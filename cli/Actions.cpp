/*
 * Turns one word of text into an action on the dialog, and carries such an action out. ParseAction
 * takes the word apart from left to right and checks its numbers against the menu and dialog
 * templates, so a word naming an unknown menu command is refused before a dialog is involved. The
 * result holds either the action or an error text. RunAction then needs the live dialog and passes
 * the action to the main window or one of its panes, while StartsChecks only compares the action
 * with a fixed list.
 */
#include "cli/Actions.h"

#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/Resources.h"

#include <charconv>
#include <functional>

namespace cli {
namespace {

std::optional<Window> ParseWindow(std::string_view name) {
    std::optional<Window> window = ui::FaceWindowNamed(name);
    // An unknown name is an empty optional, which does not equal Trace, and so passes through to
    // the caller as empty too.
    if (window == Window::Trace)
        return std::nullopt;
    return window;
}

std::optional<int> ParseNumber(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters: "12x" parses as 12 but stops before the x. Zero,
    // negative numbers and anything above 65535 give no value either.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value <= 0 ||
        value > 0xFFFF)
        return std::nullopt;
    return value;
}

const ui::DialogTemplate& TemplateOf(Window window) {
    switch (window) {
    case Window::Custom:
        return ui::CustomMsgTemplate();
    case Window::Eid:
        return ui::EidSidTemplate();
    case Window::Main:
    case Window::Trace:
        break;
    }
    return ui::MainDialogTemplate();
}

bool ControlIs(Window window, int control, ui::ControlKind kind) {
    for (const auto& c : TemplateOf(window).controls) {
        if (c.id == control && c.kind == kind)
            return true;
    }
    return false;
}

bool MenuHasCommand(const std::vector<platform::MenuItem>& items, int command) {
    for (const auto& item : items) {
        // The test against 0 keeps items that carry command 0 from matching a search for 0; their
        // children are searched all the same.
        if ((item.command == command && command != 0) || MenuHasCommand(item.children, command))
            return true;
    }
    return false;
}

ParseResult Fail(const std::string& word, const std::string& why) {
    return {std::nullopt, "cannot parse action '" + word + "': " + why};
}

} // namespace

ParseResult ParseAction(const std::string& word) {
    std::string_view rest = word;
    // Removes the prefix from rest only when it matches, so a failed try leaves rest intact for
    // the next one.
    auto take = [&rest](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) != prefix)
            return false;
        rest.remove_prefix(prefix.size());
        return true;
    };

    Action action;
    action.source = word;
    if (take("menu:")) {
        auto command = ParseNumber(rest);
        if (!command)
            return Fail(word, "COMMAND must be a decimal command number");
        if (!MenuHasCommand(ui::MainMenuTemplate(), *command))
            return Fail(word, "no menu item has command " + std::string(rest));
        action.kind = Action::Kind::Menu;
        action.control = *command;
        return {action, {}};
    }

    bool isSet = take("set:");
    if (!isSet && !take("click:"))
        return Fail(word, "expected set:WINDOW:CONTROL=TEXT, click:WINDOW:CONTROL or menu:COMMAND");
    // The first colon ends the window name, so later ones may stand in the text.
    auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return Fail(word, "missing ':' after the window");
    auto window = ParseWindow(rest.substr(0, colon));
    if (!window)
        return Fail(word, "WINDOW must be main, custom or eid");
    rest.remove_prefix(colon + 1);

    std::string_view controlText = rest;
    if (isSet) {
        // Splits at the first equals sign: "set:custom:12=a=b" gives control 12 and text "a=b".
        // Nothing after the sign is valid and gives an empty text.
        auto equals = rest.find('=');
        if (equals == std::string_view::npos)
            return Fail(word, "missing '=' before the text");
        controlText = rest.substr(0, equals);
        action.text = std::string(rest.substr(equals + 1));
    }
    auto control = ParseNumber(controlText);
    if (!control)
        return Fail(word, "CONTROL must be a decimal control number");
    // Text goes only into an edit box, in every window: typed over a button's caption it would change what
    // the button sends. A pane's clicks are left to the pane, which says when it handles nothing.
    if (isSet && !ControlIs(*window, *control, ui::ControlKind::EditBox))
        return Fail(word, "control " + std::string(controlText) + " of the " + ui::FaceWindowName(*window) +
                              " window is not an edit box");
    if (!isSet && *window == Window::Main && !ControlIs(*window, *control, ui::ControlKind::PushButton))
        return Fail(word, "control " + std::string(controlText) + " of the main window is not a push button");
    action.kind = isSet ? Action::Kind::Set : Action::Kind::Click;
    action.window = *window;
    action.control = *control;
    return {action, {}};
}

// ParseAction sets no window for a menu action, so the Menu rows can match only while a new Action
// starts out with Window::Main.
bool StartsChecks(const Action& action) {
    struct Starter {
        Action::Kind kind;
        int control;
    };
    static constexpr Starter Starters[] = {
        {Action::Kind::Click, ui::IdGm},
        {Action::Kind::Click, ui::IdFord},
        {Action::Kind::Click, ui::IdIso},
        {Action::Kind::Click, ui::IdCan},
        {Action::Kind::Click, ui::IdTestAll},
        {Action::Kind::Menu, ui::CmdAutoDetectProtocol},
        {Action::Kind::Menu, ui::CmdGetInterfaceInfo},
    };
    if (action.window != Window::Main)
        return false;
    for (const Starter& starter : Starters) {
        // Kind and number must both agree, since a button and a menu command could share a number.
        if (starter.kind == action.kind && starter.control == action.control)
            return true;
    }
    return false;
}

// Setting text reports true without asking the window; for clicks and menu commands the result is
// what OnCommand returns.
bool RunAction(CPelkanTesterDlg& dlg, const Action& action) {
    switch (action.kind) {
    case Action::Kind::Set: {
        platform::ControlTexts& texts = action.window == Window::Main     ? dlg.Texts
                                        : action.window == Window::Custom ? dlg.CustomMsgPane.Texts
                                                                          : dlg.EidSidPane.Texts;
        texts.TypeText(action.control, action.text);
        return true;
    }
    case Action::Kind::Click:
        if (action.window == Window::Custom)
            return dlg.CustomMsgPane.OnCommand(action.control);
        if (action.window == Window::Eid)
            return dlg.EidSidPane.OnCommand(action.control);
        return dlg.OnCommand(action.control);
    case Action::Kind::Menu:
        return dlg.OnCommand(action.control);
    }
    return false;
}

} // namespace cli
