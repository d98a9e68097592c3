// The Records pane's source in a window: the identity the pane sets, and a store of the face's own thread for
// the history and the counters (a records::Store belongs to one thread; the recorder writes through its own).
// The store is opened at the first question, so the window's start-up does not wait for it.
#pragma once

#include "ui/RecordsPane.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

class StoreRecordsSource final : public RecordsSource {
  public:
    // Where the identity goes besides this source (the recorder); unset parts are kept here only.
    struct Identity {
        std::function<void(const std::string&)> setUnitSerial;
        std::function<void(const std::string&)> setOperator;
        std::function<void(const std::string&)> setStation;
    };

    // storePath: none when there is no store (problem says why); hostName: the station when none is typed.
    StoreRecordsSource(std::optional<std::filesystem::path> storePath, std::string problem,
                       std::string hostName, Identity identity = {});
    ~StoreRecordsSource() override;

    void SetUnitSerial(std::string serial) override;
    void SetOperator(std::string name) override;
    void SetStation(std::string name) override;
    std::string Station() const override;
    records::HistoryResult History(const records::HistoryQuery& query) override;
    records::YieldReport Yield(const records::YieldQuery& query) override;

    const std::string& UnitSerial() const { return unit_; }
    const std::string& Operator() const { return operator_; }

  private:
    records::Store* Open();

    std::optional<std::filesystem::path> path_;
    std::string problem_;
    std::string hostName_;
    Identity identity_;
    std::unique_ptr<records::Store> store_;
    std::string unit_;
    std::string operator_;
    std::string station_;
};

// The store the window reads: --records' default place, from the environment the program runs in.
std::unique_ptr<StoreRecordsSource>
DefaultStoreRecordsSource(const std::function<std::optional<std::string>(const std::string&)>& getEnv,
                          std::string hostName, StoreRecordsSource::Identity identity = {});

} // namespace ui
