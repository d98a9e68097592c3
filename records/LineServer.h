// The line's records server as the rest of the tester sees it, whatever the build: the worker that pushes a
// bench's runs there, whether the server can be reached, and the line's runs read back. records/server/
// defines these over PostgreSQL's client library; a build without that library links records/unshared/,
// which answers that it has no server.
#pragma once

#include "records/Queries.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace records {

class Store;

struct PushReport {
    bool Reached = false;   //!< the server was reached and its tables are current
    long long Pushed = 0;   //!< runs the server took in this push
    long long Present = 0;  //!< runs the server had already (an earlier push whose answer was lost)
    long long Waiting = -1; //!< runs still waiting afterwards; -1 when the store cannot say
    std::string Problem;    //!< why runs are still waiting, the password masked; empty when none are
};

// Whether this build can reach a records server at all.
bool LineServerBuilt();

// The TLS library the client library would encrypt the connection with ("OpenSSL"), as that library answers
// at run time; empty when it has none and so connects without TLS (or when there is no server at all).
std::string LineServerTls();

// Pushes a bench's runs in a thread of its own, so no check ever waits for the server.
class RunSharing {
  public:
    // Called on the worker's thread after each push.
    using Listener = std::function<void(const PushReport&)>;
    virtual ~RunSharing() = default;
    // Asks for a push soon; returns at once, whatever the server is doing.
    virtual void Kick() = 0;
    // The last push's report; Waiting is -1 before the first push ends.
    virtual PushReport Last() const = 0;
    // Waits up to `wait` until no push is asked for or under way; true when none is.
    virtual bool WaitIdle(std::chrono::milliseconds wait) = 0;
};

// A worker pushing the runs of the store at `storePath` to `conninfo`; null (with `problem`) when this build
// has no server.
std::unique_ptr<RunSharing> StartRunSharing(std::filesystem::path storePath, std::string conninfo,
                                            RunSharing::Listener listener, std::string& problem);

// Pushes every waiting run of `store` to `conninfo` on the caller's thread (the push command); a build without
// a server leaves them waiting and says why.
PushReport PushWaitingRuns(Store& store, std::string_view conninfo);

struct ServerReach {
    bool Reached = false; //!< connected and answered; makes no tables
    std::string Problem;  //!< why not, the password masked
};
// Connects once to `conninfo`, waiting at most `connectTimeout`.
ServerReach ReachLineServer(std::string_view conninfo, std::chrono::seconds connectTimeout);

// A reader of the line's server at `conninfo`; null (with `problem`, the password masked) when it cannot be
// reached or this build has no server.
std::unique_ptr<RunReader> OpenLineServer(std::string_view conninfo, std::string& problem);

} // namespace records
