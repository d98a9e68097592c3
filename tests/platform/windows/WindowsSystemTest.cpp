/*
 * Checks how settings, environment variables and serial device names behave on Windows. The
 * settings folder is computed from a lookup passed in, so its cases leave the real environment
 * alone, while the variable test sets and reads the variables of its own process. Settings files
 * are written to and read from a temporary folder. The device tests compare plain strings and need
 * no hardware.
 */
#include "platform/SerialDevices.h"
#include "platform/SettingsFile.h"
#include "platform/System.h"
#include "platform/windows/WindowsSerialDevices.h"

#include "platform/windows/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <map>

namespace {

TEST(WindowsSettings, FolderIsInTheRoamingApplicationData) {
    const struct {
        std::optional<std::string> appData;
        std::string expected;
    } cases[] = {
        {"C:\\Users\\bench\\AppData\\Roaming", "C:\\Users\\bench\\AppData\\Roaming\\pelkan-tester"},
        {"\\\\server\\profiles\\bench", "\\\\server\\profiles\\bench\\pelkan-tester"},
        {"AppData", ""}, // relative: it would move with the working folder
        {"", ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Answers for APPDATA alone; a folder derived from another variable would come out wrong
        // in the first two cases.
        const platform::EnvironmentLookup lookup = [&c](const std::string& name) {
            return name == "APPDATA" ? c.appData : std::nullopt;
        };
        EXPECT_EQ(platform::SettingsFolder(lookup), c.expected) << c.appData.value_or("(unset)");
    }
}

TEST(WindowsSettings, FileIsReplacedWholeAndReadBack) {
    testsupport::TempFolder folder;
    const std::string file = folder.Path() + "\\com-ports.conf";
    // A file that is not there is reported through Exists; the second argument is the size limit.
    EXPECT_FALSE(platform::ReadTextFile(file, 100).Exists);

    ASSERT_EQ(platform::ReplaceTextFile(file, "COM1=\\\\.\\COM7\n").Error, 0);
    // The second write meets an existing file. Reading back only the COM2 line shows that the old
    // text was replaced, not appended to.
    ASSERT_EQ(platform::ReplaceTextFile(file, "COM2=\\\\.\\COM8\n").Error, 0);
    const platform::TextFileRead read = platform::ReadTextFile(file, 100);
    EXPECT_TRUE(read.Exists);
    EXPECT_EQ(read.Error, 0);
    EXPECT_EQ(read.Text, "COM2=\\\\.\\COM8\n");

    // The file holds 14 bytes, within the limit of 100 above but over 5 here. Too long a file
    // gives an error and no text, not its first 5 bytes.
    const platform::TextFileRead tooLong = platform::ReadTextFile(file, 5);
    EXPECT_EQ(tooLong.Error, EFBIG);
    EXPECT_TRUE(tooLong.Text.empty());
}

TEST(WindowsEnvironment, VariablesAreReadAsText) {
    ::SetEnvironmentVariableW(L"PELKAN_TEST_SET", L"C:\\b\u00e4nk");
    ::SetEnvironmentVariableW(L"PELKAN_TEST_EMPTY", L"");
    ::SetEnvironmentVariableW(L"PELKAN_TEST_UNSET", nullptr);
    // The one UTF-16 unit U+00E4 becomes the two bytes C3 A4.
    EXPECT_EQ(platform::GetEnvironment("PELKAN_TEST_SET"), "C:\\b\xc3\xa4nk"); // UTF-8
    // Set to nothing and not set stay distinct: empty text here, nullopt below.
    EXPECT_EQ(platform::GetEnvironment("PELKAN_TEST_EMPTY"), "");
    EXPECT_EQ(platform::GetEnvironment("PELKAN_TEST_UNSET"), std::nullopt);
}

TEST(WindowsSerialDevices, HardwareIdsGiveTheUsbIds) {
    // The ids are four hexadecimal digits each, in either letter case, and the separator may be &
    // or +. Too few digits or a G among them gives no ids at all, not a partial value.
    const struct {
        const wchar_t* id;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> expected;
    } cases[] = {
        {L"USB\\VID_0403&PID_6001&REV_0600", std::pair{0x0403, 0x6001}},
        {L"FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000", std::pair{0x0403, 0x6015}},
        {L"usb\\vid_10c4&pid_ea60", std::pair{0x10C4, 0xEA60}},
        {L"ACPI\\PNP0501", std::nullopt}, // a UART on the board
        {L"USB\\VID_04", std::nullopt},
        {L"USB\\VID_04G3&PID_6001", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ids = platform::windows::ParseHardwareId(c.id);
        // Both sides must agree on having a value before expected is dereferenced below.
        ASSERT_EQ(ids.has_value(), c.expected.has_value());
        if (ids) {
            EXPECT_EQ(ids->VendorId, c.expected->first);
            EXPECT_EQ(ids->ProductId, c.expected->second);
        }
    }
}

TEST(WindowsSerialDevices, OnePortHasSeveralNames) {
    // The prefix, letter case and slash direction don't matter, but the whole number does: COM3
    // must not match as the beginning of COM30.
    EXPECT_TRUE(platform::SameDevice("\\\\.\\COM3", "COM3"));
    EXPECT_TRUE(platform::SameDevice("\\\\.\\com3", "//./COM3"));
    EXPECT_FALSE(platform::SameDevice("\\\\.\\COM3", "\\\\.\\COM30"));
    EXPECT_FALSE(platform::SameDevice("COM1", "COM2"));
}

} // namespace
