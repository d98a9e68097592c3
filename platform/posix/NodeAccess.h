// Who may open a device node, in the words a person would check it with (ls -l): owner, group, mode.
#pragma once

#include "platform/SerialPort.h"

#include <optional>
#include <string>

namespace platform::posix {

// As the file system entry at `path` says; none when it cannot be looked at either.
std::optional<NodeAccess> NodeAccessOf(const std::string& path);

} // namespace platform::posix
