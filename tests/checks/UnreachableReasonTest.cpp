// A failed check's record names the port that never opened, and why, as its reason; where the port opened
// and the interface said nothing, the record keeps the verdict's own reason.
#include "checks/CheckBench.h"
#include "ui/Commands.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace checks_test {
namespace {

TEST(UnreachableReason, AFailedRecordNamesThePortThatNeverOpened) {
    struct Command {
        const char* name;
        int command;              //!< its button or menu item
        const char* silentReason; //!< the record's reason when the port is open and the interface silent
    };
    const Command commands[] = {
        {"GM", ui::IdGm, "no reply within 3.1 s"}, // two reads: the zero-reply rule's too
        {"Test All", ui::IdTestAll, "Test All stopped in run 1: no power on the interface"},
        {"Get Interface Info", ui::CmdGetInterfaceInfo, "no reply to the version request"},
        {"Auto Detect Protocol", ui::CmdAutoDetectProtocol, "**No Protocol Detected**"},
    };
    for (const Command& command : commands) {
        for (const bool portOpens : {false, true}) {
            CheckBench bench;
            if (!portOpens)
                bench.serial.OpenErrors[platform::DefaultComPortPath(1)] = EBUSY;
            bench.UseRs232();
            bench.dlg.Texts.TypeText(ui::IdRepetitions, "1");
            std::vector<ui::CheckRecord> records;
            bench.dlg.CheckListener = [&records](const ui::CheckRecord& r) { records.push_back(r); };
            bench.dlg.OnCommand(command.command);
            ASSERT_EQ(records.size(), 1u) << command.name;
            EXPECT_EQ(records[0].Name, command.name);
            EXPECT_EQ(records[0].Result, ui::Outcome::Fail) << command.name;
            EXPECT_EQ(records[0].Detail, portOpens ? std::string(command.silentReason)
                                                   : "port not open: " + platform::DefaultComPortPath(1) +
                                                         " is in use by another program")
                << command.name << (portOpens ? ", port open" : ", port busy");
        }
    }
}

} // namespace
} // namespace checks_test
