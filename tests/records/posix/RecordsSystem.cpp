/*
 * Answers the tests' platform questions for POSIX; an empty reason skips nothing.
 */
#include "RecordsFixtures.h"

#include <unistd.h>

namespace records::testing {

bool ReadOnlyDoesNotBind() {
    return geteuid() == 0;
}

std::string NoModeBits() {
    return {};
}

std::string NoPosixPaths() {
    return {};
}

} // namespace records::testing
