#include "cli/ReportFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cli::reportfs {
namespace {

namespace fs = std::filesystem;

// A temporary file's name in the folder of `destination`: hidden, and unique to this run.
std::string TemporaryPattern(const std::string& destination) {
    const fs::path target(destination);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return (folder / ("." + target.filename().string() + ".XXXXXX")).string();
}

// mkstemp makes the file for its owner alone; a report gets the mode a plain create would give it. The umask
// is read before any other thread runs (reports are made before the core starts).
mode_t UmaskBits() {
    static const mode_t bits = [] {
        const mode_t read = ::umask(0);
        ::umask(read);
        return read;
    }();
    return bits;
}

} // namespace

std::string Destination(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

Temporary CreateBeside(const std::string& destination) {
    const mode_t umaskBits = UmaskBits();
    std::string name = TemporaryPattern(destination);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {{}, nullptr, errno};
    std::FILE* file = ::fdopen(fd, "w");
    if (!file || ::fchmod(fd, 0666 & ~umaskBits) != 0) {
        const int error = errno;
        if (file)
            std::fclose(file);
        else
            ::close(fd);
        ::unlink(name.c_str());
        return {{}, nullptr, error};
    }
    return {name, file, 0};
}

int Sync(std::FILE* file) {
    return ::fsync(::fileno(file)) == 0 ? 0 : errno;
}

int Replace(const std::string& temporary, const std::string& destination) {
    return ::rename(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno;
}

void Remove(const std::string& name) {
    ::unlink(name.c_str());
}

std::string CaptureText(const std::function<void(std::FILE*)>& write) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    if (!out)
        return {};
    write(out);
    std::fclose(out);
    std::string captured(text, size);
    std::free(text);
    return captured;
}

} // namespace cli::reportfs
