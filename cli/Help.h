// What --help prints: the same for every system but the paragraphs that name the system's own things
// (cli/SystemTexts.h).
#pragma once

#include <string>

namespace cli {

std::string HelpText();

} // namespace cli
