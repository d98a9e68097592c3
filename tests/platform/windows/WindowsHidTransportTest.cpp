#include "platform/windows/WindowsHidTransport.h"
#include "platform/windows/WideText.h"
#include "platform/windows/TempFolder.h"

#include "base/windows/Errors.h"

#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>

namespace {

using base::IoStatus;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// One message pipe stands in for a HID interface: the transport holds the client end, opened for overlapped
// I/O as a device is, and the test plays the device on the server end. A message pipe moves one whole
// message per read, as a HID handle moves one whole report.
class PipeDevice {
  public:
    PipeDevice() {
        static unsigned made = 0;
        Name = L"\\\\.\\pipe\\pelkan-hid-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(made++);
        Server = ::CreateNamedPipeW(Name.c_str(), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr);
    }
    ~PipeDevice() { Unplug(); }
    PipeDevice(const PipeDevice&) = delete;
    PipeDevice& operator=(const PipeDevice&) = delete;

    base::windows::UniqueHandle Connect() const {
        base::windows::UniqueHandle client(::CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                                         nullptr));
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (client.Valid())
            ::SetNamedPipeHandleState(client.Get(), &mode, nullptr, nullptr);
        return client;
    }
    void Send(const Bytes& report) const {
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(Server, report.data(), static_cast<DWORD>(report.size()), &written, nullptr));
    }
    Bytes Receive() const {
        Bytes report(256);
        DWORD read = 0;
        if (!::ReadFile(Server, report.data(), static_cast<DWORD>(report.size()), &read, nullptr))
            return {};
        report.resize(read);
        return report;
    }
    void Unplug() {
        if (Server != INVALID_HANDLE_VALUE)
            ::CloseHandle(Server);
        Server = INVALID_HANDLE_VALUE;
    }

  private:
    std::wstring Name;
    HANDLE Server = INVALID_HANDLE_VALUE;
};

// The interface's report lengths: 16-byte input and output reports, ID byte included, no report IDs.
proto::ReportLengths InterfaceLengths(bool numbered = false, std::uint16_t input = 16,
                                      std::uint16_t output = 16) {
    proto::ReportLengths lengths;
    lengths.InputReportByteLength = input;
    lengths.OutputReportByteLength = output;
    lengths.UsesReportIds = numbered;
    return lengths;
}

// The system as the seam shows it: a table of interfaces, each answering (or not) as the test says.
class FakeHidSystem final : public platform::windows::HidSystem {
  public:
    struct Interface {
        std::wstring Path;
        const PipeDevice* Device = nullptr; //!< null: the interface cannot be opened
        std::optional<platform::windows::HidAttributes> Ids;
        std::optional<proto::ReportLengths> Lengths;
        bool Listed = true; //!< false: gone from the system's list, while its open handles still answer
        DWORD OpenError = ERROR_ACCESS_DENIED; //!< what opening it fails with, when it has no device
    };
    std::vector<Interface> Interfaces;
    std::vector<std::wstring> OpenedForTransfers;
    // Interfaces whose transfers fail with a Win32 error code, as the system would report it.
    std::map<std::wstring, DWORD> FailingTransfers;

    std::vector<std::wstring> InterfacePaths() override {
        std::vector<std::wstring> paths;
        for (const Interface& i : Interfaces)
            if (i.Listed)
                paths.push_back(i.Path);
        return paths;
    }
    base::windows::UniqueHandle Open(const std::wstring& path, bool forTransfers) override {
        const Interface* found = Find(path);
        if (!found || !found->Device) {
            ::SetLastError(found ? found->OpenError : ERROR_FILE_NOT_FOUND);
            return {};
        }
        // A query handle moves no reports: any handle will do, and the pipe stays free for the transfer
        // handle (a pipe instance takes one client).
        base::windows::UniqueHandle handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (forTransfers) {
            OpenedForTransfers.push_back(path);
            handle = found->Device->Connect();
        }
        Handles[handle.Get()] = path;
        return handle;
    }
    std::optional<platform::windows::HidAttributes> Attributes(HANDLE device) override {
        const Interface* found = Find(Handles[device]);
        return found ? found->Ids : std::nullopt;
    }
    std::optional<proto::ReportLengths> Lengths(HANDLE device) override {
        const Interface* found = Find(Handles[device]);
        return found ? found->Lengths : std::nullopt;
    }
    base::IoResult Read(HANDLE device, base::windows::OverlappedIo& io, std::span<std::uint8_t> report,
                        base::Deadline deadline) override {
        if (const auto failing = FailingTransfers.find(Handles[device]); failing != FailingTransfers.end())
            return base::windows::FromWin32(failing->second);
        return HidSystem::Read(device, io, report, deadline);
    }
    base::IoResult Write(HANDLE device, base::windows::OverlappedIo& io, std::span<const std::uint8_t> report,
                         base::Deadline deadline) override {
        if (const auto failing = FailingTransfers.find(Handles[device]); failing != FailingTransfers.end())
            return base::windows::FromWin32(failing->second);
        return HidSystem::Write(device, io, report, deadline);
    }

