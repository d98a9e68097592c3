// The line's records server in a build without PostgreSQL's client library (a Linux build without
// libpq-dev): the runs stay in the bench's store.
#include "records/LineServer.h"

namespace records {

namespace {

constexpr const char* NoServer =
    "this build cannot reach a records server (it has no PostgreSQL client library); the runs stay in the "
    "bench's store";

} // namespace

bool LineServerBuilt() {
    return false;
}

std::string LineServerTls() {
    return {};
}

std::unique_ptr<RunSharing> StartRunSharing(std::filesystem::path, std::string, RunSharing::Listener,
                                            std::string& problem) {
    problem = NoServer;
    return nullptr;
}

PushReport PushWaitingRuns(Store&, std::string_view) {
    PushReport report;
    report.Problem = NoServer;
    return report;
}

ServerReach ReachLineServer(std::string_view, std::chrono::seconds) {
    return {false, NoServer};
}

std::unique_ptr<RunReader> OpenLineServer(std::string_view, std::string& problem) {
    problem = NoServer;
    return nullptr;
}

} // namespace records
