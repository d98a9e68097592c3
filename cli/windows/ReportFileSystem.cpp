#include "cli/ReportFileSystem.h"

#include "base/windows/Errors.h"
#include "base/windows/UniqueHandle.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

namespace cli::reportfs {
namespace {

namespace fs = std::filesystem;
using base::windows::UniqueHandle;

// A temporary's name is ".NAME." and six of these.
constexpr std::wstring_view TemporaryLetters =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t TemporaryRandomLength = 6;
// What a temporary's name adds to the report's: the dot before it, the dot and the letters after.
constexpr std::size_t TemporaryExtraLength = 2 + TemporaryRandomLength;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The host's names are UTF-8; the system's are UTF-16.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

Failure Errno(int error) {
    return {error, {}};
}

Failure LastError() {
    return Errno(base::windows::ErrnoFromWin32(::GetLastError()));
}

// A name that ends in a separator, "." or ".." names a folder whatever is there.
bool NamesAFolder(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    const std::string last = separator == std::string::npos ? path : path.substr(separator + 1);
    return last.empty() || last == "." || last == "..";
}

std::wstring FullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return path;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

// Opens what the name itself is, never what a link there leads to.
UniqueHandle OpenToInspect(const std::wstring& path) {
    return UniqueHandle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

UniqueHandle OpenDevice(const std::wstring& path) {
    return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool IsDevice(HANDLE handle) {
    const DWORD type = ::GetFileType(handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Where a report's name leads: a device (NUL, CON, COM1, \\.\NUL, a pipe, in any folder and whatever it is
// spelt like), a regular file, or nothing yet.
struct Place {
    enum class Kind { Missing, Regular, Device, Refused };
    Kind kind = Kind::Refused;
    std::wstring path;   //!< full, for the rename
    std::wstring folder; //!< full
    std::wstring name;
    UniqueHandle device; //!< Device: open for writing
    BY_HANDLE_FILE_INFORMATION file{};
    Failure failure;
};

Place Refuse(Failure failure) {
    Place place;
    place.failure = std::move(failure);
    return place;
}

Place Inspect(const std::string& utf8) {
    if (utf8.empty())
        return Refuse(Errno(ENOENT));
    if (NamesAFolder(utf8))
        return Refuse(Errno(EISDIR));
    const std::wstring given = PathOf(utf8).wstring();
    Place place;
    UniqueHandle handle = OpenToInspect(given);
    if (!handle.Valid()) {
        const DWORD error = ::GetLastError();
        // Some devices (CON) open only for reading or writing.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            place.device = OpenDevice(given);
            if (place.device.Valid() && IsDevice(place.device.Get())) {
                place.kind = Place::Kind::Device;
                return place;
            }
        }
        if (error != ERROR_FILE_NOT_FOUND)
            return Refuse(Errno(base::windows::ErrnoFromWin32(error)));
        place.kind = Place::Kind::Missing;
    } else if (IsDevice(handle.Get())) {
        handle.Reset();
        place.device = OpenDevice(given);
        if (!place.device.Valid())
            return Refuse(LastError());
        place.kind = Place::Kind::Device;
        return place;
    } else {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            !::GetFileInformationByHandle(handle.Get(), &place.file))
            return Refuse(LastError());
        // A symbolic link or junction may lead anywhere, and who made it tells nothing here: not followed.
        if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return Refuse({EACCES,
                           "it is a symbolic link or junction, which a report never follows; name the "
                           "file it leads to instead"});
        if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return Refuse(Errno(EISDIR));
        place.kind = Place::Kind::Regular;
    }
    place.path = FullPath(given);
    const std::size_t separator = place.path.find_last_of(L"\\/");
    place.folder = place.path.substr(0, separator == std::wstring::npos ? 0 : separator);
    place.name = place.path.substr(separator == std::wstring::npos ? 0 : separator + 1);
    if (place.folder.size() == 2 && place.folder[1] == L':')
        place.folder += L'\\'; // "C:" alone is the working folder of drive C, not its root
    return place;
}

UniqueHandle OpenFolder(const std::wstring& folder) {
    return UniqueHandle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::wstring TemporaryPath(const std::wstring& folder, const std::wstring& name) {
    static std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, TemporaryLetters.size() - 1);
    std::wstring temporary = L"." + name + L".";
    for (std::size_t i = 0; i < TemporaryRandomLength; ++i)
        temporary += TemporaryLetters[pick(source)];
    return (fs::path(folder) / temporary).wstring();
}

bool SetDeleteOnClose(HANDLE handle, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// A report written to a temporary file in the folder of its name and renamed over the name by its handle.
// Until then the system deletes the temporary when its handle closes, so a process ended outright (which
// closes every handle) leaves nothing behind.
class ReplacingFile final : public ReportFile {
  public:
    ReplacingFile(std::wstring destination, std::wstring temporaryPath, UniqueHandle temporary)
        : destination_(std::move(destination)), temporaryPath_(std::move(temporaryPath)),
          temporary_(std::move(temporary)) {}
    // Not committed: the temporary goes, by its handle where the system can, else by its name.
    ~ReplacingFile() override {
        if (!temporary_.Valid())
            return;
        const bool deleted = SetDeleteOnClose(temporary_.Get(), true);
        temporary_.Reset();
        if (!deleted)
            DeleteByName();
    }

    Failure Commit(const std::function<void(std::FILE*)>& write) override {
        if (!temporary_.Valid())
            return Errno(EBADF);
        const HANDLE handle = temporary_.Get();
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0)
            return Errno(EIO); // the handle is still ours: dropped with this object
        temporary_.Release();
        ReportStream out(::_fdopen(fd, "wb"));
        if (!out) {
            SetDeleteOnClose(handle, true);
            ::_close(fd);
            DeleteByName();
            return Errno(EIO);
        }
        write(out.Get());
        Failure failure;
        errno = 0;
        if (std::fflush(out.Get()) != 0 || std::ferror(out.Get()))
            failure = Errno(errno != 0 ? errno : EIO);
        if (!failure.Failed() && !::FlushFileBuffers(handle))
            failure = LastError();
        if (!failure.Failed())
            failure = PutInPlace(handle);
        if (failure.Failed())
            SetDeleteOnClose(handle, true);
        if (!out.Close() && !failure.Failed())
            failure = Errno(errno);
        if (failure.Failed())
            DeleteByName(); // in case the system would not delete it on close
        return failure;
    }

  private:
    // The temporary was hidden; the report is not. Then the one rename, replacing the file under the name.
    Failure PutInPlace(HANDLE handle) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ||
            !SetDeleteOnClose(handle, false))
            return LastError();
        std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + destination_.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(destination_.size() * sizeof(wchar_t));
        std::memcpy(rename->FileName, destination_.data(), destination_.size() * sizeof(wchar_t));
        if (!::SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
            return LastError();
        return {};
    }

    void DeleteByName() { ::DeleteFileW(temporaryPath_.c_str()); }

    std::wstring destination_;
    std::wstring temporaryPath_;
    UniqueHandle temporary_; //!< until the commit
};

// A report written into the device its name leads to; never replaced, never renamed over.
class DeviceFile final : public ReportFile {
  public:
    explicit DeviceFile(UniqueHandle device) : device_(std::move(device)) {}

    Failure Commit(const std::function<void(std::FILE*)>& write) override {
        if (!device_.Valid())
            return Errno(EBADF);
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(device_.Get()), _O_WRONLY | _O_BINARY);
        if (fd < 0)
            return Errno(EIO);
        device_.Release();
        ReportStream out(::_fdopen(fd, "wb"));
        if (!out) {
            ::_close(fd);
            return Errno(EIO);
        }
        return WriteAndClose(out, write);
    }

  private:
    UniqueHandle device_;
};

Prepared PrepareReplacing(const Place& place, TemporaryKind kind) {
    const UniqueHandle folder = OpenFolder(place.folder);
    if (!folder.Valid())
        return {nullptr, LastError()};
    DWORD nameMax = 0;
    if (::GetVolumeInformationByHandleW(folder.Get(), nullptr, 0, nullptr, &nameMax, nullptr, nullptr, 0) &&
        place.name.size() + TemporaryExtraLength > nameMax)
        return {
            nullptr,
            {ENAMETOOLONG, "its name is too long: here a report's name may have at most " +
                               std::to_string(nameMax - TemporaryExtraLength) +
                               " characters, to leave room for its temporary file's; give a shorter name"}};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring temporaryPath = TemporaryPath(place.folder, place.name);
        UniqueHandle temporary(::CreateFileW(temporaryPath.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                             CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!temporary.Valid()) {
            if (::GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return {nullptr, LastError()};
        }
        // Where the file system cannot delete it on close it stays a plain hidden file until the commit.
        if (kind == TemporaryKind::Unnamed)
            SetDeleteOnClose(temporary.Get(), true);
        return {std::make_unique<ReplacingFile>(place.path, std::move(temporaryPath), std::move(temporary)),
                {}};
    }
    return {nullptr, Errno(EEXIST)};
}

std::wstring Upper(std::wstring text) {
    if (!text.empty())
        ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string Key(const char* what, DWORD volume, DWORD high, DWORD low) {
    return std::string(what) + " " + std::to_string(volume) + ":" + std::to_string(high) + ":" +
           std::to_string(low);
}

} // namespace

Prepared Prepare(const std::string& path, TemporaryKind kind) {
    Place place = Inspect(path);
    switch (place.kind) {
    case Place::Kind::Refused:
        return {nullptr, std::move(place.failure)};
    case Place::Kind::Device:
        return {std::make_unique<DeviceFile>(std::move(place.device)), {}};
    case Place::Kind::Missing:
    case Place::Kind::Regular:
        return PrepareReplacing(place, kind);
    }
    return {nullptr, Errno(EINVAL)};
}

std::string FileKey(const std::string& path) {
    const Place place = Inspect(path);
    if (place.kind == Place::Kind::Regular)
        return Key("file", place.file.dwVolumeSerialNumber, place.file.nFileIndexHigh,
                   place.file.nFileIndexLow);
    if (place.kind != Place::Kind::Missing)
        return {};
    const UniqueHandle folder = OpenFolder(place.folder);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.Valid() || !::GetFileInformationByHandle(folder.Get(), &info))
        return {};
    // Names differ from each other in more than letter case, as the file system sees them.
    const std::wstring name = Upper(place.name);
    const std::u8string utf8 = fs::path(name).u8string();
    return Key("name", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow) + "\\" +
           std::string(utf8.begin(), utf8.end());
}

std::string CaptureText(const std::function<void(std::FILE*)>& write) {
    // No memory streams here: a temporary file in the user's temporary folder, deleted when closed ("D").
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"pel", 0, name) == 0)
        return {};
    ReportStream out(::_wfopen(name, L"w+bD"));
    if (!out) {
        ::DeleteFileW(name);
        return {};
    }
    write(out.Get());
    std::string captured;
    if (std::fflush(out.Get()) == 0 && std::fseek(out.Get(), 0, SEEK_SET) == 0) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out.Get())) > 0;)
            captured.append(buffer, n);
    }
    return captured;
}

} // namespace cli::reportfs
