// What to tell a user who may not open a device node: which way in there is, decided once for the link's log
// line and the host's set-up check, which each word it their own way.
#pragma once

#include "platform/SerialPort.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The group that serial devices belong to.
inline constexpr std::string_view SerialGroup = "dialout";

enum class WayIn {
    JoinSerialGroup, //!< the node is the serial group's and lets it read and write, or nothing says whose it
                     //!< is
    JoinNodeGroup,   //!< another group may read and write it: join that one
    NotByItsMode,    //!< its mode lets everyone in: something else refuses (a security module, a nodev mount)
    OnlyOwner,       //!< only its owner, not root, and root may open it
    OnlyRoot,
};

// `access`: the node as the failed open found it, when it could be looked at.
WayIn WayInFor(const std::optional<NodeAccess>& access);

// "owner root, group dialout, mode 0600"
std::string NodeAccessText(const NodeAccess& access);

} // namespace platform
