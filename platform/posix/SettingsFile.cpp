#include "platform/SettingsFile.h"

#include "base/posix/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* FolderName = "pelkan-tester";

bool IsAbsolute(const std::optional<std::string>& path) {
    return path && !path->empty() && path->front() == '/';
}

// mkdir -p with mode 0700 for every folder it makes; an existing folder keeps its mode.
int MakeFolders(const std::filesystem::path& folder) {
    if (folder.empty() || folder == folder.root_path())
        return 0;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (int error = MakeFolders(folder.parent_path()); error != 0)
        return error;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

std::string SettingsFolder(const EnvironmentLookup& getEnv) {
    if (!getEnv)
        return {};
    if (auto config = getEnv("XDG_CONFIG_HOME"); IsAbsolute(config))
        return *config + "/" + FolderName;
    if (auto home = getEnv("HOME"); IsAbsolute(home))
        return *home + "/.config/" + FolderName;
    return {};
}

std::string SettingsFile(const EnvironmentLookup& getEnv, const std::string& name) {
    const std::string folder = SettingsFolder(getEnv);
    return folder.empty() ? folder : folder + "/" + name;
}

TextFileRead ReadTextFile(const std::string& path, std::size_t limit) {
    TextFileRead result;
    base::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        result.Exists = errno != ENOENT && errno != ENOTDIR;
        result.Error = result.Exists ? errno : 0;
        return result;
    }
    result.Exists = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.Error = errno;
            break;
        }
        if (n == 0)
            break;
        if (result.Text.size() + static_cast<std::size_t>(n) > limit) {
            result.Error = EFBIG;
            break;
        }
        result.Text.append(buffer, static_cast<std::size_t>(n));
    }
    if (result.Error != 0)
        result.Text.clear();
    return result;
}

int ReplaceTextFile(const std::string& path, const std::string& text) {
    const std::filesystem::path target(path);
    if (int error = MakeFolders(target.parent_path()); error != 0)
        return error;
    std::string temporary = path + ".XXXXXX";
    base::posix::UniqueFd fd(::mkstemp(temporary.data()));
    if (!fd.Valid())
        return errno;
    int error = WriteAll(fd.Get(), text);
    if (error == 0 && ::fsync(fd.Get()) != 0)
        error = errno;
    if (fd.Reset() != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

} // namespace platform
