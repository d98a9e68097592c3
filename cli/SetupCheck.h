// --check-setup: what an operator needs to know before the first run on a new machine. Runs before the
// window would start, so it never holds a port itself.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CPelkanTesterApp;

namespace host {

// Where the udev rule may be installed, in the order they are looked at.
std::vector<std::string> UdevRulePaths();

// Prints the COM1..COM30 mapping and what opening each port gives, the HID devices that are the interface,
// and whether the udev rule is installed.
void CheckSetup(CPelkanTesterApp& app, std::FILE* out, const std::vector<std::string>& rulePaths);

} // namespace host
