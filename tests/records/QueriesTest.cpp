// History, yield and exports against a small store whose figures are worked out by hand below.
#include "RecordsFixtures.h"

#include "records/Export.h"
#include "records/RecordJson.h"
#include "records/Store.h"

#include <gtest/gtest.h>

#include <sstream>

namespace records {
namespace {

using testing::SampleRecord;
using testing::ScratchFolder;
using testing::Utc;

// Eleven runs on two stations, every clock at UTC+01:00. A passed run did GM and CAN; a failed one stopped
// at its failing check after passing those before it (GM, KWP or CAN, in that order); a stopped or an error
// run did GM only.
//
//   #  unit station  UTC start                 local day    outcome  first failing
//   1  U1  A         2026-03-02T07:00:00.000Z  2026-03-02   pass
//   2  U2  A         2026-03-02T07:10:00.000Z  2026-03-02   fail     KWP
//   3  U2  A         2026-03-02T07:20:00.000Z  2026-03-02   pass
//   4  U3  B         2026-03-02T07:30:00.000Z  2026-03-02   fail     GM
//   5  U3  B         2026-03-02T07:40:00.000Z  2026-03-02   fail     GM
//   6  U4  B         2026-03-02T08:00:00.000Z  2026-03-02   stopped
//   7  U4  B         2026-03-02T08:05:00.000Z  2026-03-02   pass
//   8  --  A         2026-03-02T08:10:00.000Z  2026-03-02   pass              (no serial: not a unit)
//   9  U5  B         2026-03-02T23:30:00.000Z  2026-03-03   pass              (00:30 on the bench's clock)
//  10  U1  A         2026-03-03T09:00:00.000Z  2026-03-03   fail     CAN
//  11  U6  A         2026-03-03T09:20:00.000Z  2026-03-03   error             (no verdict: not tested)
struct FixtureRun {
    const char* Unit;
    const char* Station;
    const char* Start;
    Outcome Result;
    const char* Failing;
};
constexpr FixtureRun Fixture[] = {
    {"U1", "A", "2026-03-02T07:00:00.000Z", Outcome::Pass, ""},
    {"U2", "A", "2026-03-02T07:10:00.000Z", Outcome::Fail, "KWP"},
    {"U2", "A", "2026-03-02T07:20:00.000Z", Outcome::Pass, ""},
    {"U3", "B", "2026-03-02T07:30:00.000Z", Outcome::Fail, "GM"},
    {"U3", "B", "2026-03-02T07:40:00.000Z", Outcome::Fail, "GM"},
    {"U4", "B", "2026-03-02T08:00:00.000Z", Outcome::Stopped, ""},
    {"U4", "B", "2026-03-02T08:05:00.000Z", Outcome::Pass, ""},
    {"", "A", "2026-03-02T08:10:00.000Z", Outcome::Pass, ""},
    {"U5", "B", "2026-03-02T23:30:00.000Z", Outcome::Pass, ""},
    {"U1", "A", "2026-03-03T09:00:00.000Z", Outcome::Fail, "CAN"},
    {"U6", "A", "2026-03-03T09:20:00.000Z", Outcome::Error, ""},
};

CheckRecord Check(const char* name, Outcome verdict) {
    return {name,
            1,
            verdict,
            verdict == Outcome::Pass ? "" : "no reply",
            {0xFF},
            {0x00},
            std::chrono::milliseconds{5},
            0};
}

RunRecord FixtureRecord(const FixtureRun& run) {
    auto record = SampleRecord(run.Unit);
    record.Station = run.Station;
    record.Start = {Utc(run.Start), std::chrono::minutes{60}};
    record.End = {record.Start.Utc + std::chrono::seconds{4}, std::chrono::minutes{60}};
    record.Result = run.Result;
    record.FirstFailingCheck = run.Failing;
    const std::string failing = run.Failing;
    if (run.Result == Outcome::Pass) {
        record.Checks = {Check("GM", Outcome::Pass), Check("CAN", Outcome::Pass)};
    } else if (run.Result == Outcome::Fail) {
        record.Checks.clear();
        for (const char* name : {"GM", "KWP", "CAN"}) {
            record.Checks.push_back(Check(name, name == failing ? Outcome::Fail : Outcome::Pass));
            if (name == failing) {
                break;
            }
        }
    } else {
        record.Checks = {Check("GM", run.Result)};
    }
    return record;
}

class Queries : public ::testing::Test {
  protected:
    void SetUp() override {
        // Written out of time order: the queries order by time, not by when a record arrived.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 8}) {
            ASSERT_EQ(StoreUnderTest.Write(FixtureRecord(Fixture[i])).Status, WriteStatus::Stored);
        }
    }

