// The Records pane's model on a real store in a scratch folder and a virtual clock: the scanner flow, the
// verdict that stays, the history and its filter, the counters, the details of a run and hostile text.
#include "ui/RecordsPane.h"
#include "records/Store.h"
#include "support/ScratchDir.h"
#include "ui/RecordsServerSetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Time = std::chrono::sys_time<std::chrono::milliseconds>;

// 2026-12-18 09:00 UTC; the station is one hour ahead of UTC.
constexpr Time Morning{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 9h};
// Added to UTC for display and for the calendar day, so Morning, 09:00 UTC, appears as 10:00:00 in
// the history.
constexpr std::chrono::minutes Offset{60};

// The recorder's identity as the pane sets it, and a real store for the answers.
class StoreSource final : public ui::RecordsSource {
  public:
    explicit StoreSource(std::filesystem::path path) : store(std::move(path)) {}
    // Each serial is kept, not just the last, so a test can count how often the pane passed one
    // on.
    void SetUnitSerial(std::string serial) override { units.push_back(std::move(serial)); }
    void SetOperator(std::string name) override { operators.push_back(std::move(name)); }
    // An empty name falls back to the host name, here a fixed one. The pane learns the result
    // through Station().
    void SetStation(std::string name) override { station = name.empty() ? "bench-host" : std::move(name); }
    std::string Station() const override { return station; }
    records::HistoryResult History(const records::HistoryQuery& query) override {
        return store.History(query);
    }
    records::YieldReport Yield(const records::YieldQuery& query) override { return store.Yield(query); }

    // Open to the tests, which write runs straight into it and let the pane find them through
    // History and Yield.
    records::Store store;
    std::vector<std::string> units;
    std::vector<std::string> operators;
    std::string station = "bench-host";
};

// Builds a run of three seconds with a single check that shares the run's result. A name in
// firstFail becomes the check's name and gives it a reason; without one the check is GM and has no
// reason.
records::RunRecord MakeRun(const std::string& serial, records::Outcome result, Time start,
                           const std::string& firstFail = "") {
    // The number grows over all tests in the process, so no two runs share an id. The id is 24
    // fixed characters and 12 digits, 36 in all, which fits the buffer with its closing zero.
    static int number = 0;
    records::RunRecord run;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++number);
    run.RunId = id;
    run.UnitSerial = serial;
    run.Station = "bench-2";
    run.Operator = "alice";
    run.ProgramVersion = "6.8";
    run.Command = "Test All";
    run.Start = {start, Offset};
    run.End = {start + 3s, Offset};
    run.Result = result;
    run.FirstFailingCheck = firstFail;
    records::CheckRecord check;
    check.Name = firstFail.empty() ? "GM" : firstFail;
    check.TestAllRun = 1;
    check.Verdict = result;
    check.Reason = firstFail.empty() ? "" : "no reply within 3.1 s";
    check.Request = {0x01, 0x20, 0xFF};
    check.Reply = {0x40, 0x80};
    // The details view shows this and the next value as "12 ms, 1 retry".
    check.Duration = 12ms;
    check.Retries = 1;
    run.Checks.push_back(check);
    return run;
}

// Two times are kept apart here. The virtual clock measures the gap between scans and moves with
// Advance, while now is the calendar time that decides what counts as today and stays at Morning.
// The pane is declared last because its callbacks reach into the members above it.
class RecordsPaneTest : public testing::Test {
  protected:
    RecordsPaneTest()
        : source(scratch / "records.sqlite3"),
          pane(source, {&clock,
                        [this] {
                            return records::Timestamp{now, Offset};
                        },
                        [this](const std::string& name) -> std::optional<std::string> {
                            if (name == "XDG_CONFIG_HOME")
                                return (scratch / "config").string();
                            return std::nullopt;
                        },
                        [this] { ++testAllStarts; },
                        [this](const std::string& conninfo) { servers.push_back(conninfo); }}) {
        // The listener is set before the pane starts, so events from the start are collected as
        // well. The pane begins hidden, and a hidden pane does not query the store, hence the
        // toggle.
        pane.SetListener([this](const ui::RecordsPaneEvent& event) { events.push_back(event); });
        pane.OnInitDialog();
        pane.ToggleShown();
    }

