// What the checks need of whoever runs them, the main dialog: where a check's label and Test All's progress
// show, the repetitions typed, the counters one slot per row of proto::ProtocolCheckTable, and who hears each
// verdict. The frames, the log and the stop flag are the application's, reached through App().
// Defined here so that the checks include nothing above them; the dialog implements it.
#pragma once

#include "app/CheckRecord.h"
#include "proto/CheckBytes.h"

#include <string>

class CPelkanTesterApp;

namespace checks {

class CheckContext {
  public:
    // The exchange, the log and the stop flag.
    virtual CPelkanTesterApp& App() = 0;
    // `label`: the control a row of the table names.
    virtual void SetLabel(int label, std::string text) = 0;
    virtual void SetProgress(std::string text) = 0;
    virtual std::string RepetitionsTyped() = 0;
    virtual proto::CheckCounters& Counters() = 0;
    // Every run's verdict as it ends.
    virtual void Report(const app::CheckRecord& record) = 0;

  protected:
    ~CheckContext() = default;
};

} // namespace checks
