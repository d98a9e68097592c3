/*
 * Maps a kind to its factory through a table expanded from the same list as the enum, so positions
 * match.
 */
#include "link/Link.h"

namespace links {

#define PELKAN_LINK_FACTORY_DECLARATION(Id) \
    std::unique_ptr<Link> Make##Id##Link(LinkHost& host, const LinkTimeouts& timeouts);
PELKAN_LINK_KINDS(PELKAN_LINK_FACTORY_DECLARATION)
#undef PELKAN_LINK_FACTORY_DECLARATION

namespace {

using Factory = std::unique_ptr<Link> (*)(LinkHost&, const LinkTimeouts&);

constexpr Factory Factories[] = {
#define PELKAN_LINK_FACTORY(Id) &Make##Id##Link,
    PELKAN_LINK_KINDS(PELKAN_LINK_FACTORY)
#undef PELKAN_LINK_FACTORY
};

static_assert(std::size(Factories) == LinkKindCount);

} // namespace

std::unique_ptr<Link> MakeLink(LinkKind kind, LinkHost& host, const LinkTimeouts& timeouts) {
    // The kind must be a declared enumerator, as it is the index: Usb is 1, which calls
    // MakeUsbLink.
    return Factories[static_cast<std::size_t>(kind)](host, timeouts);
}

} // namespace links