    std::vector<std::string> Serials(const HistoryQuery& query) const {
        const auto result = StoreUnderTest.History(query);
        EXPECT_EQ(result.Problem, "");
        std::vector<std::string> serials;
        for (const auto& run : result.Runs) {
            serials.push_back(run.UnitSerial.empty() ? "--" : run.UnitSerial);
        }
        return serials;
    }

    ScratchFolder Folder;
    Store StoreUnderTest{Folder / "records.sqlite3"};
};

TEST_F(Queries, HistoryIsNewestFirstAndNarrowsToAUnitOrADate) {
    using Serials = std::vector<std::string>;
    HistoryQuery all;
    EXPECT_EQ(this->Serials(all),
              (Serials{"U6", "U1", "U5", "--", "U4", "U4", "U3", "U3", "U2", "U2", "U1"}));
    all.Limit = 2;
    EXPECT_EQ(this->Serials(all), (Serials{"U6", "U1"}));
    HistoryQuery since;
    since.Since = Utc("2026-03-02T23:00:00.000Z");
    EXPECT_EQ(this->Serials(since), (Serials{"U6", "U1", "U5"}));
    HistoryQuery oldestFirst;
    oldestFirst.NewestFirst = false;
    oldestFirst.Since = since.Since;
    EXPECT_EQ(this->Serials(oldestFirst), (Serials{"U5", "U1", "U6"}));
    HistoryQuery none;
    none.UnitSerial = "U9";
    EXPECT_EQ(this->Serials(none), Serials{});
}

TEST_F(Queries, AUnitsHistoryCarriesItsChecks) {
    HistoryQuery query;
    query.UnitSerial = "U2";
    query.WithChecks = true;
    const auto runs = StoreUnderTest.History(query).Runs;
    ASSERT_EQ(runs.size(), 2u);
    // Every field as written; the run ids were made fresh by each FixtureRecord call.
    for (const auto& [run, fixture] : {std::pair{runs[0], Fixture[2]}, std::pair{runs[1], Fixture[1]}}) {
        auto expected = FixtureRecord(fixture);
        expected.RunId = run.RunId;
        EXPECT_EQ(run, expected);
    }
    EXPECT_EQ(runs[1].Checks,
              (std::vector<CheckRecord>{Check("GM", Outcome::Pass), Check("KWP", Outcome::Fail)}));
}

// Units tested are those with a pass or fail verdict: U1..U5 (U6 only had a link error, run 8 has no serial).
// First runs: U1 pass, U2 fail, U3 fail, U4 pass (its stopped run says nothing), U5 pass: 3 of 5 = 60 %.
// Last runs:  U1 fail (run 10), U2 pass, U3 fail, U4 pass, U5 pass: 3 of 5 = 60 %.
// Retests: one each for U1, U2 and U3 = 3. Failed runs by first failing check: GM 2, CAN 1, KWP 1.
TEST_F(Queries, YieldOverTheWholeStore) {
    const auto report = StoreUnderTest.Yield({});
    EXPECT_EQ(report.Problem, "");
    EXPECT_EQ(report.Total, (YieldFigures{"", 5, 3, 3, 3}));
    EXPECT_DOUBLE_EQ(report.Total.FirstPassYield(), 0.6);
    EXPECT_DOUBLE_EQ(report.Total.FinalYield(), 0.6);
    EXPECT_TRUE(report.Groups.empty());
    EXPECT_EQ(report.Pareto, (std::vector<ParetoRow>{{"GM", 2}, {"CAN", 1}, {"KWP", 1}}));
}

TEST_F(Queries, YieldGroupedByDayStationAndCheck) {
    struct Case {
        YieldGrouping By;
        std::vector<YieldFigures> Groups;
    };
    const Case cases[] = {
        // The bench's day: run 9 is on 03-03 there although it is 03-02 in UTC.
        // 03-02: U1 pass; U2 fail, pass; U3 fail, fail; U4 pass -> 4 units, 2 first, 3 final, 2 retests.
        // 03-03: U5 pass; U1 fail -> 2 units, 1 first, 1 final.
        {YieldGrouping::Day, {{"2026-03-02", 4, 2, 3, 2}, {"2026-03-03", 2, 1, 1, 0}}},
        // A: U1 pass then fail, U2 fail then pass -> 2 units, 1 first, 1 final, 2 retests.
        // B: U3 fail, fail; U4 pass; U5 pass -> 3 units, 2 first, 2 final, 1 retest.
        {YieldGrouping::Station, {{"A", 2, 1, 1, 2}, {"B", 3, 2, 2, 1}}},
        // CAN ran on U1 (pass, then fail), U2, U4, U5 (pass); GM on U1 (pass twice), U2 (pass twice),
        // U3 (fail twice), U4, U5 (pass); KWP on U2 (failed, run 2) and U1 (passed on the way to CAN, run
        // 10).
        {YieldGrouping::Check, {{"CAN", 4, 4, 3, 1}, {"GM", 5, 4, 4, 3}, {"KWP", 2, 1, 1, 0}}},
    };
    for (const auto& c : cases) {
        const auto report = StoreUnderTest.Yield({std::nullopt, c.By});
        EXPECT_EQ(report.Problem, "");
        EXPECT_EQ(report.Groups, c.Groups) << static_cast<int>(c.By);
        EXPECT_EQ(report.Total, (YieldFigures{"", 5, 3, 3, 3}));
    }
}

TEST_F(Queries, YieldSinceADate) {
    // Runs 9 to 11: U5 pass, U1 fail.
    const auto report = StoreUnderTest.Yield({Utc("2026-03-02T23:00:00.000Z"), YieldGrouping::None});
    EXPECT_EQ(report.Total, (YieldFigures{"", 2, 1, 1, 0}));
    EXPECT_EQ(report.Pareto, (std::vector<ParetoRow>{{"CAN", 1}}));
}

TEST_F(Queries, JsonLinesExportReadsBackOldestFirst) {
    std::ostringstream out;
    HistoryQuery query;
    query.Since = Utc("2026-03-02T23:00:00.000Z");
    EXPECT_EQ(Export(StoreUnderTest, ExportFormat::JsonLines, query, out), "");
    std::istringstream lines(out.str());
    std::vector<RunRecord> back;
    for (std::string line; std::getline(lines, line);) {
        auto record = RecordFromJson(line);
        ASSERT_TRUE(record) << line;
        back.push_back(*record);
    }
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto expected = FixtureRecord(Fixture[8 + i]);
        expected.RunId = back[i].RunId; // made fresh by each FixtureRecord call
        EXPECT_EQ(back[i], expected);
    }
}

