// The checks, Test All, auto-detection and interface information against the real simulator, in real time:
// over its pseudo-terminal and over its virtual HID socket.
#include "app/PelkanTesterApp.h"
#include "link/Rs232Link.h"
#include "link/UsbLink.h"
#include "platform/System.h"
#include "platform/posix/HidSocketTransport.h"
#include "support/SimProcess.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::SimProcess;
using Lines = std::vector<std::string>;

// One row per check. Name is matched against a scenario's list and shown in failure messages,
// Button is the control a test presses, and Label is the control whose text is read back for the
// verdict.
struct Check {
    const char* Name;
    int Button; //!< the check's button
    int Label;
};

// Tests walk this table in order, so a row added here also runs in both USB tests; the RS-232
// scenarios run it only where their own list names it.
const Check FourChecks[] = {
    {"GM", ui::IdGm, ui::IdGmResult},
    {"Ford", ui::IdFord, ui::IdFordResult},
    {"ISO", ui::IdIso, ui::IdIsoResult},
    {"CAN", ui::IdCan, ui::IdCanResult},
};

// A tester whose COM1 is the simulator's pseudo-terminal, or whose USB devices are its sockets, as the
// program's environment would point it there.
class Bench {
  public:
    // Starts the simulator first, then builds the app and dialog on top of it. If the simulator
    // does not come up, App and Dlg stay null, so a test must assert Ready() before it touches
    // them.
    explicit Bench(std::vector<std::string> arguments, bool usb = false) {
        // The transport switch goes in front, so callers pass only what is special to their case:
        // {"--scenario", "wrong"} with usb set becomes --usb --scenario wrong.
        arguments.insert(arguments.begin(), usb ? "--usb" : "--rs232");
        Sim = std::make_unique<SimProcess>(arguments);
        if (!Sim->Ready())
            return;
        platform::System system = platform::DefaultSystem();
        // The path is copied into the lambda, which therefore does not depend on Sim. Each name
        // but PELKAN_COM1 reads as unset, which keeps the settings of whoever runs the tests out
        // of these lookups; an empty path counts as unset too.
        system.getEnv = [path = Sim->ComPath()](const std::string& name) -> std::optional<std::string> {
            if (name == "PELKAN_COM1" && !path.empty())
                return path;
            return std::nullopt;
        };
        if (usb) {
            Transport = std::make_unique<platform::posix::HidSocketTransport>(Sim->HidDir());
            // A borrowed pointer: the bench keeps ownership, so Transport has to outlive App.
            system.hid = Transport.get();
        }
        App = std::make_unique<CPelkanTesterApp>(std::move(system));
        Dlg = std::make_unique<CPelkanTesterDlg>(*App);
        App->DestinationAddress = 0xFF;
        App->AutomaticRenumeration = 1;
        if (usb) {
            App->SelectLink(links::LinkKind::Usb);
            App->FindUsbInterface();
        } else {
            App->OpenSerialPort();
        }
    }

    // App is tested first because it is null when the simulator failed to start. After that the
    // active link decides what counts as ready: a found interface for USB, an open port otherwise.
    bool Ready() const {
        return App && (App->ActiveLink() == links::LinkKind::Usb ? App->InterfaceConnected() : App->Exchange().Serial().IsOpen());
    }
    const Lines& Log() const { return App->DebugList.Lines(); }
    std::string Text(int control) const { return Dlg->Texts.GetWindowText(control); }
    void Run(const Check& check) { Dlg->OnCommand(check.Button); }

    // Declaration order matters. Members are destroyed in reverse, so the dialog goes before the
    // app it refers to, the app before the transport it borrows, and the simulator last.
    std::unique_ptr<SimProcess> Sim;
    std::unique_ptr<platform::posix::HidSocketTransport> Transport;
    std::unique_ptr<CPelkanTesterApp> App;
    std::unique_ptr<CPelkanTesterDlg> Dlg;
};

TEST(ChecksE2e, FourChecksOverRs232) {
    struct Case {
        const char* Scenario;
        std::vector<const char*> Checks; //!< those run; a silent port costs two full time-outs per read
        const char* Label;
    };
    const Case cases[] = {
        {"healthy", {"GM", "Ford", "ISO", "CAN"}, "Pass"},
        {"gm-retry", {"GM", "Ford"}, "Pass"},
        {"wrong", {"GM", "Ford", "ISO", "CAN"}, "Fail"},
        {"gm-retry-twice", {"GM"}, "Fail"},
        {"zeros", {"GM", "ISO"}, "Fail"},
        {"silent", {"GM", "CAN"}, "Fail"},
    };
    for (const Case& c : cases) {
        // A new simulator and app for each scenario, so no label, count or log line carries over
        // from the one before.
        Bench bench({"--scenario", c.Scenario});
        ASSERT_TRUE(bench.Ready()) << c.Scenario;
        for (const Check& check : FourChecks) {
            // The names are compared as strings, since comparing the char pointers would compare
            // addresses. For "gm-retry" the list holds GM and Ford, so ISO and CAN reach end() and
            // are skipped.
            if (std::find_if(c.Checks.begin(), c.Checks.end(),
                             [&](const char* n) { return std::string(n) == check.Name; }) == c.Checks.end())
                continue;
            bench.Run(check);
            EXPECT_EQ(bench.Text(check.Label), c.Label) << c.Scenario << " " << check.Name;
        }
        // Checks pressed one at a time show their verdict in the label alone; even the failing
        // scenarios must add nothing to the log.
        EXPECT_TRUE(bench.Log().empty()) << c.Scenario;
    }
}

