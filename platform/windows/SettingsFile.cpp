#include "platform/SettingsFile.h"
#include "platform/SerialDevices.h"

#include "base/windows/Errors.h"
#include "base/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {
namespace {

constexpr const char* FolderName = "pelkan-tester";
// The longest name of one file or folder the file systems take.
constexpr std::size_t MaxName = 255;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int LastErrno() {
    return base::windows::ErrnoFromWin32(::GetLastError());
}

std::wstring::size_type LastSeparator(const std::wstring& path) {
    return path.find_last_of(L"\\/");
}

std::wstring ParentOf(const std::wstring& path) {
    const auto separator = LastSeparator(path);
    return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

std::wstring NameOf(const std::wstring& path) {
    const auto separator = LastSeparator(path);
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The file a path leads to through its links, as the system names it; empty when there is no file (yet).
// Wine follows a POSIX link in its prefix here as Windows follows a symbolic link.
std::wstring FinalPath(const std::wstring& path) {
    base::windows::UniqueHandle file(::CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid())
        return {};
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFinalPathNameByHandleW(file.Get(), final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return {};
        if (n < final.size()) {
            final.resize(n);
            break;
        }
        final.resize(n); // n counts the closing NUL when the buffer was too small
    }
    // Back to the names people write: \\?\C:\... and \\?\UNC\server\...
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + final.substr(8);
    if (final.rfind(L"\\\\?\\", 0) == 0)
        return final.substr(4);
    return final;
}

int WriteAll(HANDLE file, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
            return LastErrno();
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

std::optional<std::string> MakeSettingsFolder(const EnvironmentLookup& getEnv) {
    const std::string folder = SettingsFolder(getEnv);
    if (folder.empty())
        return "APPDATA names none";
    // Ours only: the application data folder is the system's, and one that is missing is not ours to make.
    const std::string appData = *getEnv("APPDATA");
    const DWORD base = ::GetFileAttributesW(windows::Widen(appData).c_str());
    if (base == INVALID_FILE_ATTRIBUTES || !(base & FILE_ATTRIBUTE_DIRECTORY))
        return "APPDATA names " + appData + ", which does not exist";
    if (::CreateDirectoryW(windows::Widen(folder).c_str(), nullptr))
        return std::nullopt;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD there = ::GetFileAttributesW(windows::Widen(folder).c_str());
        if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        return folder + " is in the way: it is not a folder";
    }
    return folder + " cannot be made: " + std::strerror(base::windows::ErrnoFromWin32(error));
}

std::string PathLengthProblem(const std::string& path) {
    const std::wstring wide = windows::Widen(path);
    // Without the \\?\ prefix the system takes MAX_PATH characters, the closing NUL among them.
    const bool extended = wide.rfind(L"\\\\?\\", 0) == 0;
    const std::size_t maxPath = extended ? 32766 : MAX_PATH - 1;
    if (wide.size() > maxPath)
        return std::to_string(wide.size()) + " characters, the system takes at most " +
               std::to_string(maxPath);
    std::size_t longest = 0;
    for (std::size_t start = 0; start <= wide.size();) {
        const auto separator = std::min(wide.find_first_of(L"\\/", start), wide.size());
        longest = std::max(longest, separator - start);
        start = separator + 1;
    }
    if (longest > MaxName)
        return "one of its names has " + std::to_string(longest) + " characters, the system takes at most " +
               std::to_string(MaxName);
    return {};
}

TextFileRead ReadTextFile(const std::string& path, std::size_t limit) {
    TextFileRead result;
    const std::wstring wide = windows::Widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        result.Exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        result.Error = result.Exists ? base::windows::ErrnoFromWin32(error) : 0;
        return result;
    }
    result.Exists = true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.NotAFile = "a directory";
        result.Error = EISDIR;
        return result;
    }
    base::windows::UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, ShareAll, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        result.Exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        result.Error = result.Exists ? base::windows::ErrnoFromWin32(error) : 0;
        return result;
    }
    // A pipe would hold the read until its writer wrote; a device is not ours to read.
    if (const DWORD type = ::GetFileType(file.Get()); type != FILE_TYPE_DISK) {
        result.NotAFile = type == FILE_TYPE_PIPE ? "a pipe" : "a device";
        result.Error = EINVAL;
        return result;
    }
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) {
            result.Error = LastErrno();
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

int WithFileLock(const std::string& lockPath, std::chrono::milliseconds wait,
                 const std::function<void()>& change) {
    // Open to every tester; the lock on its first byte is what one holds at a time, and the system lets go
    // of it when the holder ends. Hidden, as a leading dot hides nothing here.
    base::windows::UniqueHandle file(::CreateFileW(windows::Widen(lockPath).c_str(),
                                                   GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                                   OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file.Valid())
        return LastErrno();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause(1);
    for (;;) {
        OVERLAPPED region{};
        if (::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region))
            break;
        if (const DWORD error = ::GetLastError(); error != ERROR_LOCK_VIOLATION)
            return base::windows::ErrnoFromWin32(error);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    change();
    OVERLAPPED region{};
    ::UnlockFileEx(file.Get(), 0, 1, 0, &region);
    return 0;
}

FileReplace ReplaceTextFile(const std::string& path, const std::string& text) {
    FileReplace result;
    result.Written = path;
    const std::wstring given = windows::Widen(path);
    std::wstring target = FinalPath(given);
    if (target.empty()) {
        // A link that leads nowhere: where it leads is in the link's own data, which is not read here.
        const DWORD link = ::GetFileAttributesW(given.c_str());
        if (link != INVALID_FILE_ATTRIBUTES && (link & FILE_ATTRIBUTE_REPARSE_POINT)) {
            result.Error = ENOENT;
            return result;
        }
        target = given;
    } else if (!SameName(target, given)) {
        result.Written = windows::Narrow(target);
    }
    const DWORD old = ::GetFileAttributesW(target.c_str());
    const bool existed = old != INVALID_FILE_ATTRIBUTES;
    if (existed && (old & FILE_ATTRIBUTE_DIRECTORY)) {
        result.Error = EISDIR;
        return result;
    }
    // Made with the old file's attributes, since Wine's ReplaceFileW does not carry them over as Windows
    // does. A read-only file stays as it is: the replace is refused, as Windows refuses it to every program.
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = existed && (old & Kept) ? old & Kept : FILE_ATTRIBUTE_NORMAL;
    const std::wstring temporary = ParentOf(target) + L"\\." + NameOf(target) + L"." +
                                   std::to_wstring(::GetCurrentProcessId()) + L".new";
    base::windows::UniqueHandle file(
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
    if (!file.Valid()) {
        result.Error = LastErrno();
        return result;
    }
    int error = WriteAll(file.Get(), text);
    if (error == 0 && !::FlushFileBuffers(file.Get()))
        error = LastErrno();
    file.Reset();
    // ReplaceFileW keeps what Windows keeps of a file beyond its bytes (its security, its other streams).
    const bool replaced =
        error == 0 && (existed ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                               : ::MoveFileExW(temporary.c_str(), target.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    if (error == 0 && !replaced)
        error = LastErrno();
    if (error != 0)
        ::DeleteFileW(temporary.c_str());
    result.Error = error;
    return result;
}

} // namespace platform
