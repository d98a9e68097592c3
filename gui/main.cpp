// pelkan-tester: the tester's window.
#include "app/PelkanTesterApp.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/MainWindow.h"

#include <QApplication>
#include <QIcon>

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
    };
    theApp.InitInstance();
    return 0;
}
