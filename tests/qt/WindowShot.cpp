// Renders the window as it starts (and, with --panes, with both panes shown) into a PNG, for the docs.
// Usage: pelkan_window_shot OUT.png [--panes]
#include "app/PelkanTesterApp.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [--panes]\n", argv[0]);
        return 2;
    }
    bool panes = argc > 2 && std::strcmp(argv[2], "--panes") == 0;
    int status = 1;
    theApp.MainWindowRunner = [&](CPelkanTesterApp& app) {
        CPelkanTesterDlg dlg(app);
        qtview::MainWindow window(dlg);
        window.Initialise();
        window.show();
        if (panes) {
            window.MenuAction(ui::CmdCustomMessages)->trigger();
            window.MenuAction(ui::CmdEidSidMessages)->trigger();
        }
        window.RunCommand(QStringLiteral("Software Information"), [&dlg] { dlg.ShowSoftwareInformation(); });
        QTimer::singleShot(1500, [&] {
            status = window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
            window.close();
        });
        QApplication::exec();
    };
    theApp.InitInstance();
    return status;
}
