#include "platform/windows/WindowsSerialPort.h"
#include "platform/LineSettings.h"
#include "platform/windows/WideText.h"

#include "platform/windows/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <fstream>

namespace {

using platform::windows::ConfigurationString;

TEST(WindowsSerialPort, ComPortsDefaultToTheSystemsOwnNames) {
    EXPECT_EQ(platform::DefaultComPortPath(1), "\\\\.\\COM1");
    EXPECT_EQ(platform::DefaultComPortPath(22), "\\\\.\\COM22");
    EXPECT_EQ(platform::DefaultComPortPath(30), "\\\\.\\COM30");
}

// The line settings travel to the system as a configuration string: the system's own parser must read it back
// as the settings say.
TEST(WindowsSerialPort, ConfigurationStringsGiveTheLineSettingsTheyDescribe) {
    // One configuration text and the DCB fields it must end up as.
    struct Case {
        const char* configuration;
        DWORD baud;
        BYTE byteSize;
        BYTE parity;
        BYTE stopBits;
        DWORD dtrControl;
        DWORD rtsControl;
        // Compared with both fOutX and fInX, so flow control by characters must be switched in
        // both directions at once.
        bool xonXoff;
        bool ctsFlow;
    };
    // The last two rows leave settings out. The DTR and RTS "disable" constants are 0, so the
    // final row, silent on both, expects the same values as dtr=off rts=off.
    const Case cases[] = {
        {"baud=9600 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off", 9600,
         8, NOPARITY, ONESTOPBIT, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, false, false},
        {"baud=19200 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off", 19200,
         8, NOPARITY, ONESTOPBIT, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, false, false},
        {"baud=38400 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off", 38400,
         8, NOPARITY, ONESTOPBIT, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, false, false},
        {"baud=115200 parity=E data=7 stop=2 dtr=on rts=on", 115200, 7, EVENPARITY, TWOSTOPBITS,
         DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, false, false},
        {"baud=4800 parity=O data=8 stop=1 xon=on octs=on", 4800, 8, ODDPARITY, ONESTOPBIT,
         DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, true, true},
    };
    for (const Case& c : cases) {
        const auto settings = platform::BuildLineSettings(c.configuration);
        // Stops the test here on refused text, since the next step dereferences the result.
        ASSERT_TRUE(settings) << c.configuration;
        // BuildCommDCBW changes only the fields its string mentions, so the structure must start
        // zeroed for the other fields to have a known value.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(::BuildCommDCBW(ConfigurationString(*settings).c_str(), &dcb)) << c.configuration;
        EXPECT_EQ(dcb.BaudRate, c.baud) << c.configuration;
        EXPECT_EQ(dcb.ByteSize, c.byteSize) << c.configuration;
        EXPECT_EQ(dcb.Parity, c.parity) << c.configuration;
        EXPECT_EQ(dcb.StopBits, c.stopBits) << c.configuration;
        EXPECT_EQ(dcb.fDtrControl, c.dtrControl) << c.configuration;
        EXPECT_EQ(dcb.fRtsControl, c.rtsControl) << c.configuration;
        EXPECT_EQ(dcb.fOutX != 0, c.xonXoff) << c.configuration;
        EXPECT_EQ(dcb.fInX != 0, c.xonXoff) << c.configuration;
        EXPECT_EQ(dcb.fOutxCtsFlow != 0, c.ctsFlow) << c.configuration;
        EXPECT_FALSE(dcb.fOutxDsrFlow) << c.configuration;
        EXPECT_FALSE(dcb.fDsrSensitivity) << c.configuration;
    }
}

// What is not a free serial port is refused with the error the operator's line is chosen by.
TEST(WindowsSerialPort, OpenRefusesWhatIsNoFreeSerialPort) {
    testsupport::TempFolder folder;
    const std::string file = folder.Path() + "\\plain.txt";
    std::ofstream(file) << "not a port";
    const std::string held = folder.Path() + "\\held.txt";
    // The temporary stream closes at the end of this statement. Were it still open, the exclusive
    // open below would fail.
    std::ofstream(held) << "held";
    // Share mode 0 refuses every other open of the file while this handle lives, so it may be
    // closed only after the loop has tried the path.
    HANDLE holder = ::CreateFileW(platform::windows::Widen(held).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const struct {
        std::string path;
        int error;
    } cases[] = {
        {folder.Path() + "\\missing", ENOENT},
        {file, ENOTTY},
        {folder.Path(), ENOTTY},
        {held, EBUSY}, // another program holds it
    };
    platform::windows::WindowsSerialOpener opener;
    for (const auto& c : cases) {
        const platform::SerialOpenResult opened = opener.Open(c.path);
        // A refusal carries no line object, only the status and the error.
        EXPECT_EQ(opened.Line, nullptr) << c.path;
        EXPECT_EQ(opened.Result.Status, base::IoStatus::OsError) << c.path;
        EXPECT_EQ(opened.Result.Error, c.error) << c.path;
    }
    ::CloseHandle(holder);
}

} // namespace
