// The recorder on its own: which commands leave a record, what the record says, and how a write's result reads.
#include "ui/RunRecorder.h"

#include "ui/RecordsPane.h"

#include "records/Store.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace ui {
namespace {

using namespace std::chrono_literals;

// Keeps what it is given and answers as told.
class FakeSink final : public RecordSink {
  public:
    // Binds to the caller's vector, so the vector has to outlive the recorder that owns this sink.
    // The tests therefore declare `written` before the recorder.
    explicit FakeSink(std::vector<records::RunRecord>& written, records::WriteResult answer = {})
        : written_(written), answer_(std::move(answer)) {}
    records::WriteResult Write(const records::RunRecord& record) override {
        written_.push_back(record);
        return answer_;
    }

  private:
    // A reference, because the sink is handed over as a unique_ptr and the test still has to read
    // what was written.
    std::vector<records::RunRecord>& written_;
    records::WriteResult answer_;
};

// A clock that moves a second per reading, an hour ahead of UTC.
RunRecorder::Clock SteppingClock() {
    // The time sits behind a shared_ptr so that copies of the returned lambda go on from one
    // common time instead of each restarting at 09:00:00 UTC.
    auto next = std::make_shared<records::Timestamp>(
        records::Timestamp{std::chrono::sys_days{std::chrono::December / 18 / 2026} + 9h, 60min});
    return [next] {
        // Copied before the step, so the first reading is 09:00:00 UTC itself and the second
        // 09:00:01.
        const records::Timestamp now = *next;
        next->Utc += 1s;
        return now;
    };
}

// Fills in the same request, reply and duration for each verdict, so a test sets only what it is
// about. The non-empty request matters: it counts as a frame sent, and a test that wants an unsent
// check has to clear it. A run of 0 stands for a check outside Test All.
CheckRecord Verdict(std::string name, Outcome result, std::string detail = {}, int run = 0) {
    return {std::move(name), run, result, std::move(detail), {0x01, 0x02}, {0x40}, 12.6};
}

// Carries the fields in the text form that InterfaceFromVerdict takes apart. Its serial, written
// "00 7B" here, is expected back as "007B", which is what the unit serials below are compared
// with.
const CheckRecord InterfaceInfo = Verdict("Get Interface Info", Outcome::Pass,
                                          "Legacy Version: 12; CAN Version: 34; Destination Address: 0A; USB "
                                          "Version: 05; Serial Number: 00 7B");

TEST(RunRecorder, RecordsTheCommandWithItsChecksInOrder) {
    std::vector<records::RunRecord> written;
    RunRecorder recorder(std::make_unique<FakeSink>(written), SteppingClock());
    recorder.SetUnitSerial("PK-0001");
    recorder.SetOperator("ana");
    recorder.SetStation("bench-3");
    recorder.SetProgramVersion("6.8.0");
    // Unit, operator, station, version and link are set ahead of Begin, because the record is
    // expected to show them as they stood when the command began.
    recorder.SetLink({records::LinkKind::Rs232, 3, "/dev/ttyS2", 19200});

    std::vector<RecordWriteReport> heard;
    recorder.SetListener([&](const RecordWriteReport& report) { heard.push_back(report); });
    recorder.Begin("Test All");
    // Who and where as the command began: a unit scanned while it runs belongs to the next record.
    recorder.SetUnitSerial("PK-0002");
    recorder.Add(Verdict("GM", Outcome::Pass, "found", 1));
    CheckRecord retried = Verdict("Ford", Outcome::Fail, "no reply within 3.1 s", 1);
    // Set on the copy because Verdict() has no parameter for retries. The record should keep this
    // as a count on one check, not as extra checks.
    retried.Retries = 2;
    recorder.Add(retried);
    recorder.Add(Verdict("ISO", Outcome::Fail, "bad checksum", 2));
    recorder.NoteFrameExchanged();
    // An empty CommandEnd means neither stopped nor link lost, so the verdicts alone decide the
    // result.
    const auto report = recorder.End({});

    ASSERT_TRUE(report);
    ASSERT_EQ(written.size(), 1u);
    // A copy: the sink's list grows (and may move) when the next command writes.
    const records::RunRecord record = written[0];
    EXPECT_EQ(report->Record, record);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Record, record);
    EXPECT_EQ(record.RunId.size(), 36u);
    EXPECT_EQ(record.UnitSerial, "PK-0001");
    EXPECT_EQ(record.Operator, "ana");
    EXPECT_EQ(record.Station, "bench-3");
    EXPECT_EQ(record.ProgramVersion, "6.8.0");
    EXPECT_EQ(record.Command, "Test All");
    EXPECT_EQ(record.Link, (records::LinkInfo{records::LinkKind::Rs232, 3, "/dev/ttyS2", 19200}));
    EXPECT_EQ(records::FormatLocal(record.Start), "2026-12-18T10:00:00.000+01:00");
    // Pins the number of clock readings: one for the start, one for the end. Begin takes 09:00:00,
    // shown above as 10:00 local time, and End takes 09:00:01. A further reading in Add would move
    // the end to 09:00:02 and break this.
    EXPECT_EQ(records::FormatUtc(record.End.Utc), "2026-12-18T09:00:01.000Z");
    EXPECT_EQ(record.Result, records::Outcome::Fail);
    // Both Ford in run 1 and ISO in run 2 failed; the one added first is named.
    EXPECT_EQ(record.FirstFailingCheck, "Ford");
    // No interface information was read in this command or before it, so the record has no
    // identity to carry.
    EXPECT_FALSE(record.Interface);

