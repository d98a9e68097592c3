// The software information lines, written out once for every test that expects them (the dialog's own test,
// the host's output): as the operator sees them, trailing blanks and lone blanks included.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline const std::vector<std::string> SoftwareInformationLines = {
    "Software Version: 6.8",
    "Version Updates:",
    "  Fixed:",
    "    GM random fails",
    "    Custom Message now send 0's",
    "         when the is no response",
    "    Fails when custom message ",
    "         next response is not ",
    "         pressed",
    " ",
    "For details on the new update",
    "look at the ReadMe",
    " ",
};

} // namespace testing_support
