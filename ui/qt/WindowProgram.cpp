#include "ui/qt/WindowProgram.h"

#include "app/PelkanTesterApp.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/MainWindow.h"

#include <QApplication>

#include <cstdlib>

namespace ui::qt {

int RunWindowProgram(int argc, char** argv,
                     const std::function<void(MainWindow&, CPelkanTesterDlg&)>& prepare) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pelkan-tester"));

    theApp.MainWindowRunner = [&prepare](CPelkanTesterApp& app) {
        CPelkanTesterDlg dlg(app);
        MainWindow window(dlg);
        window.Initialise();
        if (prepare)
            prepare(window, dlg);
        window.show();
        QApplication::exec();
        // Closed a second time while a command still waits on the link (see MainWindow::closeEvent): the
        // operator wants out now, so end rather than linger unseen. The system closes the ports.
        if (window.ClosedDuringCommand())
            std::_Exit(0);
    };
    theApp.InitInstance();
    return 0;
}

} // namespace ui::qt
