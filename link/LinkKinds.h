// The kinds of link, one line each: PELKAN_LINK_KIND(Id). Id names the kind in code (LinkKind::Id)
// and the factory its file defines (links::Make<Id>Link). Included
// by link/Link.h and link/LinkRegistry.cpp with the macro defined; no include guard on purpose.
PELKAN_LINK_KIND(Rs232)
PELKAN_LINK_KIND(Usb)
