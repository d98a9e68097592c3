// Several pelkan-tester-cli.exe --map-port at the same moment, each forgetting a port of its own: every one
// must be forgotten afterwards, and every host must succeed. Without the lock each read the old file and the
// replace made last brought the others' ports back, or a host met another's replace and gave up. Forgetting
// needs no serial port, so the hosts run anywhere Wine does. Under Wine the hosts seldom overlap (a start
// costs more than the change), so this catches the fault only now and then; threads in one process
// (WindowsSettingsFile.ChangesMadeAtTheSameMomentAreAllKept) catch it every time.
#include "link/ComPortSettings.h"

#include "platform/windows/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The host beside this build: the build names it by its POSIX path when it built under Wine's eyes.
std::wstring HostProgram() {
    std::string path = PELKAN_CLI_BINARY;
    if (!path.empty() && path.front() == '/') {
        for (char& c : path)
            c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
    return std::wstring(path.begin(), path.end());
}

// This process's environment with APPDATA replaced and no PELKAN_ variable, as a CreateProcessW block.
std::wstring EnvironmentWith(const std::wstring& appData) {
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        if (_wcsnicmp(entry, L"APPDATA=", 8) != 0 && _wcsnicmp(entry, L"PELKAN_", 7) != 0)
            block += text + L'\0';
    }
    ::FreeEnvironmentStringsW(strings);
    block += L"APPDATA=" + appData + L'\0';
    return block + L'\0';
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MapPortConcurrency, PortsForgottenAtTheSameMomentStayForgotten) {
    constexpr int Hosts = 6;
    constexpr int Rounds = 4;
    int roundsWithALoss = 0;
    for (int round = 0; round < Rounds; ++round) {
        testsupport::TempFolder appData;
        const std::string folder = appData.Path() + "\\pelkan-tester";
        ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
        std::string text;
        for (int n = 1; n <= Hosts; ++n)
            text += "COM" + std::to_string(n) + "=\\\\.\\COM" + std::to_string(n + 10) + "\n";
        std::ofstream(folder + "\\com-ports.conf", std::ios::binary) << text;

        const std::string appDataPath = appData.Path();
        std::wstring environment = EnvironmentWith(std::wstring(appDataPath.begin(), appDataPath.end()));
        const std::wstring program = HostProgram();
        std::vector<PROCESS_INFORMATION> hosts;
        for (int n = 1; n <= Hosts; ++n) {
            std::wstring command = L"pelkan-tester-cli.exe --map-port COM" + std::to_wstring(n) + L"=";
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            ASSERT_TRUE(::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                         environment.data(), nullptr, &startup, &process))
                << ::GetLastError();
            hosts.push_back(process);
        }
        // Made first, then let go together: starting a process under Wine takes longer than the change
        // itself.
        for (PROCESS_INFORMATION& process : hosts)
            ::ResumeThread(process.hThread);
        for (PROCESS_INFORMATION& process : hosts) {
            EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
            DWORD exitCode = 1;
            ::GetExitCodeProcess(process.hProcess, &exitCode);
            EXPECT_EQ(exitCode, 0u);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
        const links::Settings settings = links::ParseSettings(ReadFile(folder + "\\com-ports.conf"));
        bool lost = false;
        for (int n = 1; n <= Hosts; ++n)
            lost = lost || !settings.Paths[static_cast<std::size_t>(n - 1)].empty();
        roundsWithALoss += lost ? 1 : 0;
    }
    EXPECT_EQ(roundsWithALoss, 0) << "of " << Rounds << " rounds of " << Hosts << " hosts at once";
}

} // namespace
