// --check-setup: what an operator needs to know before the first run on a new machine. Runs before the
// window would start, so it never holds a port itself.
#pragma once

#include "records/StoreLocation.h"

#include <cstdio>
#include <string>
#include <vector>

class CPelkanTesterApp;

namespace cli {

// Where the udev rule may be installed, in the order they are looked at; none where the system needs no rule
// to give the interface to its users. Defined by each backend (cli/<backend>/SystemTexts.cpp).
std::vector<std::string> UdevRulePaths();

// Prints the serial devices found (USB adapters first, each with the COM numbers that lead to it, and how to
// map one), the COM ports that lead somewhere and what opening each gives, the settings file and its broken
// lines, the HID devices that are the interface, and whether the udev rule is installed (when rulePaths
// names any place for it).
void CheckSetup(CPelkanTesterApp& app, std::FILE* out, const std::vector<std::string>& rulePaths);

// Prints the records store's path, the line's records server (its password masked, `settingsNotice` when the
// remembered one could not be read), whether the server was reached and how many runs wait for it.
// When the server is configured and this build reaches it without TLS, says so and how to tunnel.
void CheckRecordsSetup(const records::StoreChoice& store, const std::string& server,
                       const std::string& settingsNotice, std::FILE* out);

// What a build whose PostgreSQL client library has no TLS tells its user about the records server, as lines
// of prose to indent; none when the library has TLS or the build has no server.
std::vector<std::string> RecordsServerTlsNotes();

} // namespace cli