  private:
    const Interface* Find(const std::wstring& path) const {
        for (const Interface& i : Interfaces)
            if (i.Path == path)
                return &i;
        return nullptr;
    }
    std::map<HANDLE, std::wstring> Handles;
};

constexpr platform::windows::HidAttributes InterfaceIds{0x1808, 0x5555};
// What Wine lists of its own: two devices of vendor 845E without output reports.
constexpr platform::windows::HidAttributes WineDevice{0x845E, 0x0001};

class WindowsHidTest : public ::testing::Test {
  protected:
    std::unique_ptr<platform::HidDevice> OpenInterface(PipeDevice& device, proto::ReportLengths lengths) {
        hid.Interfaces = {{L"\\\\?\\hid#interface", &device, InterfaceIds, lengths}};
        platform::HidOpenResult opened = transport.Open("\\\\?\\hid#interface");
        EXPECT_TRUE(opened.Result.Ok());
        return std::move(opened.Device);
    }

    FakeHidSystem hid;
    platform::windows::WindowsHidTransport transport{hid};
};

TEST_F(WindowsHidTest, EnumerationPassesOverInterfacesThatDoNotOpenOrTellTheirIds) {
    PipeDevice first, mute, second;
    hid.Interfaces = {
        {L"\\\\?\\hid#locked", nullptr, InterfaceIds, InterfaceLengths()},
        {L"\\\\?\\hid#first", &first, WineDevice, InterfaceLengths()},
        {L"\\\\?\\hid#mute", &mute, std::nullopt, InterfaceLengths()},
        {L"\\\\?\\hid#second", &second, InterfaceIds, InterfaceLengths()},
    };
    const std::vector<platform::HidDeviceInfo> listed = transport.Enumerate();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Path, "\\\\?\\hid#first");
    EXPECT_EQ(listed[0].VendorId, 0x845E);
    EXPECT_EQ(listed[1].Path, "\\\\?\\hid#second");
    EXPECT_EQ(listed[1].ProductId, 0x5555);
    EXPECT_TRUE(hid.OpenedForTransfers.empty()); // listing takes no device
}

TEST_F(WindowsHidTest, SearchTakesTheFirstUsableInterfaceAndPassesOverTheRest) {
    PipeDevice wine1, wine2, noOutput, usable, later;
    hid.Interfaces = {
        {L"\\\\?\\hid#wine1", &wine1, WineDevice, InterfaceLengths(false, 16, 0)},
        {L"\\\\?\\hid#wine2", &wine2, WineDevice, InterfaceLengths(false, 16, 0)},
        {L"\\\\?\\hid#nooutput", &noOutput, InterfaceIds, InterfaceLengths(false, 16, 0)},
        {L"\\\\?\\hid#interface", &usable, InterfaceIds, InterfaceLengths()},
        {L"\\\\?\\hid#later", &later, InterfaceIds, InterfaceLengths()},
    };
    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    platform::System system = testing_support::ScriptedSystem(clock, serial);
    system.hid = &transport;
    CPelkanTesterApp app{system};
    EXPECT_EQ(app.FindUsbInterface(), 1);
    EXPECT_EQ(app.DebugList.Lines(),
              std::vector<std::string>{"  \\\\?\\hid#nooutput passed over: it has no output report"});
    EXPECT_EQ(hid.OpenedForTransfers,
              (std::vector<std::wstring>{L"\\\\?\\hid#nooutput", L"\\\\?\\hid#interface"}));
}

