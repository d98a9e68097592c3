// The "Baud Rate" and "COM Port" menu items as data.
#pragma once

#include <array>
#include <cstdint>

class CPelkanTesterApp;

namespace app {

struct BaudChoice {
    int Command;
    std::uint32_t Baud;
    std::uint8_t CPelkanTesterApp::*Flag;
    const char* Configuration; //!< line settings as a configuration string
    const char* MenuText;
    const char* LogLine;
};

extern const std::array<BaudChoice, 3> BaudChoices; //!< in menu order: 9600, 19200, 38400

// Command numbers of COM1..COM30, in port order (the numbers themselves are not ascending; 32838 is unused).
inline constexpr std::array<int, 30> ComPortCommands = {
    32799, 32800, 32801, 32802, 32855, 32854, 32853, 32852, 32851, 32850, 32849, 32848, 32847, 32846, 32845,
    32844, 32843, 32842, 32841, 32840, 32839, 32837, 32836, 32835, 32834, 32833, 32832, 32831, 32830, 32829,
};

// 1..30 for a COM-port command, 0 otherwise.
int ComPortOfCommand(int command);

} // namespace app
