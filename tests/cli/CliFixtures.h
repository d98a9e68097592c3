// What the tests of the built host share beside running it: the simulator's environment, a scratch folder,
// reading a file whole, and a watcher that sends a signal when a text shows up.
#pragma once

#include "support/ScratchDir.h"
#include "support/SimProcess.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

namespace cli_test {

inline std::map<std::string, std::string> SimEnv(const testing_support::SimProcess& sim) {
    std::map<std::string, std::string> env;
    if (!sim.ComPath().empty())
        env["PELKAN_COM1"] = sim.ComPath();
    if (!sim.HidDir().empty())
        env["PELKAN_HID_DIR"] = sim.HidDir();
    return env;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under /tmp, removed with everything in it when the object goes.
class ScratchDir : public testsupport::ScratchDir {
  public:
    // The host's tests pass paths as arguments: text.
    std::string operator/(const std::string& name) const { return (Path() / name).string(); }
};

// A watcher of the program's output that sends `signal` once, the first time `text` shows up in it; `sent`
// says whether it has.
inline std::function<void(const std::string&, pid_t)> SignalOnce(std::string text, int signal, bool& sent) {
    return [text = std::move(text), signal, &sent](const std::string& output, pid_t pid) {
        if (!sent && output.find(text) != std::string::npos) {
            ::kill(pid, signal);
            sent = true;
        }
    };
}

} // namespace cli_test
