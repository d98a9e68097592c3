/*
 * Answers history and yield questions from a store opened at the first of them, and hands on the
 * unit, operator and station as they are set. Both questions go through Open, which returns null
 * when there is no store; the text in problem_ then goes into the result in place of data. Each
 * setter keeps its own copy first and then calls its Identity callback, if one was given.
 */
#include "ui/RecordsStoreSource.h"

#include "records/StoreLocation.h"
#include "ui/RunRecorder.h"

namespace ui {

StoreRecordsSource::StoreRecordsSource(std::optional<std::filesystem::path> storePath, std::string problem,
                                       std::string hostName, Identity identity)
    : path_(std::move(storePath)), problem_(std::move(problem)), hostName_(std::move(hostName)),
      identity_(std::move(identity)) {}

StoreRecordsSource::~StoreRecordsSource() = default;

void StoreRecordsSource::SetUnitSerial(std::string serial) {
    unit_ = std::move(serial);
    // The callback gets the member, since the parameter has already been moved from.
    if (identity_.setUnitSerial)
        identity_.setUnitSerial(unit_);
}

void StoreRecordsSource::SetOperator(std::string name) {
    operator_ = std::move(name);
    if (identity_.setOperator)
        identity_.setOperator(operator_);
}

void StoreRecordsSource::SetStation(std::string name) {
    station_ = std::move(name);
    if (identity_.setStation)
        identity_.setStation(station_);
}

std::string StoreRecordsSource::Station() const {
    // Only this answer falls back to the host name; the setStation callback receives an empty name
    // as it was typed.
    return station_.empty() ? hostName_ : station_;
}

records::Store* StoreRecordsSource::Open() {
    if (!store_ && path_) {
        // A missing folder is the first start on this machine; the store makes its file itself.
        if (std::string why = records::MakeStoreFolder(*path_); !why.empty()) {
            problem_ = why;
            // Dropping the path makes the failure final: later calls skip the attempt, return null
            // and report the same problem_.
            path_.reset();
            return nullptr;
        }
        store_ = std::make_unique<records::Store>(*path_);
    }
    return store_.get();
}

records::HistoryResult StoreRecordsSource::History(const records::HistoryQuery& query) {
    if (records::Store* store = Open())
        return store->History(query);
    return {{}, problem_};
}

records::YieldReport StoreRecordsSource::Yield(const records::YieldQuery& query) {
    if (records::Store* store = Open())
        return store->Yield(query);
    records::YieldReport report;
    report.Problem = problem_;
    return report;
}

std::unique_ptr<StoreRecordsSource>
DefaultStoreRecordsSource(const std::function<std::optional<std::string>(const std::string&)>& getEnv,
                          std::string hostName, StoreRecordsSource::Identity identity) {
    // The same store the window's recorder writes.
    records::StoreChoice choice = ChooseWindowStore(getEnv);
    return std::make_unique<StoreRecordsSource>(std::move(choice.Path), std::move(choice.Problem),
                                                std::move(hostName), std::move(identity));
}

} // namespace ui
