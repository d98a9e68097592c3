#include "ui/win32/WindowProgram.h"

#include "app/PelkanTesterApp.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/win32/MainWindow.h"

#include <cstdlib>

namespace ui::win32 {

int RunWindowProgram(const std::function<void(MainWindow&, CPelkanTesterDlg&)>& prepare) {
    theApp.MainWindowRunner = [&prepare](CPelkanTesterApp& app) {
        CPelkanTesterDlg dlg(app);
        MainWindow window(dlg);
        window.Initialise();
        if (prepare)
            prepare(window, dlg);
        window.Show();
        window.Run();
        // Closed a second time while a command still waits on the link (see MainWindow::Close): the operator
        // wants out now, so end rather than linger unseen. The system closes the ports.
        if (window.ClosedDuringCommand())
            std::_Exit(0);
    };
    theApp.InitInstance();
    return 0;
}

} // namespace ui::win32
