// POSIX passes the words as the user's terminal typed them: UTF-8 on every system the host supports.
#include "cli/CommandLine.h"

namespace cli {

char** Utf8Arguments(int /*argc*/, char** argv) {
    return argv;
}

} // namespace cli
