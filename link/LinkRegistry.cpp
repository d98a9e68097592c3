#include "link/Link.h"

namespace links {

#define PELKAN_LINK_KIND(Id)                                                                             \
    std::unique_ptr<Link> Make##Id##Link(LinkHost& host, const LinkTimeouts& timeouts);
#include "link/LinkKinds.h"
#undef PELKAN_LINK_KIND

namespace {

using Factory = std::unique_ptr<Link> (*)(LinkHost&, const LinkTimeouts&);

constexpr Factory Factories[] = {
#define PELKAN_LINK_KIND(Id) &Make##Id##Link,
#include "link/LinkKinds.h"
#undef PELKAN_LINK_KIND
};

static_assert(std::size(Factories) == LinkKindCount);

} // namespace

std::unique_ptr<Link> MakeLink(LinkKind kind, LinkHost& host, const LinkTimeouts& timeouts) {
    return Factories[static_cast<std::size_t>(kind)](host, timeouts);
}

} // namespace links
