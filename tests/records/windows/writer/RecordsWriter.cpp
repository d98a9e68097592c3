// Not a test: writes records of eight checks into the store named by its argument until it is killed, for the
// test of a writer killed mid-transaction (../WriterKillTest.cpp). Exits 3 when a write fails.
#include "RecordsFixtures.h"

#include "records/Store.h"
#include "records/Utf8Path.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    records::Store store(records::PathFromUtf8(argv[1]));
    auto record = records::testing::SampleRecord();
    record.Checks.resize(8, record.Checks[1]);
    for (;;) {
        record.RunId = records::NewRunId();
        if (store.Write(record).Status != records::WriteStatus::Stored) {
            return 3;
        }
    }
}
