// What a COM port may be made to lead to: a device path, or a remote port's
// rfc2217://HOST:PORT[?interval=MS]. The window's "Serial Devices…" and the host's --map-port judge it here,
// the same way.
#pragma once

#include <string>

namespace app {

// Why `path` cannot be remembered for a COM port, in words ("the port must be a number from 1 to 65535");
// empty when it can. A remote port's URL is read by the parser that opens it; a device path is judged as
// written (a relative one is the caller's to make absolute first).
std::string ComPortPathProblem(const std::string& path);

} // namespace app
