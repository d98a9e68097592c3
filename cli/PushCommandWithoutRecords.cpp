// The push command of a build that keeps no records (no store, so nothing to push).
#include "cli/PushCommand.h"

namespace cli {

int RunPushCommand(const std::vector<std::string>&, std::FILE*, std::FILE* err) {
    std::fprintf(err, "pelkan-tester-cli: push: this build keeps no records, so it has none to push\n");
    return 1;
}

} // namespace cli
