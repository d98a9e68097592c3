// The "Baud Rate" and "COM Port" menus: the options they set, and the port opened again after each choice.
#include "app/SerialMenu.h"

#include "app/PelkanTesterApp.h"

#include <algorithm>
#include <string>

namespace app {

// Rows are also picked by position: the host's ChosenSerialPort tests them as 1, 0, 2 (19200,
// 9600, 38400), so reordering them changes that order too. Flag is a pointer to member, so one
// table serves every application object.
const std::array<BaudChoice, 3> BaudChoices = {{
    {32795, 9600, &CPelkanTesterApp::Baud9600,
     "baud=9600 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off",
     "9600 baud", "Baud rate set at: 9600"},
    {32796, 19200, &CPelkanTesterApp::Baud19200,
     "baud=19200 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off",
     "19200 baud", "Baud rate set at: 19200"},
    {32797, 38400, &CPelkanTesterApp::Baud38400,
     "baud=38400 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off",
     "38400 baud", "Baud rate set at: 38400"},
}};

// The position in the table gives the port, not the number itself: 32855 stands at index 4, so it
// is COM5.
int ComPortOfCommand(int command) {
    auto it = std::find(ComPortCommands.begin(), ComPortCommands.end(), command);
    return it == ComPortCommands.end() ? 0 : static_cast<int>(it - ComPortCommands.begin()) + 1;
}

} // namespace app

// The lowest flagged port wins; 0 means that no flag is set.
int CPelkanTesterApp::SelectedComPort() const {
    for (int n = 1; n <= 30; ++n)
        if (ComPortFlags[static_cast<std::size_t>(n - 1)])
            return n;
    return 0;
}

bool CPelkanTesterApp::ChooseSerialMenuItem(int command) {
    auto baud = std::find_if(app::BaudChoices.begin(), app::BaudChoices.end(),
                             [command](const app::BaudChoice& c) { return c.Command == command; });
    int port = app::ComPortOfCommand(command);
    if (baud == app::BaudChoices.end() && port == 0)
        return false;

    // `port - 1` is a valid index here: without a baud match, the return above has ruled out port
    // 0.
    bool alreadyChosen = baud != app::BaudChoices.end()
                             ? (this->*baud->Flag) != 0
                             : ComPortFlags[static_cast<std::size_t>(port - 1)] != 0;
    // Flags first: exactly one of the group is on afterwards.
    if (baud != app::BaudChoices.end()) {
        // `baud` points into this same array, so comparing addresses singles out the chosen row.
        for (const auto& choice : app::BaudChoices)
            this->*choice.Flag = (&choice == &*baud) ? 1 : 0;
    } else {
        ComPortFlags.fill(0);
        ComPortFlags[static_cast<std::size_t>(port - 1)] = 1;
    }
    // Choosing the current item again skips only the check marks and the log line; the port is
    // still reopened below.
    if (!alreadyChosen) {
        if (baud != app::BaudChoices.end()) {
            for (const auto& choice : app::BaudChoices)
                MainMenu.CheckMenuItem(choice.Command,
                                       &choice == &*baud ? platform::MenuChecked : platform::MenuUnchecked);
            LogLine(baud->LogLine);
        } else {
            for (int other : app::ComPortCommands)
                MainMenu.CheckMenuItem(other,
                                       other == command ? platform::MenuChecked : platform::MenuUnchecked);
            LogLine("COM Port set: COM" + std::to_string(port));
        }
    }
    // Must follow the flags, because the host picks the port path and line settings from them.
    OpenSerialPort();
    return true;
}
