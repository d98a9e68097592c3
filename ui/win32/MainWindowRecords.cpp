// The Records pane in the Win32 window: its model over the store the environment names, its view beside the
// two panes, and the station's name and clock as Windows gives them.
#include "app/PelkanTesterApp.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/WideText.h"

namespace ui::win32 {
namespace {

std::string HostName() {
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return Narrow(std::wstring_view(name, size));
}

std::int64_t Milliseconds(const FILETIME& time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    constexpr std::uint64_t From1601To1970 = 11644473600000ULL; // ms between the two epochs
    return static_cast<std::int64_t>(value.QuadPart / 10000 - From1601To1970);
}

// The station's clock: now, and its offset from UTC now.
records::Timestamp StationNow() {
    FILETIME utc{};
    GetSystemTimeAsFileTime(&utc);
    FILETIME local{};
    FileTimeToLocalFileTime(&utc, &local);
    const std::int64_t utcMs = Milliseconds(utc);
    return {std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(utcMs)),
            std::chrono::minutes((Milliseconds(local) - utcMs) / 60000)};
}

} // namespace

void MainWindow::CreateRecordsPane() {
    const platform::System& system = dlg_.App().System();
    recordsSource_ = DefaultStoreRecordsSource(system.getEnv, HostName());
    RecordsPane::Environment environment;
    environment.clock = system.clock;
    environment.now = &StationNow;
    environment.getEnv = system.getEnv;
    environment.startTestAll = [this] {
        // As the Test All button would: the count is what the main window's field holds.
        wchar_t name[64] = {};
        GetDlgItemTextW(main_, IdTestAll, name, static_cast<int>(std::size(name)));
        std::wstring shown(name);
        std::erase(shown, L'&');
        RunOperatorCommand(std::move(shown), CPelkanTesterDlg::IsStoppable(IdTestAll),
                           [this] { dlg_.OnCommand(IdTestAll); });
    };
    records_ = std::make_unique<RecordsPane>(*recordsSource_, std::move(environment));
    recordsView_ = std::make_unique<RecordsView>(
        main_, *records_, [this] { return blocking_; }, [this](HWND control) { FitText(control); });
    records_->SetListener([this](const RecordsPaneEvent& event) {
        recordsView_->Show(event);
        if (event.kind == RecordsPaneEvent::Kind::Shown && menu_)
            CheckMenuItem(menu_.Get(), CmdRecordsPane,
                          MF_BYCOMMAND | (event.flag ? MF_CHECKED : MF_UNCHECKED));
    });
}

} // namespace ui::win32
