// pelkan-tester: the tester's window.
#include "app/PelkanTesterApp.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/MainWindow.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pelkan-tester"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelkan-tester.svg")));

    theApp.MainWindowRunner = [](CPelkanTesterApp& app) {
        CPelkanTesterDlg dlg(app);
        qtview::MainWindow window(dlg);
        window.Initialise();
        window.show();
        QApplication::exec();
        // A command may still be waiting on the link (up to seconds) or running a long Test All (hours): the
        // operator closed the window, so end now rather than linger unseen. The system closes the ports.
        if (window.ClosedDuringCommand())
            std::_Exit(0);
    };
    theApp.InitInstance();
    return 0;
}