    // Asserted rather than expected, since the lines below index into the list and must not run if
    // it is shorter.
    ASSERT_EQ(record.Checks.size(), 3u);
    const records::CheckRecord& ford = record.Checks[1];
    EXPECT_EQ(record.Checks[0].Name, "GM");
    EXPECT_EQ(record.Checks[0].Reason, "") << "a pass carries no reason";
    EXPECT_EQ(ford.Name, "Ford");
    EXPECT_EQ(ford.TestAllRun, 1);
    EXPECT_EQ(ford.Verdict, records::Outcome::Fail);
    EXPECT_EQ(ford.Reason, "no reply within 3.1 s");
    EXPECT_EQ(ford.Request, (std::vector<std::uint8_t>{0x01, 0x02}));
    EXPECT_EQ(ford.Reply, (std::vector<std::uint8_t>{0x40}));
    // The 12.6 given by Verdict() is rounded to the nearest millisecond; cutting it off would give
    // 12.
    EXPECT_EQ(ford.Duration, 13ms);
    EXPECT_EQ(ford.Retries, 2);
    EXPECT_EQ(record.Checks[2].TestAllRun, 2);

    // The next command starts empty and takes the unit entered meanwhile.
    recorder.Begin("GM");
    recorder.Add(Verdict("GM", Outcome::Pass));
    recorder.NoteFrameExchanged();
    recorder.End({});
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].UnitSerial, "PK-0002");
    ASSERT_EQ(written[1].Checks.size(), 1u);
    // Verdict() left the run at its default 0, which the record keeps as no run, while 1 and 2
    // above come through as numbers.
    EXPECT_FALSE(written[1].Checks[0].TestAllRun);
    EXPECT_NE(written[1].RunId, record.RunId);
}

TEST(RunRecorder, OutcomeFollowsHowTheCommandEnded) {
    struct Case {
        const char* name;
        std::vector<Outcome> verdicts;
        // The two flags are stopped and link lost, in that order. Either one outranks the
        // verdicts: a lone Fail gives Stopped with {true, false}, Error with {false, true}, and
        // Stopped again when both are set.
        CommandEnd how;
        records::Outcome expected;
    };
    const std::vector<Case> cases{
        {"all passed", {Outcome::Pass, Outcome::Pass}, {}, records::Outcome::Pass},
        {"no verdict (a custom message)", {}, {}, records::Outcome::Pass},
        {"one failed", {Outcome::Pass, Outcome::Fail}, {}, records::Outcome::Fail},
        {"stopped after a fail", {Outcome::Fail}, {true, false}, records::Outcome::Stopped},
        {"stopped, with its stopped verdict", {Outcome::Pass, Outcome::Stopped}, {true, false},
         records::Outcome::Stopped},
        {"link lost", {Outcome::Fail}, {false, true}, records::Outcome::Error},
        {"stop wins over link lost", {Outcome::Fail}, {true, true}, records::Outcome::Stopped},
    };
    for (const Case& c : cases) {
        std::vector<records::RunRecord> written;
        RunRecorder recorder(std::make_unique<FakeSink>(written), SteppingClock());
        recorder.Begin("Test All");
        for (const Outcome verdict : c.verdicts)
            recorder.Add(Verdict("CAN", verdict, "why"));
        // Needed for the case without verdicts: nothing there carries a request, so without this
        // call no record would be written and the size check below would fail.
        recorder.NoteFrameExchanged();
        recorder.End(c.how);
        ASSERT_EQ(written.size(), 1u) << c.name;
        EXPECT_EQ(written[0].Result, c.expected) << c.name;
        EXPECT_EQ(written[0].Checks.size(), c.verdicts.size()) << c.name;
    }
}

