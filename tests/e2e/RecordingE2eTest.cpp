// What a unit record keeps of a command the window ran against the real simulator: the link it went over, and
// how often a busy interface made the check send its request again.
#include "faults/FaultBench.h"
#include "support/ScriptedRecordSink.h"
#include "ui/FaceController.h"
#include "ui/FakeFace.h"

#include <gtest/gtest.h>

namespace {

using faults::Link;

struct Case {
    const char* Name;
    Link Via;
    std::vector<std::string> Scenario;
    records::Outcome Result;
    int Retries;
};

TEST(RecordingEndToEnd, TheRecordNamesTheLinkAndCountsTheRepeatsABusyInterfaceAskedFor) {
    const Case cases[] = {
        {"RS232, healthy", Link::Rs232, {}, records::Outcome::Pass, 0},
        {"RS232, busy once", Link::Rs232, {"--scenario", "gm-retry"}, records::Outcome::Pass, 1},
        // The check repeats once only; the second busy answer fails it.
        {"RS232, busy twice", Link::Rs232, {"--scenario", "gm-retry-twice"}, records::Outcome::Fail, 1},
        {"USB, healthy", Link::Usb, {}, records::Outcome::Pass, 0},
        {"USB, busy once", Link::Usb, {"--scenario", "gm-retry"}, records::Outcome::Pass, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        faults::Bench bench(c.Via, c.Scenario);
        ASSERT_TRUE(bench.Ready());
        uitest::FakeFace face;
        ui::FaceController controller(*bench->Dlg, face);
        controller.Hook([](const ui::FaceEvent&) {});
        auto owned = std::make_unique<testing_support::ScriptedRecordSink>();
        testing_support::ScriptedRecordSink& sink = *owned;
        controller.UseRecords(std::move(owned));

        controller.Run("GM", [&] { bench->Command(ui::IdGm); });
        ASSERT_TRUE(face.PumpUntil([&] { return !controller.Busy(); }));

        std::lock_guard lock(sink.mutex);
        ASSERT_EQ(sink.written.size(), 1u);
        const records::RunRecord& record = sink.written[0];
        if (c.Via == Link::Rs232)
            EXPECT_EQ(record.Link,
                      (records::LinkInfo{records::LinkKind::Rs232, 1, bench.Sim->ComPath(), 19200}));
        else
            EXPECT_EQ(record.Link,
                      (records::LinkInfo{records::LinkKind::Usb, 0, bench.Sim->HidDir() + "/dev0", 0}));
        EXPECT_EQ(record.Result, c.Result);
        ASSERT_EQ(record.Checks.size(), 1u);
        EXPECT_EQ(record.Checks[0].Name, "GM");
        EXPECT_EQ(record.Checks[0].Retries, c.Retries);
    }
}

} // namespace
