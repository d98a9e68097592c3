// How one check run went, for whoever keeps a record of verdicts (the host's reports). Plain data, built on
// the core's thread when a check, a Test All repetition, an auto-detection or an information request ends.
// Below the checks and the dialogs, which both hand it on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

enum class Outcome { Pass, Fail, Stopped };

struct CheckRecord {
    std::string Name;     //!< "GM", "Ford", "ISO", "CAN", "Test All", "Auto Detect Protocol", ...
    std::int32_t Run = 0; //!< Test All repetition it belongs to, from 1; 0 outside Test All
    Outcome Result = Outcome::Fail;
    std::string Detail; //!< what was found, or why it failed
    std::vector<std::uint8_t>
        Request; //!< frame bytes of the deciding request as written (empty: none went out)
    std::vector<std::uint8_t> Reply; //!< frame bytes of its reply as read (empty: nothing came)
    double DurationMs = 0;
    std::int32_t Retries = 0; //!< times the request went out again because the interface answered busy
};

// Outcomes worth a failed exit: a stop by the operator is not one.
inline bool Failed(const CheckRecord& record) {
    return record.Result == Outcome::Fail;
}

} // namespace app