    // A scanner acts like a keyboard: it types the label into the unit field and presses Enter.
    void Scan(const std::string& typed) {
        pane.Texts.TypeText(ui::IdRecordsUnit, typed);
        pane.UnitEntered();
    }
    // What a command for the unit on screen leaves: the record in the store and the recorder's report.
    void Written(const records::RunRecord& run) {
        // The run must be in the store before the pane is told of it, since the pane then reads
        // its history and counters from there.
        const records::WriteResult result = source.store.Write(run);
        // A failed assertion leaves only this helper, not the calling test, so the pane is simply
        // not told of a run that was not stored.
        ASSERT_EQ(result.Status, records::WriteStatus::Stored) << result.Reason;
        pane.RecordWritten(run, result.Status, "Record saved");
    }
    std::string Text(int id) const { return pane.Texts.GetWindowText(id); }
    // The environment the pane finds its settings folder in.
    const platform::EnvironmentLookup env = [this](const std::string& name) -> std::optional<std::string> {
        // Sends the settings to the scratch folder, so a test neither reads nor changes those of
        // the person running it. Other variables count as unset.
        if (name == "XDG_CONFIG_HOME")
            return (scratch / "config").string();
        return std::nullopt;
    };
    // Searches from the newest event back and gives null when there is none of that kind. The
    // pointer leads into the events list and is invalid once another event arrives or the list is
    // cleared, so tests ask again after each step.
    const ui::RecordsPaneEvent* LastOf(ui::RecordsPaneEvent::Kind kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }

    testsupport::ScratchDir scratch;
    StoreSource source;
    platform::VirtualClock clock;
    Time now = Morning;
    int testAllStarts = 0;
    std::vector<std::string> servers; //!< what the pane told the recorder to push to, in order
    std::vector<ui::RecordsPaneEvent> events;
    ui::RecordsPane pane;
};

TEST_F(RecordsPaneTest, EnterTakesTheTrimmedSerialAndSetsTheRecordersUnit) {
    Scan("   ");
    EXPECT_TRUE(source.units.empty()) << "an empty Enter is no unit";
    // The carriage return a scanner may send is trimmed along with the blanks.
    Scan("  PK-0001\r");
    EXPECT_EQ(source.units, std::vector<std::string>{"PK-0001"});
    EXPECT_EQ(pane.Unit(), "PK-0001");
    EXPECT_EQ(Text(ui::IdRecordsVerdict), "PK-0001: not tested yet");
    EXPECT_EQ(Text(ui::IdRecordsStation), "bench-host") << "the station starts as the host name";
}

// A scanner repeats a label it read twice; a second unit with the same serial comes later than that.
TEST_F(RecordsPaneTest, TheSameSerialWithinTwoSecondsIsTakenOnce) {
    // Each case scans PK-0001, waits, and scans again; taken says whether the second scan counts.
    // The limit itself belongs to the new scan: at 1999 ms the repeat is dropped, at 2000 ms it is
    // accepted. A different serial is accepted at once.
    struct Case {
        const char* second;
        std::chrono::milliseconds after;
        bool taken;
    } cases[] = {
        {"PK-0001", 0ms, false},
        {"PK-0001", 1999ms, false},
        {"PK-0001", 2000ms, true},
        {"PK-0001", 5000ms, true},
        {"PK-0002", 10ms, true},
        {" PK-0001 ", 500ms, false}, // the same serial with a scanner's blanks around it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.second) + " after " + std::to_string(c.after.count()) + " ms");
        source.units.clear();
        clock.Advance(1h); // far from every earlier scan
        // Switched on so that a dropped repeat can also be seen to start nothing.
        pane.SetStartOnScan(true);
        Scan("PK-0001");
        // Read after the first scan, which starts a Test All of its own, so the difference below
        // belongs to the second scan alone.
        const int startsBefore = testAllStarts;
        clock.Advance(c.after);
        Scan(c.second);
        // The list was emptied at the top of the loop, so the first scan accounts for one entry
        // and an accepted second one makes two.
        EXPECT_EQ(source.units.size(), c.taken ? 2u : 1u);
        EXPECT_EQ(testAllStarts - startsBefore, c.taken ? 1 : 0) << "a duplicate starts no second Test All";
        // The next case starts from another unit, so its first scan of PK-0001 is a new unit.
        Scan("SEPARATOR");
    }
}