TEST_F(WindowsHidTest, WineOwnDevicesAloneAreNoInterface) {
    PipeDevice wine1, wine2;
    hid.Interfaces = {
        {L"\\\\?\\hid#wine1", &wine1, WineDevice, InterfaceLengths(false, 16, 0)},
        {L"\\\\?\\hid#wine2", &wine2, WineDevice, InterfaceLengths(false, 16, 0)},
    };
    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    platform::System system = testing_support::ScriptedSystem(clock, serial);
    system.hid = &transport;
    CPelkanTesterApp app{system};
    EXPECT_EQ(app.FindUsbInterface(), 0);
    EXPECT_TRUE(hid.OpenedForTransfers.empty());
    EXPECT_TRUE(app.DebugList.Lines().empty());
}

// Windows hands reports over with their ID byte; an unnumbered report loses it on the way in, a numbered one
// keeps it, and a report longer than the buffer is cut to it.
TEST_F(WindowsHidTest, ReportsMoveWholeWithTheIdByteAsTheInterfaceAsks) {
    const Bytes request{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    Bytes reply(16);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(0x40 + i);
    reply[0] = 0x00;

    PipeDevice unnumbered;
    auto device = OpenInterface(unnumbered, InterfaceLengths());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->WriteReport(request, 1000ms), base::IoResult::Done(16));
    EXPECT_EQ(unnumbered.Receive(), request);
    unnumbered.Send(reply);
    Bytes got(15);
    ASSERT_EQ(device->ReadReport(got, 1000ms), base::IoResult::Done(15));
    EXPECT_EQ(got, Bytes(reply.begin() + 1, reply.end()));

    PipeDevice numbered;
    device = OpenInterface(numbered, InterfaceLengths(true));
    reply[0] = 0x03;
    numbered.Send(reply);
    got.assign(16, 0);
    ASSERT_EQ(device->ReadReport(got, 1000ms), base::IoResult::Done(16));
    EXPECT_EQ(got, reply);

    PipeDevice longer;
    device = OpenInterface(longer, InterfaceLengths(false, 64, 16));
    longer.Send(Bytes(64, 0x5A));
    Bytes small(15, 0);
    small.push_back(0xEE); // the byte past the buffer given
    ASSERT_EQ(device->ReadReport(std::span(small).first(15), 1000ms), base::IoResult::Done(15));
    EXPECT_EQ(small, [] {
        Bytes expected(15, 0x5A);
        expected.push_back(0xEE);
        return expected;
    }());
}

