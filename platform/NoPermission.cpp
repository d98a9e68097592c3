/*
 * Sorts a refused open by the node's group, mode and owner, and words those facts for display.
 */
#include "platform/NoPermission.h"

#include <cstdio>

namespace platform {

WayIn WayInFor(const std::optional<NodeAccess>& access) {
    if (!access || (access->group == SerialGroup && (access->mode & 0060u) == 0060u))
        return WayIn::JoinSerialGroup;
    // Tested before the group bits: for another group's node with mode 0666, joining that group
    // would gain nothing.
    if ((access->mode & 0006u) == 0006u)
        return WayIn::NotByItsMode;
    if ((access->mode & 0060u) == 0060u)
        return WayIn::JoinNodeGroup;
    const bool ownerMay = (access->mode & 0600u) == 0600u && access->owner != "root";
    return ownerMay ? WayIn::OnlyOwner : WayIn::OnlyRoot;
}

std::string NodeAccessText(const NodeAccess& access) {
    char mode[8];
    // At least four octal digits, so 0600 keeps its leading zero.
    std::snprintf(mode, sizeof mode, "%04o", access.mode);
    return "owner " + access.owner + ", group " + access.group + ", mode " + mode;
}

} // namespace platform