TEST(RunRecorder, KeepsNoRecordWithoutAFrameACommandOrAStore) {
    std::vector<records::RunRecord> written;
    RunRecorder recorder(std::make_unique<FakeSink>(written), SteppingClock());
    int heard = 0;
    recorder.SetListener([&](const RecordWriteReport&) { ++heard; });

    recorder.Begin("Auto Detect Protocol");
    CheckRecord unsent = Verdict("Auto Detect Protocol", Outcome::Fail, "port not open");
    // Verdict() puts in a request, and that alone would count as a frame exchanged. With request
    // and reply cleared, the check stands for one that failed before sending.
    unsent.Request.clear();
    unsent.Reply.clear();
    recorder.Add(unsent);
    // End closes the command even when it yields no record, which is why the next End finds no
    // command to finish.
    EXPECT_FALSE(recorder.End({})) << "nothing reached the interface";

    // A frame noted between commands is not enough for a record; a Begin has to come first.
    recorder.NoteFrameExchanged();
    EXPECT_FALSE(recorder.End({})) << "no command began";

    // A null sink switches recording off. The calls may still be made in their usual order, and
    // End then returns nothing.
    RunRecorder off(nullptr, SteppingClock());
    EXPECT_FALSE(off.Recording());
    off.Begin("GM");
    off.NoteFrameExchanged();
    EXPECT_FALSE(off.End({}));

    EXPECT_TRUE(written.empty());
    // The listener hears about written records only; commands dropped without one do not reach it.
    EXPECT_EQ(heard, 0);

    // The unrecorded command's verdicts do not leak into the next record, and a verdict that carries the
    // request it sent is a frame exchanged.
    recorder.Begin("GM");
    recorder.Add(Verdict("GM", Outcome::Pass));
    EXPECT_TRUE(recorder.End({}));
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].Checks.size(), 1u);
    EXPECT_EQ(written[0].Checks[0].Name, "GM");
}

TEST(RunRecorder, ReadsTheInterfaceIdentityFromItsInformation) {
    const auto identity = InterfaceFromVerdict(InterfaceInfo);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->LegacyVersion, "12");
    EXPECT_EQ(identity->CanVersion, "34");
    // The address is read as hexadecimal, so "0A" becomes the number 10, while the versions stay
    // text.
    EXPECT_EQ(identity->DestinationAddress, 0x0A);
    // The space between the byte pairs is dropped: "00 7B" becomes "007B".
    EXPECT_EQ(identity->UsbSerial, "007B");

    // Over RS232 there is no serial number, and an interface without CAN says so.
    const auto serialLink = InterfaceFromVerdict(Verdict(
        "Get Interface Info", Outcome::Pass,
        "Legacy Version: 12; No CAN Connected; Destination Address: 00"));
    ASSERT_TRUE(serialLink);
    // Missing parts leave empty strings and do not spoil the rest: the identity is still returned
    // with its version and address.
    EXPECT_EQ(serialLink->UsbSerial, "");
    EXPECT_EQ(serialLink->CanVersion, "");
    EXPECT_EQ(serialLink->DestinationAddress, 0);

    EXPECT_FALSE(InterfaceFromVerdict(Verdict("Get Interface Info", Outcome::Fail, "port not open")));
    // The check's name decides too: a passing check under another name yields no identity, even
    // when its text holds a serial number.
    EXPECT_FALSE(InterfaceFromVerdict(Verdict("GM", Outcome::Pass, "Serial Number: 00 7B")));
}

