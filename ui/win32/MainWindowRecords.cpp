// The Records pane in the Win32 window: its model over the store the environment names and the recorder of
// this window's commands, and its view beside the two panes.
#include "app/PelkanTesterApp.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/RunRecorder.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/WideText.h"

namespace ui::win32 {

void MainWindow::CreateRecordsPane() {
    const platform::System& system = dlg_.App().System();
    // The pane names the unit, the operator and the station of the records this window's commands leave.
    RunRecorder& recorder = controller_->Recorder();
    recordsSource_ =
        DefaultStoreRecordsSource(system.getEnv, recorder.Station(),
                                  {[&recorder](const std::string& serial) { recorder.SetUnitSerial(serial); },
                                   [&recorder](const std::string& name) { recorder.SetOperator(name); },
                                   [&recorder](const std::string& name) { recorder.SetStation(name); }});
    records_ = std::make_unique<RecordsPane>(*recordsSource_, controller_->RecordsPaneEnvironment([this] {
        // As the Test All button would: the count is what the main window's field holds.
        wchar_t name[64] = {};
        GetDlgItemTextW(main_, IdTestAll, name, static_cast<int>(std::size(name)));
        std::wstring shown(name);
        std::erase(shown, L'&');
        RunOperatorCommand(std::move(shown), CPelkanTesterDlg::IsStoppable(IdTestAll),
                           [this] { dlg_.OnCommand(IdTestAll); });
    }));
    recordsView_ = std::make_unique<RecordsView>(
        main_, *records_, [this] { return blocking_; }, [this](HWND control) { FitText(control); });
    records_->SetListener([this](const RecordsPaneEvent& event) {
        recordsView_->Show(event);
        if (event.kind == RecordsPaneEvent::Kind::Shown && menu_)
            CheckMenuItem(menu_.Get(), CmdRecordsPane,
                          MF_BYCOMMAND | (event.flag ? MF_CHECKED : MF_UNCHECKED));
    });
    controller_->FeedRecordsPane(*records_);
}

} // namespace ui::win32
