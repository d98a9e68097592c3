#include "RecordsFixtures.h"

#include "records/RecordJson.h"
#include "records/RunRecord.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace records {
namespace {

using testing::SampleRecord;
using testing::Utc;

TEST(RunId, IsARandomVersionFourUuid) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = NewRunId();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(RecordTime, FormatsUtcAndTheStationsClock) {
    struct Case {
        const char* Utc;
        int OffsetMinutes;
        const char* Local;
    };
    const Case cases[] = {
        {"2026-03-02T07:00:00.250Z", 60, "2026-03-02T08:00:00.250+01:00"},
        {"2026-03-02T23:30:00.000Z", 60, "2026-03-03T00:30:00.000+01:00"},   // the next day on the bench
        {"2026-01-01T02:15:09.007Z", -330, "2025-12-31T20:45:09.007-05:30"}, // the previous year, half hours
        {"2024-02-29T12:00:00.999Z", 0, "2024-02-29T12:00:00.999+00:00"},
    };
    for (const auto& c : cases) {
        const auto utc = Utc(c.Utc);
        EXPECT_EQ(FormatUtc(utc), c.Utc);
        EXPECT_EQ(FormatLocal({utc, std::chrono::minutes{c.OffsetMinutes}}), c.Local);
    }
}

TEST(RecordTime, ReadsOnlyItsOwnForm) {
    for (const char* bad :
         {"", "2026-03-02T07:00:00Z", "2026-03-02 07:00:00.000Z", "2026-02-30T07:00:00.000Z",
          "2026-03-02T24:00:00.000Z", "2026-03-02T07:00:00.000+01:00", "2026-03-02T07:00:00.000Zx"}) {
        EXPECT_FALSE(ParseUtc(bad)) << bad;
    }
}

TEST(RecordJson, ReadsBackExactlyWhatItWrote) {
    auto withIdentity = SampleRecord("it's \"PK\"\\1\n\t\x01\x7f ünï 😀");
    withIdentity.Interface->DestinationAddress.reset();
    withIdentity.SerialMismatch = true;
    auto bare = SampleRecord("");
    bare.Interface.reset();
    bare.Link = {LinkKind::Usb, 0, "/dev/hidraw0", 0};
    bare.Checks = {{"Auto Detect", std::nullopt, Outcome::Stopped, "stopped", {}, {}, {}, 0}};
    bare.Start.UtcOffset = std::chrono::minutes{-300};
    for (const auto& record : {SampleRecord(), withIdentity, bare}) {
        const auto line = RecordToJson(record);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one record is one line";
        const auto back = RecordFromJson(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(*back, record) << line;
    }
}

TEST(RecordJson, WritesBytesAndTimesReadably) {
    const auto line = RecordToJson(SampleRecord());
    EXPECT_NE(line.find(R"("request":"FF 02 05","reply":"05 02 FF")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("started_utc":"2026-03-02T07:00:00.250Z","started_offset_min":60)"),
              std::string::npos)
        << line;
}

TEST(RecordJson, RefusesWhatIsNotAWholeRecord) {
    const auto line = RecordToJson(SampleRecord());
    const std::string cases[] = {
        line.substr(0, line.size() / 2), // cut short by a crash
        line + "x",                      // trailing garbage
        "{}",                            // nothing of a record
        std::regex_replace(line, std::regex(R"("outcome":"fail")"), R"("outcome":"maybe")"),
        std::regex_replace(line, std::regex(R"("request":"FF 02 05")"), R"("request":"FG")"),
        std::regex_replace(line, std::regex(R"("started_utc":"[^"]*")"), R"("started_utc":"yesterday")"),
        "[" + line + "]",
    };
    for (const auto& bad : cases) {
        EXPECT_FALSE(RecordFromJson(bad)) << bad;
    }
}

} // namespace
} // namespace records