TEST_F(RecordsPaneTest, StartOnScanStartsTestAllOnlyWhenTicked) {
    Scan("PK-0001");
    EXPECT_EQ(testAllStarts, 0);
    pane.SetStartOnScan(true);
    ASSERT_NE(LastOf(ui::RecordsPaneEvent::Kind::StartCheck), nullptr);
    // The event's flag carries the new state of the tick box.
    EXPECT_TRUE(LastOf(ui::RecordsPaneEvent::Kind::StartCheck)->flag);
    Scan("PK-0002");
    EXPECT_EQ(testAllStarts, 1);
    pane.Texts.TypeText(ui::IdRecordsUnit, "");
    pane.UnitEntered();
    EXPECT_EQ(testAllStarts, 1) << "Enter in an empty field starts nothing";
    pane.SetStartOnScan(false);
    // The clock has not moved in this test; the scans all count because the serials differ, and
    // nothing starts here only because the box is no longer ticked.
    Scan("PK-0003");
    EXPECT_EQ(testAllStarts, 1);
}

TEST_F(RecordsPaneTest, TheVerdictStaysUntilTheNextUnitIsEntered) {
    Scan("PK-0001");
    Written(MakeRun("PK-0001", records::Outcome::Fail, Morning, "CAN"));
    EXPECT_EQ(Text(ui::IdRecordsVerdict), "PK-0001: FAIL (Test All), first fail: CAN");
    // A record of another unit (entered while a command ran) is not this unit's verdict.
    Written(MakeRun("OTHER", records::Outcome::Pass, Morning + 1min));
    EXPECT_EQ(Text(ui::IdRecordsVerdict), "PK-0001: FAIL (Test All), first fail: CAN");
    // Half a second is within the two-second limit, so the scan is a repeat and must not reset the
    // verdict to "not tested yet".
    clock.Advance(500ms);
    Scan("PK-0001"); // the scanner's repeat: still the same unit
    EXPECT_EQ(Text(ui::IdRecordsVerdict), "PK-0001: FAIL (Test All), first fail: CAN");
    Scan("PK-0002");
    EXPECT_EQ(Text(ui::IdRecordsVerdict), "PK-0002: not tested yet");
}

TEST_F(RecordsPaneTest, ASerialMismatchIsShownUntilTheNextUnit) {
    Scan("PK-0001");
    records::RunRecord run = MakeRun("PK-0001", records::Outcome::Pass, Morning);
    run.Command = "Get Interface Info";
    // The serial the interface reports goes into the message beside the one on the label, and the
    // flag below marks the two as different.
    run.Interface = records::InterfaceIdentity{"PK-0009", "6.1", "2.0", 0xFF};
    run.SerialMismatch = true;
    Written(run);
    EXPECT_EQ(Text(ui::IdRecordsMismatch),
              "Serial mismatch: the interface reports PK-0009, the label says PK-0001");
    Scan("PK-0002");
    EXPECT_EQ(Text(ui::IdRecordsMismatch), "");
}

TEST_F(RecordsPaneTest, AWriteThatFailedIsShownAsNotStored) {
    Scan("PK-0001");
    const records::RunRecord run = MakeRun("PK-0001", records::Outcome::Pass, Morning);
    // The pane is told directly and the store is left alone, as if the write had failed. That is
    // also why the same run, with the same id, can be stored a few lines further down.
    pane.RecordWritten(
        run, records::WriteStatus::Pending,
        "Record not saved to the store (disk I/O error): kept in records.sqlite3.pending.jsonl");
    EXPECT_EQ(
        Text(ui::IdRecordsStoreStatus),
        "NOT STORED: Record not saved to the store (disk I/O error): kept in records.sqlite3.pending.jsonl");
    EXPECT_EQ(Text(ui::IdRecordsVerdict), "PK-0001: PASS (Test All)") << "the verdict is shown all the same";
    // A later success replaces the warning, so NOT STORED does not stay on screen after it has
    // stopped being true.
    Written(run);
    EXPECT_EQ(Text(ui::IdRecordsStoreStatus), "Record saved");
}

