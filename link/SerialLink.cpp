#include "app/PelkanTesterApp.h"
#include "link/SerialMenu.h"
#include "platform/LineSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace seriallink {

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

int ComPortOfCommand(int command) {
    auto it = std::find(ComPortCommands.begin(), ComPortCommands.end(), command);
    return it == ComPortCommands.end() ? 0 : static_cast<int>(it - ComPortCommands.begin()) + 1;
}

} // namespace seriallink

namespace {

constexpr platform::CommTimeouts NormalTimeouts{40, 40, 1000, 40, 40};
constexpr platform::CommTimeouts DrainTimeouts{platform::MaxDword, 0, 0, 40, 40};
// Unbroken input for this long ends a drain: no reply is that long, so the interface is babbling.
constexpr platform::Milliseconds DrainLimit{1000};
constexpr const char* KeptSendingLine = "Interface kept sending for 1 s: receive buffer not cleared";

// The dialout group is the way in only where the node belongs to it and lets the group read and write.
bool DialoutOpensIt(const std::optional<platform::NodeAccess>& access) {
    return !access || (access->group == "dialout" && (access->mode & 0060u) == 0060u);
}

std::string PermissionHint(const platform::NodeAccess& access) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", access.mode);
    return "owner " + access.owner + ", group " + access.group + ", mode " + mode;
}

// One more line after "INVALID_HANDLE_VALUE" where the operator could not guess the cause.
std::string OpenFailureHint(const platform::SerialOpenResult& failure, const std::string& path) {
    switch (failure.Result.Error) {
    case EACCES:
    case EPERM:
        if (DialoutOpensIt(failure.Access))
            return "  No permission for " + path + ": add the user to the dialout group";
        return "  No permission for " + path + ": " + PermissionHint(*failure.Access);
    case EBUSY:
        return "  " + path + " is in use by another program";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "  No such device: " + path;
    case ENOTTY:
        return "  " + path + " is not a serial port";
    default:
        return {};
    }
}

} // namespace

int CPelkanTesterApp::SelectedComPort() const {
    for (int n = 1; n <= 30; ++n)
        if (ComPortFlags[static_cast<std::size_t>(n - 1)])
            return n;
    return 0;
}

void CPelkanTesterApp::OpenSerialPort() {
    if (SerialHandle) {
        SerialHandle->Close(); // outcome ignored: the port is reopened below either way
        SerialHandle.reset();
    }
    RequestLength = 15;
    ResponseLength = 14;

    for (int n = 1; n <= 30; ++n) {
        if (!ComPortFlags[static_cast<std::size_t>(n - 1)])
            continue;
        std::string path = ComPortPath(n);
        platform::SerialOpenResult opened = system_.serial->Open(path);
        SerialHandle = std::move(opened.Line);
        if (!SerialHandle) {
            LogLine("INVALID_HANDLE_VALUE");
            if (std::string hint = OpenFailureHint(opened, path); !hint.empty())
                LogLine(hint);
        }
    }

    // The baud flags are tested in this order; exactly one is on.
    static constexpr int OpenOrder[] = {1, 0, 2};
    for (int index : OpenOrder) {
        const seriallink::BaudChoice& choice = seriallink::BaudChoices[static_cast<std::size_t>(index)];
        if (!(this->*choice.flag))
            continue;
        auto settings = platform::BuildLineSettings(choice.configuration);
        if (!settings)
            LogLine("BuildCommDCB Failed");
        if (!SerialHandle || !settings || !SerialHandle->SetCommState(*settings).Ok())
            LogLine("SetCommState Failed");
        if (!SerialHandle || !SerialHandle->SetCommTimeouts(NormalTimeouts).Ok())
            LogLine("SetCommTimeouts Failed");
    }

    std::fill_n(RequestFrame.begin(), 16, std::uint8_t{0});
    std::fill_n(ResponseFrame.begin(), 16, std::uint8_t{0});
}

bool CPelkanTesterApp::SetCommTimeouts(const platform::CommTimeouts& timeouts) {
    return SerialHandle && SerialHandle->SetCommTimeouts(timeouts).Ok();
}

void CPelkanTesterApp::ClearRecvBuf() {
    if (!SetCommTimeouts(DrainTimeouts))
        LogLine("SetCommTimeouts Failed in ClearRecvBuf");
    // Drain one byte at a time until a read finds nothing; a failed read ends the loop like an empty one. An
    // interface that never stops sending would keep the drain going for ever: a stop ends it, and so does
    // DrainLimit of unbroken input, with one line to say so.
    const platform::TimePoint giveUpAt = system_.clock->Now() + DrainLimit;
    for (;;) {
        std::uint8_t scratch = 0;
        bool delivered = false;
        if (SerialHandle) {
            base::IoResult result = SerialHandle->Read({&scratch, 1});
            delivered = result.Count == 1;
        }
        Sleep(1);
        if (!delivered || StopRequested.load())
            break;
        if (system_.clock->Now() >= giveUpAt) {
            LogLine(KeptSendingLine);
            break;
        }
    }
    SetCommTimeouts(NormalTimeouts);
}

bool CPelkanTesterApp::ChooseSerialMenuItem(int command) {
    auto baud = std::find_if(seriallink::BaudChoices.begin(), seriallink::BaudChoices.end(),
                             [command](const seriallink::BaudChoice& c) { return c.command == command; });
    int port = seriallink::ComPortOfCommand(command);
    if (baud == seriallink::BaudChoices.end() && port == 0)
        return false;

    bool alreadyChosen = baud != seriallink::BaudChoices.end()
                             ? (this->*baud->flag) != 0
                             : ComPortFlags[static_cast<std::size_t>(port - 1)] != 0;
    // Flags first: exactly one of the group is on afterwards.
    if (baud != seriallink::BaudChoices.end()) {
        for (const auto& choice : seriallink::BaudChoices)
            this->*choice.flag = (&choice == &*baud) ? 1 : 0;
    } else {
        ComPortFlags.fill(0);
        ComPortFlags[static_cast<std::size_t>(port - 1)] = 1;
    }
    if (!alreadyChosen) {
        if (baud != seriallink::BaudChoices.end()) {
            for (const auto& choice : seriallink::BaudChoices)
                MainMenu.CheckMenuItem(choice.command,
                                       &choice == &*baud ? platform::MenuChecked : platform::MenuUnchecked);
            LogLine(baud->logLine);
        } else {
            for (int other : seriallink::ComPortCommands)
                MainMenu.CheckMenuItem(other,
                                       other == command ? platform::MenuChecked : platform::MenuUnchecked);
            LogLine("COM Port set: COM" + std::to_string(port));
        }
    }
    OpenSerialPort();
    return true;
}
