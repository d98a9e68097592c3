#include "platform/SettingsFile.h"
#include "platform/SerialDevices.h"

#include "base/windows/Errors.h"
#include "base/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

#include <windows.h>

#include <cerrno>
#include <filesystem>

namespace platform {
namespace {

constexpr const char* FolderName = "pelkan-tester";

int MakeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        return 0;
    // The library reports system errors as Win32 codes, and its own as errno values.
    if (error.category() == std::system_category())
        return base::windows::ErrnoFromWin32(static_cast<DWORD>(error.value()));
    return error.value();
}

int WriteAll(HANDLE file, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
            return base::windows::ErrnoFromWin32(::GetLastError());
        done += written;
    }
    return 0;
}

} // namespace

std::string SettingsFolder(const EnvironmentLookup& getEnv) {
    if (!getEnv)
        return {};
    // A folder named from a relative one would move with the working folder.
    if (auto appData = getEnv("APPDATA"); appData && IsAbsolutePath(*appData))
        return *appData + "\\" + FolderName;
    return {};
}

std::string SettingsFile(const EnvironmentLookup& getEnv, const std::string& name) {
    const std::string folder = SettingsFolder(getEnv);
    return folder.empty() ? folder : folder + "\\" + name;
}

TextFileRead ReadTextFile(const std::string& path, std::size_t limit) {
    TextFileRead result;
    base::windows::UniqueHandle file(::CreateFileW(windows::Widen(path).c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        result.Exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        result.Error = result.Exists ? base::windows::ErrnoFromWin32(error) : 0;
        return result;
    }
    result.Exists = true;
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) {
            result.Error = base::windows::ErrnoFromWin32(::GetLastError());
            break;
        }
        if (n == 0)
            break;
        if (result.Text.size() + n > limit) {
            result.Error = EFBIG;
            break;
        }
        result.Text.append(buffer, n);
    }
    if (result.Error != 0)
        result.Text.clear();
    return result;
}

int ReplaceTextFile(const std::string& path, const std::string& text) {
    const std::filesystem::path target(windows::Widen(path));
    if (int error = MakeFolders(target.parent_path()); error != 0)
        return error;
    const std::wstring temporary = target.wstring() + L".new" + std::to_wstring(::GetCurrentProcessId());
    base::windows::UniqueHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return base::windows::ErrnoFromWin32(::GetLastError());
    int error = WriteAll(file.Get(), text);
    if (error == 0 && !::FlushFileBuffers(file.Get()))
        error = base::windows::ErrnoFromWin32(::GetLastError());
    file.Reset();
    if (error == 0 && !::MoveFileExW(temporary.c_str(), target.wstring().c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = base::windows::ErrnoFromWin32(::GetLastError());
    if (error != 0)
        ::DeleteFileW(temporary.c_str());
    return error;
}

} // namespace platform