TEST_F(RecordsPaneTest, HistoryIsNewestFirstAndFiltersByUnit) {
    EXPECT_EQ(pane.HistoryLines(), std::vector<std::string>{"No runs recorded yet."});
    Written(MakeRun("PK-0001", records::Outcome::Fail, Morning, "CAN"));
    Written(MakeRun("PK-0002", records::Outcome::Pass, Morning + 10min));
    Written(MakeRun("PK-0001", records::Outcome::Pass, Morning + 20min));
    // Times are on the station's clock: 09:00 UTC plus 20 minutes plus the one-hour offset gives
    // 10:20:00. The part naming the first failed check appears only for a run that has one.
    const std::vector<std::string> all{
        "2026-12-18 10:20:00  PK-0001  Test All  PASS  bench-2  alice",
        "2026-12-18 10:10:00  PK-0002  Test All  PASS  bench-2  alice",
        "2026-12-18 10:00:00  PK-0001  Test All  FAIL  first fail: CAN  bench-2  alice",
    };
    EXPECT_EQ(pane.HistoryLines(), all);
    ASSERT_NE(LastOf(ui::RecordsPaneEvent::Kind::History), nullptr);
    EXPECT_EQ(LastOf(ui::RecordsPaneEvent::Kind::History)->lines, all);

    // The blanks around the filter are trimmed, as they are for a scanned serial; otherwise no
    // unit would match.
    pane.Texts.TypeText(ui::IdRecordsFilter, " PK-0001 ");
    pane.ShowHistory();
    // Rows 0 and 2 are the runs of PK-0001, still newest first.
    EXPECT_EQ(pane.HistoryLines(), (std::vector<std::string>{all[0], all[2]}));
    // The filter holds while new records come.
    Written(MakeRun("PK-0002", records::Outcome::Fail, Morning + 30min, "GM"));
    EXPECT_EQ(pane.HistoryLines(), (std::vector<std::string>{all[0], all[2]}));
    pane.Texts.TypeText(ui::IdRecordsFilter, "PK-9999");
    pane.ShowHistory();
    EXPECT_EQ(pane.HistoryLines(), std::vector<std::string>{"No runs of unit PK-9999."});
    pane.Texts.TypeText(ui::IdRecordsFilter, "");
    pane.ShowHistory();
    // The three runs from the start and the one written while the filter hid it: filtering affects
    // the view and not what is stored.
    EXPECT_EQ(pane.HistoryLines().size(), 4u);
}

// Two units today: A failed first and then passed, B passed; a run of yesterday's shift does not count.
// First-pass yield 1 of 2 = 50.0 %, both passed in the end.
TEST_F(RecordsPaneTest, CountersCountTodaysUnitsOnTheStationsCalendar) {
    // With no unit tested there is nothing to divide by, so the yield is a dash and not a
    // percentage.
    EXPECT_EQ(Text(ui::IdRecordsCounters), "Today: 0 units tested, 0 passed, first-pass yield -");
    // 22:30 UTC yesterday is 23:30 on the station: yesterday. 23:30 UTC is 00:30 today.
    const Time yesterdayLate = Morning - 9h - 90min;
    Written(MakeRun("C", records::Outcome::Fail, yesterdayLate, "GM"));
    Written(MakeRun("A", records::Outcome::Fail, Morning - 9h - 30min, "CAN"));
    // This makes A a passed unit, but its first run of the day failed, so it does not add to the
    // first-pass yield.
    Written(MakeRun("A", records::Outcome::Pass, Morning));
    Written(MakeRun("B", records::Outcome::Pass, Morning + 1min));
    EXPECT_EQ(Text(ui::IdRecordsCounters), "Today: 2 units tested, 2 passed, first-pass yield 50.0 %");
}

