// The kinds of link, one line each: X(Id). Id names the kind in code (LinkKind::Id) and the factory its file
// defines (links::Make<Id>Link). A list macro rather than a header included several times, so that every
// tool that reads headers on its own (Qt's moc among them) sees ordinary code.
#pragma once

#define PELKAN_LINK_KINDS(X) \
    X(Rs232)                 \
    X(Usb)
