// The line's records server a bench remembers: one connection string in its own small file in the settings
// folder (records-server.conf), which the host's --remember writes and both windows and the host read. A
// password is never written there: libpq's own password file (~/.pgpass, PGPASSFILE) or a service file
// (PGSERVICE) keeps it, readable by its user alone.
#pragma once

#include "platform/SettingsFile.h"

#include <string>

namespace ui {

inline constexpr const char* RecordsServerFileName = "records-server.conf";

// The file; empty when there is no settings folder.
std::string RecordsServerSettingsPath(const platform::EnvironmentLookup& getEnv);

struct RememberedServer {
    std::string ConnInfo; //!< empty when none is remembered
    std::string Problem;  //!< why the file could not be read; empty when it could or is missing
};
// The first "records-server=" line of the file.
RememberedServer ReadRecordsServer(const platform::EnvironmentLookup& getEnv);

// Whether the connection string carries a password of its own (which is never remembered).
bool HoldsPassword(const std::string& conninfo);

// Remembers `conninfo` for later runs (empty forgets it), under the settings file's lock. Refuses one that
// holds a password, saying how to keep the password instead. Returns why nothing was remembered; empty once
// it was.
std::string RememberRecordsServer(const platform::EnvironmentLookup& getEnv, const std::string& conninfo);

} // namespace ui