TEST_F(RecordsPaneTest, ADoubleClickShowsTheRunsChecksWithBytesAndReasons) {
    Written(MakeRun("PK-0001", records::Outcome::Pass, Morning));
    Written(MakeRun("PK-0001", records::Outcome::Fail, Morning + 5min, "CAN"));
    // Cleared so that the details found below can only come from the row chosen next.
    events.clear();
    // The row counts down the history as shown, so 0 is the latest run.
    pane.RunChosen(0); // the newest: the failed run
    const ui::RecordsPaneEvent* details = LastOf(ui::RecordsPaneEvent::Kind::Details);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text, "Run of unit PK-0001, 2026-12-18 10:05:00");
    // The last four lines belong to the run's single check: verdict with reason, request, reply,
    // and time with retries. The lines above them are not fixed by this test.
    const std::vector<std::string> checks(details->lines.end() - 4, details->lines.end());
    EXPECT_EQ(checks,
              (std::vector<std::string>{"1. CAN (run 1): FAIL — no reply within 3.1 s",
                                        "    request 01 20 FF", "    reply   40 80", "    12 ms, 1 retry"}));
    events.clear();
    // Two runs fill rows 0 and 1, so 2 is the first row past the end, and -1 is what a list gives
    // when nothing is selected.
    pane.RunChosen(2);
    pane.RunChosen(-1);
    EXPECT_TRUE(events.empty()) << "a row past the runs shows nothing";
}

TEST(RecordsPaneText, HostileTextIsShownEscaped) {
    struct Case {
        std::string given;
        std::string shown;
    } cases[] = {
        {"PK-0001", "PK-0001"},
        {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"back\\slash", "back\\\\slash"},
        {"'; DROP TABLE runs; --", "'; DROP TABLE runs; --"},
        {"<b>bold</b> &amp;", "<b>bold</b> &amp;"},
        {"Prüfstand 3", "Prüfstand 3"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"}, // a cut sequence
        {"abc\xe2\x80\xae"
         "fdp.exe",
         "abc\\u{202E}fdp.exe"},           // right-to-left override
        {"\xc2\x85next", "\\u{0085}next"}, // a C1 control
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::EscapedForDisplay(c.given), c.shown) << c.given;

    const std::string long10k(10 * 1024, 'X');
    // The second argument limits how much is shown: 8 characters, then an ellipsis and the full
    // size, 10 * 1024 = 10240 bytes.
    EXPECT_EQ(ui::EscapedForDisplay(long10k, 8), "XXXXXXXX… (10240 bytes)");
    // Shortening and escaping have to work together in a history line: a serial of over 10,000
    // bytes ending in a line break, and a station name with a control byte, must still give one
    // short line.
    const std::string line = ui::HistoryLine([&] {
        records::RunRecord run;
        run.UnitSerial = long10k + "\n";
        run.Command = "Test All";
        run.Station = "s\x07";
        run.Operator = "o";
        return run;
    }());
    EXPECT_LT(line.size(), 300u);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("s\\x07"), std::string::npos);
}

TEST_F(RecordsPaneTest, HostileSerialsAreStoredAsGivenAndShownEscaped) {
    // Mixes a quote that would end an SQL string, a line break, a terminal control sequence and
    // great length in a single serial.
    const std::string serial = "'); DROP TABLE runs;--\n\x1b[2J" + std::string(10 * 1024, 'Z');
    Scan(serial);
    EXPECT_EQ(source.units.back(), serial) << "the recorder gets the serial as typed";
    Written(MakeRun(serial, records::Outcome::Pass, Morning));
    // The filter gets the raw serial and finds exactly one run, which shows that the store kept it
    // unchanged. Escaping happens only on the way to the screen.
    pane.Texts.TypeText(ui::IdRecordsFilter, serial);
    pane.ShowHistory();
    ASSERT_EQ(pane.HistoryLines().size(), 1u);
    EXPECT_EQ(pane.HistoryLines()[0].find('\x1b'), std::string::npos);
    // The start of the serial stays readable, with the line break and the escape byte written out
    // as \x0A and \x1B.
    EXPECT_NE(pane.HistoryLines()[0].find("'); DROP TABLE runs;--\\x0A\\x1B[2J"), std::string::npos);
    EXPECT_EQ(Text(ui::IdRecordsVerdict).find('\n'), std::string::npos);
}

