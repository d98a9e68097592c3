// The checks, Test All, auto-detection and interface information driven by a device whose every read is
// decided by the fuzzer: whole, chunked or short replies, time-outs and hang-ups, on virtual time. Nothing
// may crash, overrun a buffer or block, and every check must count exactly one verdict.
#include "FuzzScript.h"
#include "app/PelkanTesterApp.h"
#include "proto/CheckBytes.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Script = FuzzScript;

class FuzzedLine final : public platform::SerialLine {
  public:
    FuzzedLine(Script& script, platform::VirtualClock& clock) : script_(script), clock_(clock) {}
    base::IoResult SetCommState(const platform::LineSettings&) override { return base::IoResult::Done(); }
    base::IoResult SetCommTimeouts(const platform::CommTimeouts& t) override {
        if (script_.Next() == 0xEE)
            return base::IoResult::Failed(EIO);
        timeouts_ = t;
        return base::IoResult::Done();
    }
    base::IoResult Read(std::span<std::uint8_t> buffer) override {
        base::IoResult result;
        std::uint8_t control = script_.Next();
        if (control >= 0xF0) {
            result.Status = base::IoStatus::Disconnected;
            return result;
        }
        std::size_t count = std::min<std::size_t>(control % 20, buffer.size());
        for (std::size_t i = 0; i < count; ++i)
            buffer[i] = script_.Next();
        result.Count = count;
        if (count < buffer.size()) {
            result.Status = base::IoStatus::Timeout;
            clock_.Advance(platform::Milliseconds(timeouts_.ReadTotalTimeoutConstant % 10000));
        }
        return result;
    }
    base::IoResult Write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > 16)
            __builtin_trap(); // a request is never longer than its buffer
        return base::IoResult::Done(bytes.size());
    }
    void DiscardInput() override {}
    base::IoResult Close() override { return base::IoResult::Done(); }

  private:
    Script& script_;
    platform::VirtualClock& clock_;
    platform::CommTimeouts timeouts_{};
};

class FuzzedOpener final : public platform::SerialOpener {
  public:
    FuzzedOpener(Script& script, platform::VirtualClock& clock) : script_(script), clock_(clock) {}
    platform::SerialOpenResult Open(const std::string&) override {
        if (script_.Next() == 0xEF)
            return {nullptr, base::IoResult::Failed(ENOENT), std::nullopt};
        return {std::make_unique<FuzzedLine>(script_, clock_), base::IoResult::Done(), std::nullopt};
    }

  private:
    Script& script_;
    platform::VirtualClock& clock_;
};

int Verdicts(const CPelkanTesterDlg& d) {
    const proto::CheckCounts all = proto::Totals(d.Counts);
    return all.Passed + all.Failed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script{data, size};
    platform::VirtualClock clock;
    FuzzedOpener opener(script, clock);
    platform::System system;
    system.clock = &clock;
    system.serial = &opener;
    system.getEnv = [](const std::string&) { return std::optional<std::string>(); };
    CPelkanTesterApp app(system);
    CPelkanTesterDlg dlg(app);
    dlg.OnInitDialog();
    if (script.Next() & 1)
        dlg.OnCommand(ui::CmdEnableBadCheckSum);

    for (const proto::ProtocolCheckRow& check : proto::ProtocolCheckTable) {
        int before = Verdicts(dlg);
        dlg.OnCommand(check.Button);
        if (Verdicts(dlg) != before + 1)
            __builtin_trap(); // each check counts exactly one verdict
    }
    dlg.Texts.TypeText(ui::IdRepetitions, "2");
    dlg.OnCommand(ui::IdTestAll);
    if (Verdicts(dlg) > 2 * static_cast<int>(proto::ProtocolCheckCount))
        __builtin_trap(); // two runs, at most one verdict per check each
    dlg.OnCommand(ui::CmdGetInterfaceInfo);
    dlg.OnCommand(ui::CmdAutoDetectProtocol);
    return 0;
}
