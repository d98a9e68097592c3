// --map-port COMn=PATH: remembers which device a COM number leads to, in the settings file the window and the
// host read at start-up. Every path is checked before anything is written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CPelkanTesterApp;

namespace cli {

struct PortMapping {
    int port = 0;     //!< 1..30
    std::string path; //!< absolute, or a remote port's rfc2217://HOST:PORT[?interval=MS]; empty: forget the port
};

struct PortMappingParse {
    bool ok = false;
    PortMapping mapping;
    std::string error; //!< when not ok, for "cannot parse option ...: ERROR"
};

// "COM3=/dev/serial/by-id/usb-...", "COM3=rfc2217://bench7:4001", "COM3=" (forget); a relative PATH is taken
// from the working folder.
PortMappingParse ParsePortMapping(const std::string& text);

// Refuses a path that is no terminal (exit 2, nothing written), then remembers every mapping in one change
// of the settings file and says so. Returns the exit status: 0; 2 when a path was refused or the settings
// file could not be changed (nothing remembered); 74 when `out` did not take what was said, after one line
// on `err` that says the file was changed all the same.
int MapPorts(CPelkanTesterApp& app, const std::vector<PortMapping>& mappings, std::FILE* out, std::FILE* err);

} // namespace cli