TEST(RecordsPaneSettings, OperatorNamesSurviveTheFileWhole) {
    for (const std::string name : {"alice", "", "a=b", "two\nlines\r", "back\\n slash", "Jürgen"}) {
        SCOPED_TRACE(name);
        const std::string text = ui::RememberedOperatorText(name);
        // Line breaks inside a name must be written in escaped form, or "two\nlines\r" would spill
        // over into further lines and be read back cut short.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "a comment and one line";
        EXPECT_EQ(ui::ParseRememberedOperator(text), name);
    }
    // A text without an operator line gives no value, which differs from the empty name in the
    // loop above, a value that was remembered.
    EXPECT_EQ(ui::ParseRememberedOperator("# nothing\n"), std::nullopt);
    // Unknown keys are passed over, and Windows line ends do not become part of the name.
    EXPECT_EQ(ui::ParseRememberedOperator("other=1\r\noperator=bob\r\n"), "bob");
}

TEST_F(RecordsPaneTest, TheOperatorIsRememberedForTheNextStart) {
    EXPECT_EQ(Text(ui::IdRecordsOperator), "");
    pane.Texts.TypeText(ui::IdRecordsOperator, "alice");
    pane.OperatorEntered();
    EXPECT_EQ(source.operators, std::vector<std::string>{"alice"});
    // An empty text means that saving the settings met no problem.
    EXPECT_EQ(pane.SettingsProblem(), "");

    // Acts as the next start of the program: a new pane and source that share only the scratch
    // folder with the first. Whatever it knows must have come from the files.
    StoreSource nextSource(scratch / "records.sqlite3");
    // The callbacks left empty are for the time, Test All and the records server. This pane is
    // only initialised, not shown or used for scanning.
    ui::RecordsPane next(nextSource, {&clock,
                                      {},
                                      [this](const std::string& name) -> std::optional<std::string> {
                                          if (name == "XDG_CONFIG_HOME")
                                              return (scratch / "config").string();
                                          return std::nullopt;
                                      },
                                      {},
                                      {}});
    next.OnInitDialog();
    EXPECT_EQ(next.Texts.GetWindowText(ui::IdRecordsOperator), "alice");
    EXPECT_EQ(nextSource.operators, std::vector<std::string>{"alice"}) << "the recorder hears it at start";
}

