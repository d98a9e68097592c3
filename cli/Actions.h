// The host's actions: what an operator would do in the windows, written as command-line words.
#pragma once

#include "ui/FaceEvents.h"

#include <optional>
#include <string>
#include <vector>

class CPelkanTesterDlg;

namespace cli {

// The window an action is aimed at; the frame trace takes no actions.
using Window = ui::FaceWindow;

struct Action {
    enum class Kind { Set, Click, Menu };
    Kind kind;
    Window window = Window::Main;
    int control = 0;    //!< control number, or the menu command
    std::string text;   //!< Set only
    std::string source; //!< the word as given, for messages
};

struct ParseResult {
    std::optional<Action> action;
    std::string error; //!< why the word is not an action, when it is not
};

// Parses one word: set:WINDOW:CONTROL=TEXT, click:WINDOW:CONTROL or menu:COMMAND. set: needs an edit box of
// that window's template (102, 129 or 134); a main-window click needs a push button of template 102 and a
// menu command an item of menu 130; a pane receives any click and ignores those it does not handle.
ParseResult ParseAction(const std::string& word);

// Whether the action starts one of the operator's checks (GM, Ford, ISO, CAN, Test All, auto-detection,
// interface information), each of which reports a verdict whenever it runs; a command that starts one and
// reports none was refused before it began (a Test All count out of range).
bool StartsChecks(const Action& action);

// Runs one action on the dialog as the window would; false when nothing handled a click or menu command.
bool RunAction(CPelkanTesterDlg& dlg, const Action& action);

} // namespace cli
