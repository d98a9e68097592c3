/*
 * Sends the runs waiting in a local store to a records server in one go and turns the outcome into
 * an exit status. The words are read first, then the store is chosen, then the server, and only
 * when all three hold is the store opened and handed to records::PushWaitingRuns. Results go to
 * `out`, refusals and reasons to `err`.
 */
#include "cli/PushCommand.h"

#include "records/LineServer.h"
#include "records/ServerAddress.h"
#include "records/Store.h"
#include "records/StoreLocation.h"

#include <optional>

namespace cli {

int RunPushCommand(const std::vector<std::string>& words, std::FILE* out, std::FILE* err,
                   const std::string& remembered) {
    // Tested before the words are read, so a build without the client library answers 1 even for
    // words that would otherwise give 2.
    if (!records::LineServerBuilt()) {
        std::fprintf(
            err, "pelkan-tester-cli: push: this build cannot reach a records server (it has no PostgreSQL client "
                 "library); its runs stay in the bench's store\n");
        return 1;
    }
    std::string storeOption;
    std::optional<std::string> server;
    for (const auto& word : words) {
        if (word == "push") {
            continue;
        }
        if (word.starts_with("--records=")) {
            storeOption = word.substr(10);
        } else if (word.starts_with("--records-server=")) {
            server = word.substr(17);
        } else {
            // The word may hold a mistyped connection string with its password: only its name is shown.
            std::fprintf(err,
                         "pelkan-tester-cli: push takes only --records=PATH and --records-server=CONNINFO, "
                         "not '%s'\n",
                         word.substr(0, word.find('=')).c_str());
            return 2;
        }
    }
    const auto choice = records::ChooseStorePath(storeOption, records::SystemStoreEnvironment());
    if (!choice.Path) {
        std::fprintf(err, "pelkan-tester-cli: push: no store to push from%s%s\n",
                     choice.Problem.empty() ? "" : ": ", choice.Problem.c_str());
        return 1;
    }
    // Only a missing option falls back to the remembered server. An explicit empty
    // --records-server= leaves `server` set but empty, so the next test ends the command instead
    // of pushing elsewhere.
    if (!server && !remembered.empty()) {
        server = remembered;
    }
    if (!server || server->empty()) {
        std::fprintf(
            err, "pelkan-tester-cli: push: no records server is configured (--records-server=CONNINFO)\n");
        return 1;
    }
    if (!std::filesystem::exists(*choice.Path)) {
        // Opening would make an empty store; there is nothing to push from one.
        std::fprintf(out, "nothing waits: %s holds no runs yet\n", choice.Path->string().c_str());
        return 0;
    }
    records::Store store(*choice.Path);
    if (!store.IsOpen()) {
        std::fprintf(err, "pelkan-tester-cli: push: cannot open the store %s: %s\n",
                     choice.Path->string().c_str(), store.OpenProblem().c_str());
        return 1;
    }
    // The connection string may carry a password: the masked form is for printing, the full one
    // goes only to the push.
    const auto shown = records::MaskConnInfo(*server);
    const auto report = records::PushWaitingRuns(store, *server);
    std::fprintf(out, "pushed %lld runs to %s", report.Pushed, shown.c_str());
    if (report.Present > 0) {
        std::fprintf(out, " (%lld were there already)", report.Present);
    }
    std::fprintf(out, "; %lld waiting\n", report.Waiting);
    std::fflush(out);
    // A reported problem gives 1 even with nothing waiting; a nonzero count without a reason gets
    // a stock one.
    if (report.Waiting != 0 || !report.Problem.empty()) {
        std::fprintf(err, "pelkan-tester-cli: push: %s\n",
                     report.Problem.empty() ? "runs are still waiting" : report.Problem.c_str());
        return 1;
    }
    return 0;
}

} // namespace cli