TEST_F(RecordsPaneTest, TheRecordsServerIsRememberedButNeverWithAPassword) {
    EXPECT_EQ(Text(ui::IdRecordsServerStatus), "No records server: the runs stay on this bench");

    // A connection string with a password in it is refused as a whole: it is neither passed on nor
    // saved, not even with the password taken out.
    pane.Texts.TypeText(ui::IdRecordsServer, "host=db.line user=bench password=s3cret");
    pane.ServerEntered();
    EXPECT_TRUE(servers.empty()) << "a refused server is not used either";
    const std::string refusal = Text(ui::IdRecordsServerStatus);
    EXPECT_NE(refusal.find("holds a password"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("~/.pgpass"), std::string::npos) << refusal;
    // The refusal must not repeat the password, as it stays readable on the screen.
    EXPECT_EQ(refusal.find("s3cret"), std::string::npos) << refusal;
    // Reads the settings back through the same lookup as the pane's, so this looks at the file and
    // not at the pane's memory.
    EXPECT_EQ(ui::ReadRecordsServer(env).ConnInfo, "") << "nothing was remembered";

    pane.Texts.TypeText(ui::IdRecordsServer, "  host=db.line user=bench  ");
    pane.ServerEntered();
    // Blanks around the text are trimmed before it is used, shown and saved.
    EXPECT_EQ(servers, std::vector<std::string>{"host=db.line user=bench"});
    EXPECT_EQ(Text(ui::IdRecordsServerStatus), "Runs go to the records server host=db.line user=bench");
    EXPECT_EQ(ui::ReadRecordsServer(env).ConnInfo, "host=db.line user=bench");

    StoreSource nextSource(scratch / "records.sqlite3");
    // Only the clock and the environment are given, which is enough for reading the remembered
    // server at the start.
    ui::RecordsPane next(nextSource, {&clock, {}, env, {}, {}});
    next.OnInitDialog();
    EXPECT_EQ(next.Texts.GetWindowText(ui::IdRecordsServer), "host=db.line user=bench") << "the next start";

    pane.Texts.TypeText(ui::IdRecordsServer, "");
    pane.ServerEntered();
    // The empty string is passed on as well, so that the recorder hears that pushing has ended,
    // and the saved server is cleared with it.
    EXPECT_EQ(servers.back(), "") << "an emptied field pushes nowhere";
    EXPECT_EQ(ui::ReadRecordsServer(env).ConnInfo, "");
}

TEST_F(RecordsPaneTest, TheStoresLineSaysBesideEachRecordWhatWaitsForTheServer) {
    records::PushReport down;
    // Two runs wait and the report is not marked as reached, so the line gives the count first and
    // the problem after it.
    down.Waiting = 2;
    down.Problem = "cannot reach the records server host=db.line: connection refused";
    pane.Pushed(down);
    EXPECT_EQ(
        Text(ui::IdRecordsStoreStatus),
        "2 runs not yet on the records server: cannot reach the records server host=db.line: connection "
        "refused");
    // The store's line has two parts joined by a dash: the outcome of the last write and that of
    // the last push. Each is replaced only by news of its own kind.
    Written(MakeRun("PK-0001", records::Outcome::Pass, Morning));
    EXPECT_EQ(Text(ui::IdRecordsStoreStatus),
              "Record saved \u2014 2 runs not yet on the records server: cannot "
              "reach the records server host=db.line: connection refused")
        << "the count stays in view until the next push says otherwise";
    // Reached with nothing waiting is the caught-up case. The push part changes, and "Record
    // saved" before it stays.
    records::PushReport caughtUp;
    caughtUp.Reached = true;
    caughtUp.Waiting = 0;
    pane.Pushed(caughtUp);
    EXPECT_EQ(Text(ui::IdRecordsStoreStatus), "Record saved \u2014 All runs are on the records server");
}

TEST_F(RecordsPaneTest, AnEmptiedStationFallsBackToTheHostName) {
    pane.Texts.TypeText(ui::IdRecordsStation, " line-3 ");
    pane.StationEntered();
    EXPECT_EQ(source.station, "line-3");
    EXPECT_EQ(Text(ui::IdRecordsStation), "line-3");
    // The fallback itself sits in the source's SetStation. The pane has to read Station() back and
    // show it, or the field would stay empty while records carried the host name.
    pane.Texts.TypeText(ui::IdRecordsStation, "");
    pane.StationEntered();
    EXPECT_EQ(Text(ui::IdRecordsStation), "bench-host");
}

TEST_F(RecordsPaneTest, AHiddenPaneAsksTheStoreNothingAndCatchesUpWhenShown) {
    // The fixture has already shown the pane, so this toggle hides it.
    pane.ToggleShown();
    ASSERT_NE(LastOf(ui::RecordsPaneEvent::Kind::Shown), nullptr);
    EXPECT_FALSE(LastOf(ui::RecordsPaneEvent::Kind::Shown)->flag);
    // Drops the history events from the time the pane was visible, so that finding none below
    // means the hidden pane did not send one.
    events.clear();
    Written(MakeRun("PK-0001", records::Outcome::Pass, Morning));
    EXPECT_EQ(LastOf(ui::RecordsPaneEvent::Kind::History), nullptr);
    EXPECT_EQ(Text(ui::IdRecordsStoreStatus), "Record saved") << "the write's outcome is kept all the same";
    // Showing the pane again has to fetch what it missed: the history gains the one run, and the
    // counters give 1 of 1, 100.0 %.
    pane.ToggleShown();
    EXPECT_TRUE(LastOf(ui::RecordsPaneEvent::Kind::Shown)->flag);
    ASSERT_NE(LastOf(ui::RecordsPaneEvent::Kind::History), nullptr);
    EXPECT_EQ(LastOf(ui::RecordsPaneEvent::Kind::History)->lines.size(), 1u);
    EXPECT_EQ(Text(ui::IdRecordsCounters), "Today: 1 units tested, 1 passed, first-pass yield 100.0 %");
}

} // namespace
