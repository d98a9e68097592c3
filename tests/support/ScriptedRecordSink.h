// A record sink for tests: keeps every record it is given and answers as the test says. Written on the
// thread that ends commands and read by the test's: the mutex guards both.
#pragma once

#include "ui/RunRecorder.h"

#include <mutex>
#include <vector>

namespace testing_support {

class ScriptedRecordSink final : public ui::RecordSink {
  public:
    records::WriteResult Write(const records::RunRecord& record) override {
        std::lock_guard lock(mutex);
        written.push_back(record);
        return answer;
    }
    std::mutex mutex;
    std::vector<records::RunRecord> written;
    records::WriteResult answer;
};

} // namespace testing_support
