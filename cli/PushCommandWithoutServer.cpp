// The push command of a build without PostgreSQL's client library (the Windows build, for now).
#include "cli/PushCommand.h"

namespace cli {

int RunPushCommand(const std::vector<std::string>&, std::FILE*, std::FILE* err, const std::string&) {
    std::fprintf(
        err, "pelkan-tester-cli: push: this build cannot reach a records server (it has no PostgreSQL client "
             "library); its runs stay in the bench's store\n");
    return 1;
}

} // namespace cli
