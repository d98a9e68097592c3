// The three standard streams, made safe to use before anything else opens a file. A program started with one
// of them closed (`prog >&-`, a service manager, a careless parent) would otherwise hand its number to the
// next file it opens, and every later line meant for the terminal would land in that file: a report, the
// settings file, or the serial line to the interface. Defined by each backend.
#pragma once

namespace platform {

// Opens the null device on every standard stream that is closed, so that writes to it go nowhere and the
// numbers stay taken. Call first thing in main, before any file, thread or toolkit is opened. Returns false
// when a closed stream could not be filled (the null device itself is missing): the caller should not go on.
bool OpenMissingStandardStreams();

} // namespace platform
