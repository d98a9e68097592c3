#include "cli/ReportFileSystem.h"

#include "base/windows/Errors.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <filesystem>

namespace cli::reportfs {
namespace {

namespace fs = std::filesystem;

// The host's names are UTF-8; the system's are UTF-16.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

int LastErrno() {
    return base::windows::ErrnoFromWin32(::GetLastError());
}

} // namespace

std::string Destination(const std::string& path) {
    // A link to the report is followed, so the link stays a link; a name that does not exist yet is kept.
    std::error_code error;
    const fs::path resolved = fs::canonical(PathOf(path), error);
    return error ? path : Utf8(resolved);
}

Temporary CreateBeside(const std::string& destination) {
    static std::atomic<unsigned> made{0};
    const fs::path target = PathOf(destination);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::wstring name =
        (folder / (L"." + target.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) +
                   L"-" + std::to_wstring(made++)))
            .wstring();
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {{}, nullptr, LastErrno()};
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* file = fd >= 0 ? ::_fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::_close(fd);
        else
            ::CloseHandle(handle);
        ::DeleteFileW(name.c_str());
        return {{}, nullptr, EIO};
    }
    return {Utf8(fs::path(name)), file, 0};
}

int Sync(std::FILE* file) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    return ::FlushFileBuffers(handle) ? 0 : LastErrno();
}

int Replace(const std::string& temporary, const std::string& destination) {
    // rename() refuses to replace an existing file here.
    if (!::MoveFileExW(PathOf(temporary).wstring().c_str(), PathOf(destination).wstring().c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return LastErrno();
    // The temporary file was hidden; the report is not.
    ::SetFileAttributesW(PathOf(destination).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    return 0;
}

void Remove(const std::string& name) {
    ::DeleteFileW(PathOf(name).wstring().c_str());
}

std::string CaptureText(const std::function<void(std::FILE*)>& write) {
    // No memory streams here: a temporary file in the user's temporary folder, deleted when closed ("D").
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"pel", 0, name) == 0)
        return {};
    std::FILE* out = ::_wfopen(name, L"w+bD");
    if (!out) {
        ::DeleteFileW(name);
        return {};
    }
    write(out);
    std::string captured;
    if (std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            captured.append(buffer, n);
    }
    std::fclose(out);
    return captured;
}

} // namespace cli::reportfs
