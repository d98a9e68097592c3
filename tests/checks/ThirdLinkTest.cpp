// A link of a kind the checks have never heard of: it keeps its frame one position into the buffers, has no
// port to drain, no time-outs to set and no USB controller, and the interface pushes longer answers on it.
// Every check must work on it from the link's own answers — the right bytes at the right places, no serial
// drain or time-out record, no USB fetch or USB-only request — and a silent interface fails with a reason.
#include "checks/CheckBench.h"
#include "ui/Commands.h"

#include <gtest/gtest.h>

#include <deque>

namespace checks_test {
namespace {

class ThirdLink final : public links::Link {
  public:
    static constexpr std::size_t Offset = 1;

    explicit ThirdLink(links::LinkHost& host) : host_(host) {}

    std::string_view Name() const override { return "Third"; }
    int FrameOffset() const override { return static_cast<int>(Offset); }
    int ReplyBytes() const override { return 14; }
    bool Connected() const override { return true; }
    void Release() override {}

    void SendRequest(links::LinkFrames frames) override {
        const auto frame = frames.Request.subspan(Offset);
        const Bytes request(frame.begin(), frame.end());
        Sent.push_back(request);
        host_.TraceFrame(Name(), true, frames.Request, Offset);
        if (!Silent) {
            const Bytes answer = HealthyRs232Reply(request);
            for (std::size_t at = 0; at + 14 <= answer.size(); at += 14)
                pending_.emplace_back(answer.begin() + static_cast<std::ptrdiff_t>(at),
                                      answer.begin() + static_cast<std::ptrdiff_t>(at + 14));
        }
    }
    void ReadResponse(links::LinkFrames frames) override { ReadFollowingReply(frames); }
    std::optional<std::size_t> ReadFollowingReply(links::LinkFrames frames) override {
        ++Reads;
        if (pending_.empty()) {
            host_.TraceFrame(Name(), false, {}, 0);
            return 0;
        }
        const Bytes reply = pending_.front();
        pending_.pop_front();
        std::copy(reply.begin(), reply.end(), frames.Response.begin() + Offset);
        host_.TraceFrame(Name(), false, frames.Response.subspan(Offset, reply.size()), 0);
        return reply.size();
    }

    bool Silent = false;
    std::vector<Bytes> Sent; //!< frame bytes 0 to 13 and the checksum
    int Reads = 0;

  private:
    links::LinkHost& host_;
    std::deque<Bytes> pending_;
};

struct ThirdBench : CheckBench {
    ThirdBench() {
        app.Exchange().AddLink([this](links::LinkHost& host) {
            auto made = std::make_unique<ThirdLink>(host);
            link = made.get();
            return made;
        });
        EXPECT_TRUE(app.SelectLink("Third"));
    }
    ThirdLink* link = nullptr;
};

// A request as the interface must see it: destination FF, the given bytes, the checksum over bytes 1 to 13.
Bytes Request(std::initializer_list<std::uint8_t> bytes1to13) {
    Bytes frame(15, 0);
    frame[0] = 0xFF;
    std::copy(bytes1to13.begin(), bytes1to13.end(), frame.begin() + 1);
    frame[14] = proto::Checksum(frame);
    return frame;
}

TEST(ThirdLink, EveryProtocolCheckPassesWithTheLinksOwnAnswers) {
    struct Case {
        const char* Name;
        int Button; //!< the check's button
        Bytes Request;
        int Reads; //!< the judged reply, and the rest of a longer answer where the interface pushes it
    };
    const Case cases[] = {
        {"GM", ui::IdGm, Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x01}), 1},
        {"Ford", ui::IdFord, Request({0x80, 0x05, 0x68, 0x6A, 0x01, 0x00}), 1},
        {"ISO", ui::IdIso, Request({0x01, 0x05, 0x68, 0x6A, 0x01, 0x00}), 1},
        {"CAN", ui::IdCan, Request({0xA0, 0x08, 0x02, 0x09, 0x02}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ThirdBench bench;
        std::vector<ui::CheckRecord> records;
        bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
        bench.dlg.OnCommand(c.Button);
        EXPECT_EQ(bench.link->Sent, std::vector<Bytes>{c.Request}) << "no fetch request follows";
        EXPECT_EQ(bench.link->Reads, c.Reads);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Result, ui::Outcome::Pass) << records[0].Detail;
        EXPECT_EQ(records[0].Request, c.Request);
        EXPECT_TRUE(bench.Log().empty()) << bench.Log().front();
        EXPECT_TRUE(bench.serial.Events.empty()) << "the serial port is not this link";
        EXPECT_TRUE(bench.hid.Writes.empty()) << "nor is the USB interface";
    }
}

TEST(ThirdLink, InterfaceInfoAsksOnlyWhatTheLinkReaches) {
    ThirdBench bench;
    bench.app.DestinationAddress = 0x07;
    bench.dlg.GetInterfaceInfo();
    ASSERT_EQ(bench.link->Sent.size(), 3u) << "the USB controller's version and serial number are not asked";
    EXPECT_EQ(bench.link->Sent[0].at(1), 0x00);
    EXPECT_EQ(bench.link->Sent[1].at(0), 0x07);
    EXPECT_EQ(bench.link->Sent[2].at(1), 0xA9);
    EXPECT_TRUE(bench.serial.Events.empty());
    EXPECT_TRUE(bench.hid.Writes.empty());
}

TEST(ThirdLink, TestAllRunsEveryCheckAndCountsIt) {
    ThirdBench bench;
    bench.dlg.Texts.TypeText(ui::IdRepetitions, "2");
    bench.dlg.TestAll();
    for (const proto::CheckCounts& counts : bench.dlg.Counts)
        EXPECT_EQ(counts.Passed, 2);
    EXPECT_TRUE(bench.serial.Events.empty());
    EXPECT_TRUE(bench.hid.Writes.empty());
}

TEST(ThirdLink, ASilentInterfaceFailsWithoutAWaitTheLinkCannotName) {
    ThirdBench bench;
    bench.link->Silent = true;
    std::vector<ui::CheckRecord> records;
    bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
    bench.dlg.OnCommand(ui::IdFord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Result, ui::Outcome::Fail);
    EXPECT_EQ(records[0].Detail, "no reply");
}

} // namespace
} // namespace checks_test
