/*
 * Keeps one connection string in a text file of the settings folder and reads it back. Reading
 * takes no lock and picks the first line that starts with the key. Writing rebuilds the whole text
 * and replaces the file while a separate lock file is held. A write first checks for a password,
 * then for line breaks, then makes the folder and takes the lock; the first step that fails ends
 * it with a message, and an empty message means success.
 */
#include "ui/RecordsServerSetting.h"

#include "records/ServerAddress.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace ui {

namespace {

constexpr std::string_view Key = "records-server=";
constexpr std::size_t MaxBytes = 64 * 1024;
// A file of its own, because the settings file is itself replaced while the lock is held.
constexpr const char* LockName = ".records-server.lock";
constexpr std::chrono::milliseconds LockWait{5000};

} // namespace

std::string RecordsServerSettingsPath(const platform::EnvironmentLookup& getEnv) {
    return platform::SettingsFile(getEnv, RecordsServerFileName);
}

RememberedServer ReadRecordsServer(const platform::EnvironmentLookup& getEnv) {
    const std::string file = RecordsServerSettingsPath(getEnv);
    if (file.empty()) {
        return {};
    }
    const platform::TextFileRead read = platform::ReadTextFile(file, MaxBytes);
    if (!read.Exists) {
        return {};
    }
    // Tested after Exists, so a missing file counts as nothing remembered and not as a problem.
    if (read.Error != 0) {
        return {{},
                "Settings file " + file + " cannot be read: " +
                    (read.NotAFile.empty() ? std::strerror(read.Error) : "it is " + read.NotAFile)};
    }
    std::istringstream lines(read.Text);
    for (std::string line; std::getline(lines, line);) {
        // getline removes only the line feed, so a file with CRLF line ends would otherwise leave
        // a carriage return at the end of the connection string.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The key must stand at the very start of the line: "records-server=host=a" gives
        // "host=a", while a line with a leading space or "#" is passed over.
        if (line.starts_with(Key)) {
            return {line.substr(Key.size()), {}};
        }
    }
    return {};
}

bool HoldsPassword(const std::string& conninfo) {
    // Masking changes the text only where it finds something to hide, so any difference means a
    // password.
    return records::MaskConnInfo(conninfo) != conninfo;
}

std::string RememberRecordsServer(const platform::EnvironmentLookup& getEnv, const std::string& conninfo) {
    if (HoldsPassword(conninfo)) {
        return "the records server " + records::MaskConnInfo(conninfo) +
               " holds a password, which is never written to the settings file: nothing was remembered. Keep "
               "the password in ~/.pgpass (a line host:port:database:user:password, mode 0600) or the file "
               "PGPASSFILE names, and remember the server without it";
    }
    // ReadRecordsServer takes a single line, so a value with a line break would come back cut
    // short.
    if (conninfo.find_first_of("\r\n") != std::string::npos) {
        return "the records server must be given on one line: nothing was remembered";
    }
    const std::string file = RecordsServerSettingsPath(getEnv);
    if (std::optional<std::string> why = platform::MakeSettingsFolder(getEnv)) {
        return file.empty()
                   ? "there is no configuration folder: " + *why
                   : "Settings folder " + platform::SettingsFolder(getEnv) + " cannot be made: " + *why;
    }
    std::string outcome;
    const std::string lock = platform::SettingsFile(getEnv, LockName);
    const int locked = platform::WithFileLock(lock, LockWait, [&] {
        std::string text =
            "# The line's records server this bench pushes its runs to (pelkan-tester-cli "
            "--records-server=CONNINFO --remember).\n# Never a password here: ~/.pgpass keeps it.\n";
        // Forgetting still writes the file, with its comment lines alone, so the next read finds
        // no key.
        if (!conninfo.empty()) {
            text += std::string(Key) + conninfo + "\n";
        }
        if (const platform::FileReplace replaced = platform::ReplaceTextFile(file, text);
            replaced.Error != 0) {
            outcome = "Settings file " + file + " cannot be written: " + std::strerror(replaced.Error);
        }
    });
    if (locked == EWOULDBLOCK) {
        return "another pelkan-tester is changing " + file + "; try again";
    }
    if (locked != 0) {
        return "Settings file " + file + " cannot be locked with " + lock + ": " + std::strerror(locked);
    }
    return outcome;
}

} // namespace ui