TEST(RunRecorder, SerialsDifferOnlyWhenBothAreKnownAndOther) {
    struct Case {
        const char* unit;
        const char* interface;
        bool differ;
    };
    // Letter case, spaces and hyphens do not count, so "00 7b" and "00-7B" both equal "007B". What
    // remains is compared whole: "PK-007B" differs although it ends in the same digits. An empty
    // serial on either side means unknown and is not reported as different.
    for (const Case& c : std::vector<Case>{{"007B", "007B", false},
                                           {"00 7b", "007B", false},
                                           {"00-7B", "007B", false},
                                           {"007C", "007B", true},
                                           {"PK-007B", "007B", true},
                                           {"", "007B", false},
                                           {"007B", "", false}})
        EXPECT_EQ(SerialsDiffer(c.unit, c.interface), c.differ) << c.unit << " / " << c.interface;
}

TEST(RunRecorder, CarriesTheIdentityForItsUnitAndFlagsASwappedLabel) {
    std::vector<records::RunRecord> written;
    RunRecorder recorder(std::make_unique<FakeSink>(written), SteppingClock());
    // Runs one command from Begin to End and returns its record by value, because later writes may
    // move the vector's elements. It relies on End having written a record; the noted frame sees
    // to that.
    const auto runOnce = [&](const char* command, const std::vector<CheckRecord>& verdicts) {
        recorder.Begin(command);
        for (const CheckRecord& verdict : verdicts)
            recorder.Add(verdict);
        recorder.NoteFrameExchanged();
        recorder.End({});
        return written.back();
    };

    recorder.SetUnitSerial("007C");
    const auto info = runOnce("Get Interface Info", {InterfaceInfo});
    ASSERT_TRUE(info.Interface);
    EXPECT_EQ(info.Interface->UsbSerial, "007B");
    EXPECT_TRUE(info.SerialMismatch);
    // The recorder keeps the flag after the command has ended, so it can be asked for between
    // commands and not just read from a record.
    EXPECT_TRUE(recorder.SerialMismatch());

    // Later commands on the same unit keep the identity read for it.
    const auto gm = runOnce("GM", {Verdict("GM", Outcome::Pass)});
    ASSERT_TRUE(gm.Interface);
    EXPECT_TRUE(gm.SerialMismatch);

    // The next unit is another interface: what was read before is not its identity.
    recorder.SetUnitSerial("007B");
    // Entering a new serial drops the identity even though "007B" happens to equal the serial read
    // last. It has to be read again for this unit, as the final step does.
    EXPECT_FALSE(recorder.Interface());
    EXPECT_FALSE(recorder.SerialMismatch());
    const auto next = runOnce("GM", {Verdict("GM", Outcome::Pass)});
    EXPECT_FALSE(next.Interface);
    EXPECT_FALSE(next.SerialMismatch);

    const auto matching = runOnce("Get Interface Info", {InterfaceInfo});
    ASSERT_TRUE(matching.Interface);
    EXPECT_FALSE(matching.SerialMismatch);
}

TEST(RunRecorder, StationDefaultsToTheHostName) {
    // Recording is off here; the station name does not depend on having a store.
    RunRecorder recorder(nullptr);
    const std::string host = recorder.Station();
    EXPECT_FALSE(host.empty());
    recorder.SetStation("bench-3");
    EXPECT_EQ(recorder.Station(), "bench-3");
    // An empty name does not blank the station but brings the host name back.
    recorder.SetStation("");
    EXPECT_EQ(recorder.Station(), host);
}