// A read that times out is cancelled before it returns: the next report goes to the next read, not into a
// read left pending.
TEST_F(WindowsHidTest, ReadThatTimesOutLeavesNoReadPending) {
    PipeDevice silent;
    auto device = OpenInterface(silent, InterfaceLengths());
    ASSERT_TRUE(device);
    Bytes got(15, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->ReadReport(got, 200ms).Status, IoStatus::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(got, Bytes(15, 0));

    Bytes report(16, 0x61);
    report[0] = 0;
    silent.Send(report);
    ASSERT_EQ(device->ReadReport(got, 2000ms), base::IoResult::Done(15));
    EXPECT_EQ(got, Bytes(15, 0x61));
}

TEST_F(WindowsHidTest, DeviceThatGoesAwayOrIsClosedEndsTransfersAsDisconnected) {
    PipeDevice unplugged;
    auto device = OpenInterface(unplugged, InterfaceLengths());
    ASSERT_TRUE(device);
    unplugged.Unplug();
    Bytes got(15);
    EXPECT_EQ(device->ReadReport(got, 2000ms).Status, IoStatus::Disconnected);

    PipeDevice closed;
    device = OpenInterface(closed, InterfaceLengths());
    device->Close();
    EXPECT_EQ(device->ReadReport(got, 2000ms).Status, IoStatus::Disconnected);
    EXPECT_EQ(device->WriteReport(Bytes(16), 2000ms).Status, IoStatus::Disconnected);
}

// After a failed transfer the device is judged by whether it is still there, not by the code alone: an unplug
// under Wine answers ERROR_ACCESS_DENIED (a pending read, the next write, the attribute query), and a read
// cancelled by the removal ERROR_OPERATION_ABORTED. A device that is still there keeps its link and its error.
TEST_F(WindowsHidTest, FailedTransferIsALostDeviceWhenTheDeviceIsNoLongerThere) {
    enum class Left { Everything, IdsUnanswered, InterfaceUnlisted, Nothing };
    struct Case {
        DWORD code;
        Left left;
        IoStatus expected;
        int error;
    };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, Left::IdsUnanswered, IoStatus::Disconnected, EACCES}, // Wine after an unplug
        {ERROR_ACCESS_DENIED, Left::InterfaceUnlisted, IoStatus::Disconnected, EACCES},
        {ERROR_ACCESS_DENIED, Left::Nothing, IoStatus::Disconnected, EACCES},
        {ERROR_OPERATION_ABORTED, Left::Nothing, IoStatus::Disconnected, ECANCELED},
        {ERROR_DEVICE_NOT_CONNECTED, Left::Nothing, IoStatus::Disconnected, ENODEV},
        {ERROR_BAD_COMMAND, Left::Nothing, IoStatus::Disconnected, EIO},
        {ERROR_GEN_FAILURE, Left::Nothing, IoStatus::Disconnected, EIO},
        // Present but failing: the link stays and the failure is told as it is.
        {ERROR_ACCESS_DENIED, Left::Everything, IoStatus::OsError, EACCES},
        {ERROR_OPERATION_ABORTED, Left::Everything, IoStatus::OsError, ECANCELED},
        {ERROR_INVALID_PARAMETER, Left::Everything, IoStatus::OsError, EINVAL},
        // A code that itself means a lost device needs no asking.
        {ERROR_DEVICE_NOT_CONNECTED, Left::Everything, IoStatus::Disconnected, ENODEV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", left " << static_cast<int>(c.left));
        PipeDevice pipe;
        auto device = OpenInterface(pipe, InterfaceLengths());
        ASSERT_TRUE(device);
        const std::wstring path = hid.Interfaces[0].Path;
        hid.FailingTransfers = {{path, c.code}};
        if (c.left == Left::IdsUnanswered || c.left == Left::Nothing)
            hid.Interfaces[0].Ids.reset();
        if (c.left == Left::InterfaceUnlisted || c.left == Left::Nothing)
            hid.Interfaces[0].Listed = false;
        Bytes got(15);
        const base::IoResult read = device->ReadReport(got, 1000ms);
        EXPECT_EQ(read.Status, c.expected);
        EXPECT_EQ(read.Error, c.error);
        const base::IoResult written = device->WriteReport(Bytes(16), 1000ms);
        EXPECT_EQ(written.Status, c.expected);
        EXPECT_EQ(written.Error, c.error);
    }
}

TEST_F(WindowsHidTest, OpenFailuresAreExplained) {
    PipeDevice mute;
    hid.Interfaces = {
        {L"\\\\?\\hid#locked", nullptr, InterfaceIds, InterfaceLengths()},
        {L"\\\\?\\hid#mute", &mute, InterfaceIds, std::nullopt},
    };
    EXPECT_EQ(transport.Open("\\\\?\\hid#locked").Result, base::IoResult::Failed(EACCES));
    EXPECT_EQ(transport.Open("\\\\?\\hid#mute").Result, base::IoResult::Failed(EIO));
    // Another tester holds it: the operator is told it is in use.
    hid.Interfaces.push_back({L"\\\\?\\hid#taken", nullptr, InterfaceIds, InterfaceLengths(), true,
                              ERROR_SHARING_VIOLATION});
    EXPECT_EQ(transport.Open("\\\\?\\hid#taken").Result, base::IoResult::Failed(EBUSY));
}

// What keeps a second tester off the interface is the open the system is asked for: read and write, shared with
// nobody; the listing's query handle asks for no access and shares with everyone, so it never stands in the
// way. Proven on a file, where the system enforces share modes (Wine grants a second open of a HID device
// whatever the share mode).
TEST(WindowsHidSystemTest, TransferHandleSharesWithNobodyAndTheQueryHandleWithEveryone) {
    testsupport::TempFolder folder;
    const std::wstring path = platform::windows::Widen(folder.Path() + "\\interface");
    base::windows::UniqueHandle made(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(made.Valid());
    made.Reset();

    platform::windows::HidSystem& system = platform::windows::DefaultHidSystem();
    const base::windows::UniqueHandle query = system.Open(path, false);
    ASSERT_TRUE(query.Valid());
    const base::windows::UniqueHandle first = system.Open(path, true);
    ASSERT_TRUE(first.Valid());
    const base::windows::UniqueHandle second = system.Open(path, true);
    EXPECT_FALSE(second.Valid());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(system.Open(path, false).Valid());
}

} // namespace
