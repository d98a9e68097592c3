// The records server for a build without PostgreSQL's client library: a connection that never opens and says
// why, so a bench configured for a server keeps its runs waiting in its own store instead of losing them.
#include "records/Server.h"
#include "records/ServerAddress.h"

namespace records {

struct ServerConnection::Handle {};

int CurrentServerSchemaVersion() {
    return 0;
}

ServerConnection::ServerConnection(std::string_view conninfo, ServerOptions)
    : Why("cannot reach the records server " + MaskConnInfo(conninfo) +
          ": this build has no PostgreSQL client; the runs wait in the bench's store") {}

ServerConnection::~ServerConnection() = default;

bool ServerConnection::IsOpen() const {
    return false;
}

const std::string& ServerConnection::Problem() const {
    return Why;
}

ServerSchemaVersion ServerConnection::EnsureSchema() {
    return {0, Why};
}

RunPush ServerConnection::Push(const RunRecord&) {
    return {PushStatus::Failed, Why};
}

std::vector<RunPush> ServerConnection::PushAll(std::span<const RunRecord> runs) {
    return std::vector<RunPush>(runs.size(), RunPush{PushStatus::Failed, Why});
}

} // namespace records
