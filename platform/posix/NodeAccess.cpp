/*
 * Looks up the owner, group and mode of a path with stat and turns the numeric IDs into names,
 * falling back to the number in decimal.
 */
#include "platform/posix/NodeAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <vector>

namespace platform::posix {
namespace {

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> room(4096);
    if (::getpwuid_r(uid, &entry, room.data(), room.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// The member list must fit the buffer too, so a very large group is shown by number.
std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::vector<char> room(4096);
    if (::getgrgid_r(gid, &entry, room.data(), room.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

} // namespace

std::optional<NodeAccess> NodeAccessOf(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0)
        return std::nullopt;
    // Drops the file type bits: 020660 becomes 0660.
    return NodeAccess{UserName(node.st_uid), GroupName(node.st_gid), node.st_mode & 07777u};
}

} // namespace platform::posix