TEST(Csv, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"PK-0001", "PK-0001"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\n", "\"line\n\""},
        {" padded", "\" padded\""},
        {"it's; fine", "it's; fine"},
    };
    for (const auto& [text, field] : cases) {
        EXPECT_EQ(CsvField(text), field) << text;
    }
}

TEST(Csv, ExportsOneRowPerRunWithCrlfLineEnds) {
    ScratchFolder folder;
    Store store(folder / "records.sqlite3");
    auto record = SampleRecord("He said \"hi\", twice");
    record.RunId = "6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e";
    record.Operator = "Ana\nMaria";
    auto usb = SampleRecord("PK-2");
    usb.RunId = "00000000-0000-4000-8000-000000000002";
    usb.Start.Utc += std::chrono::hours{1};
    usb.Interface.reset();
    usb.Link = {LinkKind::Usb, 0, "/dev/hidraw0", 0};
    usb.Result = Outcome::Pass;
    usb.FirstFailingCheck = "";
    ASSERT_EQ(store.Write(record).Status, WriteStatus::Stored);
    ASSERT_EQ(store.Write(usb).Status, WriteStatus::Stored);
    std::ostringstream out;
    EXPECT_EQ(Export(store, ExportFormat::Csv, {}, out), "");
    EXPECT_EQ(
        out.str(),
        "run_id,unit_serial,station,operator,program_version,command,link_kind,com_number,device_path,baud,"
        "started_utc,started_local,ended_utc,outcome,first_failing_check,interface_usb_serial,"
        "interface_legacy_version,interface_can_version,interface_destination,serial_mismatch,checks\r\n"
        "6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e,\"He said \"\"hi\"\", twice\",bench-3,\"Ana\nMaria\",6.8.0,"
        "Test All,rs232,3,/dev/ttyUSB0,19200,2026-03-02T07:00:00.250Z,2026-03-02T08:00:00.250+01:00,"
        "2026-03-02T07:00:04.500Z,fail,CAN,USB-77,L 2.10,C 1.04,241,0,2\r\n"
        "00000000-0000-4000-8000-000000000002,PK-2,bench-3,Ana,6.8.0,Test All,usb,,/dev/hidraw0,,"
        "2026-03-02T08:00:00.250Z,2026-03-02T09:00:00.250+01:00,2026-03-02T07:00:04.500Z,pass,,,,,,0,2\r\n");
}

TEST(QueriesNotOpen, AStoreThatIsNotOpenSaysWhy) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "records.sqlite3");
    Store store(folder / "records.sqlite3");
    EXPECT_EQ(store.History({}).Problem, "the store is not open: unable to open database file");
    EXPECT_EQ(store.Yield({}).Problem, "the store is not open: unable to open database file");
    std::ostringstream out;
    EXPECT_EQ(Export(store, ExportFormat::Csv, {}, out),
              "the store is not open: unable to open database file");
}

} // namespace
} // namespace records