TEST(RunRecorder, StoredTextInAMessageIsEscapedAndKeptWhole) {
    struct Case {
        // A std::string, not a char pointer, so that the case with an embedded NUL keeps its full
        // five characters.
        std::string given;
        std::string shown;
    };
    // Control bytes turn into \xNN, and a backslash is doubled so that typed text cannot be
    // mistaken for such an escape. Valid UTF-8 passes unchanged. Bytes that do not form it are
    // escaped one by one: a lone C3, FF, and the pair C0 AF, which is an overlong form.
    for (const Case& c : std::vector<Case>{
             {"PK-0001", "PK-0001"},
             {"'; DROP TABLE runs; --", "'; DROP TABLE runs; --"},
             {"a\nb\tc\x1b[2J", "a\\x0Ab\\x09c\\x1B[2J"},
             {"back\\slash", "back\\\\slash"},
             {"caf\xC3\xA9 \xE2\x80\x94", "caf\xC3\xA9 \xE2\x80\x94"},
             {"bad \xC3 \xFF \xC0\xAF", "bad \\xC3 \\xFF \\xC0\\xAF"},
             {std::string("nul\0x", 5), "nul\\x00x"},
             {"\x7F", "\\x7F"}})
        EXPECT_EQ(EscapedForDisplay(c.given, std::nullopt), c.shown) << c.shown;
    // 10,240 characters, to show that std::nullopt as the limit leaves long text uncut.
    const std::string long10k(10 * 1024, 'X');
    EXPECT_EQ(EscapedForDisplay(long10k, std::nullopt), long10k) << "no limit: nothing summed up";
}

TEST(RunRecorder, WriteReportsReadAsOneLine) {
    RecordWriteReport report;
    report.Record.Command = "Test All";
    report.Record.UnitSerial = "PK\n1";
    report.Record.Result = records::Outcome::Fail;
    // Status has not been set yet, so this also pins that a fresh report reads as saved. The line
    // break in the serial comes out as \x0A, which keeps the message on one line.
    EXPECT_EQ(report.Message(), "Record saved: Test All, unit PK\\x0A1 (fail)");
    report.Status = records::WriteStatus::Pending;
    report.Reason = "attempt to write a readonly database";
    EXPECT_EQ(report.Message(), "Record not saved to the store (attempt to write a readonly database): Test All, "
                                "unit PK\\x0A1 (fail) kept in the pending file for the next start");
    report.Status = records::WriteStatus::Lost;
    // An empty serial reads as "no unit" instead of leaving a gap. The reason set for the pending
    // case is still in place and appears in this message as well.
    report.Record.UnitSerial.clear();
    EXPECT_EQ(report.Message(), "Record LOST (attempt to write a readonly database): Test All, no unit (fail)");
}

TEST(RunRecorder, StoreSinkWritesTheStoreAndPendsWhatItCannot) {
    testsupport::ScratchDir scratch;
    // A store in a folder not made yet: the sink makes it.
    const auto path = scratch.Path() / "pelkan-tester" / "records.sqlite3";
    {
        // Lives in its own block so that the recorder and its sink are gone before the store is
        // opened again below.
        RunRecorder recorder(OpenStoreSink(path), SteppingClock());
        recorder.SetUnitSerial("PK-0001");
        recorder.Begin("GM");
        recorder.Add(Verdict("GM", Outcome::Pass));
        recorder.NoteFrameExchanged();
        const auto report = recorder.End({});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->Status, records::WriteStatus::Stored) << report->Reason;
    }
    // Opened separately from the sink, so the record is read back from the file and not from
    // anything the recorder still holds.
    records::Store store(path);
    const auto history = store.History({});
    ASSERT_EQ(history.Runs.size(), 1u);
    EXPECT_EQ(history.Runs[0].UnitSerial, "PK-0001");

    // A folder where the file should be: no store to open, the record waits in the pending file.
    const auto blocked = scratch.Path() / "blocked.sqlite3";
    std::filesystem::create_directory(blocked);
    // A store that cannot be opened still gives a working sink: recording stays on, and the
    // trouble shows in the report's status and reason.
    RunRecorder recorder(OpenStoreSink(blocked), SteppingClock());
    recorder.Begin("GM");
    recorder.NoteFrameExchanged();
    const auto report = recorder.End({});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Status, records::WriteStatus::Pending);
    EXPECT_NE(report->Reason, "");
    // The pending file lies beside the store and is named after it, with ".pending.jsonl" added to
    // the full file name.
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "blocked.sqlite3.pending.jsonl"));
}

} // namespace
} // namespace ui
