#include "RecordsFixtures.h"

#include <windows.h>

namespace records::testing {

// The read-only attribute stands for the mode here. It binds administrators too, but Wine maps it onto the
// Unix mode, which does not bind a Wine run by root: asked of a file, not guessed.
bool ReadOnlyDoesNotBind() {
    ScratchFolder folder;
    const auto file = folder / "read-only";
    HANDLE made =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(made);
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool written = opened != INVALID_HANDLE_VALUE;
    if (written) {
        CloseHandle(opened);
    }
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    return written;
}

std::string NoModeBits() {
    return "Windows keeps no mode bits: a new folder takes the access rules of the one it is made in";
}

std::string NoPosixPaths() {
    return "the XDG rules are about POSIX paths, and \"/data\" names no drive, so is not absolute here";
}

} // namespace records::testing
