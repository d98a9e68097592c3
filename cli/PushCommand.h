// pelkan-tester-cli push: sends the runs waiting in the bench's store to the line's records server, by hand
// (the host and the window push after each run by themselves once a server is configured).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Whether the command line asks for the push command: the word "push" among its words before any "--".
inline bool IsPushCommand(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        if (word == "--") {
            return false;
        }
        if (word == "push") {
            return true;
        }
    }
    return false;
}

// Runs `pelkan-tester-cli push [--records=PATH] [--records-server=CONNINFO]` (`words` are the program's
// arguments, without its name); without --records-server, to `remembered` (the settings file's). Exits 0
// when nothing is left waiting, 1 when runs still wait (with the reason, the password masked), 2 for words
// it does not take.
int RunPushCommand(const std::vector<std::string>& words, std::FILE* out, std::FILE* err,
                   const std::string& remembered = {});

} // namespace cli