// One bench serves all three presses, so the counts add up: 3 passed and 0 failed also shows that
// a retry inside a press is not counted as a failure.
TEST(ChecksE2e, GmRetryPassesOnEveryPress) {
    Bench bench({"--scenario", "gm-retry"});
    ASSERT_TRUE(bench.Ready());
    for (int press = 0; press < 3; ++press)
        bench.Dlg->OnCommand(ui::IdGm);
    EXPECT_EQ(bench.Dlg->Counts[proto::CheckIndex("GM")].Passed, 3);
    EXPECT_EQ(bench.Dlg->Counts[proto::CheckIndex("GM")].Failed, 0);
}

TEST(ChecksE2e, TestAllThreeTimesOverRs232) {
    Bench bench({});
    ASSERT_TRUE(bench.Ready());
    bench.Dlg->Texts.TypeText(ui::IdRepetitions, "3");
    bench.Dlg->TestAll();
    // The lines are compared whole, so the uneven spacing after each name is part of what is
    // expected.
    EXPECT_EQ(bench.Log(),
              (Lines{"Test All ran 3 tests.", "GM      Passed: 3 Failed:0", "FORD Passed: 3 Failed:0",
                     "ISO     Passed: 3 Failed:0", "CAN    Passed: 3 Failed:0"}));
    EXPECT_EQ(bench.Text(ui::IdTestAllProgress), "Complete");
}

TEST(ChecksE2e, TestAllStopsWithoutPower) {
    Bench bench({"--scenario", "silent"});
    ASSERT_TRUE(bench.Ready());
    bench.Dlg->Texts.TypeText(ui::IdRepetitions, "3");
    bench.Dlg->TestAll();
    // Three repetitions were asked for, yet the log holds only the power message and no summary,
    // and the progress text stays at the first test instead of reaching "Complete".
    EXPECT_EQ(bench.Log(), (Lines{"", "***No Power Applied", "to Interface***", ""}));
    EXPECT_EQ(bench.Text(ui::IdTestAllProgress), "Running Test# 1");
}

struct DetectCase {
    // Becomes the end of the test's name, so it must be unique and hold no dash: hence canEid
    // beside the argument can-eid.
    const char* Name;
    std::vector<std::string> Arguments;
    // The last line the log must hold once detection ends.
    const char* Found;
};

// One test per bus so they can run side by side: a run that gets past step 5 sits through its five-second
// waits.
class ChecksE2eDetect : public testing::TestWithParam<DetectCase> {};

TEST_P(ChecksE2eDetect, AutoDetectNamesTheBus) {
    const DetectCase& c = GetParam();
    Bench bench(c.Arguments);
    ASSERT_TRUE(bench.Ready());
    bench.Dlg->AutoDetectProtocol();
    // Stops the test here on an empty log, where back() would be undefined.
    ASSERT_FALSE(bench.Log().empty());
    EXPECT_EQ(bench.Log().back(), c.Found);
    // Searches the whole log, because a failure message printed before the final line would pass
    // the check above.
    EXPECT_EQ(std::count(bench.Log().begin(), bench.Log().end(), "**No Protocol Detected**"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, ChecksE2eDetect,
    testing::Values(DetectCase{"iso", {"--bus", "iso"}, "ISO Protocol Detected"},
                    DetectCase{"canEid", {"--bus", "can-eid"}, "**CAN EID Detected**"},
                    DetectCase{"sleepingCan", {"--bus", "can", "--sleeping"}, "**CAN Protocol Detected**"}),
    [](const testing::TestParamInfo<DetectCase>& info) { return info.param.Name; });

TEST(ChecksE2e, InterfaceInformationOverRs232) {
    Bench bench({"--legacy-version", "2A", "--can-version", "3B", "--address", "3C"});
    ASSERT_TRUE(bench.Ready());
    bench.Dlg->GetInterfaceInfo();
    EXPECT_EQ(bench.Log(), (Lines{"Inteface Information", "Legacy Version: 2A", "CAN Version: 3B",
                                  "Destination Address: 3C"}));
}

// The log is not cleared between steps, so the Test All summary and the interface information are
// expected as one list. The single checks before them add no line to it.
TEST(ChecksE2e, FourChecksTestAllAndInformationOverUsb) {
    Bench bench({"--usb-version", "17", "--serial", "BEEF"}, true);
    ASSERT_TRUE(bench.Ready());
    for (const Check& check : FourChecks) {
        bench.Run(check);
        EXPECT_EQ(bench.Text(check.Label), "Pass") << check.Name;
    }
    bench.Dlg->Texts.TypeText(ui::IdRepetitions, "2");
    bench.Dlg->TestAll();
    bench.Dlg->GetInterfaceInfo();
    // Only the USB version and serial number were passed to the simulator; BEEF comes back as the
    // two bytes BE EF.
    EXPECT_EQ(bench.Log(),
              (Lines{"Test All ran 2 tests.", "GM      Passed: 2 Failed:0", "FORD Passed: 2 Failed:0",
                     "ISO     Passed: 2 Failed:0", "CAN    Passed: 2 Failed:0", "Inteface Information",
                     "Legacy Version: 21", "CAN Version: 35", "Destination Address: FF", "USB Version: 17",
                     "Serial Number: BE EF"}));
}

// The USB counterpart of the "wrong" scenario over RS-232: each check must end in "Fail", again
// without a log line.
TEST(ChecksE2e, WrongRepliesFailOverUsb) {
    Bench bench({"--scenario", "wrong", "--wrong-byte", "0"}, true);
    ASSERT_TRUE(bench.Ready());
    for (const Check& check : FourChecks) {
        bench.Run(check);
        EXPECT_EQ(bench.Text(check.Label), "Fail") << check.Name;
    }
    EXPECT_TRUE(bench.Log().empty());
}

} // namespace
