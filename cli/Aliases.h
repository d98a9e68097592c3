// Readable words for the host's actions: each alias stands for a fixed list of set:/click:/menu: actions,
// so an alias and the actions it names behave the same.
#pragma once

#include "cli/Actions.h"

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct CommandParse {
    std::vector<Action> actions; //!< empty when the word is not a command
    std::string error;           //!< why, when it is not
};

// One command-line word: an alias (gm, test-all=3, custom=1:FF,02,05, ...) or one action in its own form.
CommandParse ParseCommand(const std::string& word);

// The action forms an alias stands for, e.g. "test-all=3" -> {"set:main:1006=3", "click:main:1005"}; empty
// with an error for a word that is not a well-formed alias.
std::vector<std::string> ExpandAlias(const std::string& word, std::string& error);

// Every alias as written in --help, with what it does; one line each.
std::string AliasHelp();

} // namespace cli
