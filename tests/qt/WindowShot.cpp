// Renders the window as an operator sees it at work into a PNG, for docs/window.png: the real program's
// start-up (COM1 as PELKAN_COM1 says, normally the simulator), both panes shown, a Test All of three runs and
// one custom message. Fails, with a reason on stderr, when a step does not finish or the picture is not the
// window's. scripts/screenshot runs it under a virtual X server.
// Usage: pelkan_window_shot OUT.png
#include "ui/Commands.h"
#include "ui/CustomMsgDlg.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/WindowProgram.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <string>

namespace {

// The GM check's request, sent by hand.
const char* const CustomRow[] = {"FF", "02", "05", "68", "6A", "01", "01"};

bool Fail(const char* why) {
    std::fprintf(stderr, "pelkan_window_shot: %s\n", why);
    return false;
}

bool WaitIdle(ui::qt::MainWindow& window) {
    QDeadlineTimer deadline(30000);
    while (window.Busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let the last changes reach the screen.
    QTest::qWait(100);
    return !window.Busy();
}

void Type(QWidget* edit, const char* text) {
    auto* line = qobject_cast<QLineEdit*>(edit);
    line->selectAll();
    QTest::keyClicks(line, QString::fromLatin1(text));
}

bool Shoot(ui::qt::MainWindow& window, const QString& path) {
    if (!QTest::qWaitForWindowExposed(&window))
        return Fail("the window never showed");
    // One command at a time, as the operator gives them: the window takes no input while one runs.
    for (int item : {ui::CmdCustomMessages, ui::CmdEidSidMessages}) {
        window.MenuAction(item)->trigger();
        if (!WaitIdle(window))
            return Fail("showing a pane did not finish");
    }
    if (!window.CustomView()->isVisible() || !window.EidSidView()->isVisible())
        return Fail("a pane is not shown");

    ui::qt::DialogView* main = window.MainView();
    Type(main->Control(ui::IdRepetitions), "3");
    QTest::mouseClick(qobject_cast<QPushButton*>(main->Control(ui::IdTestAll)), Qt::LeftButton);
    if (!WaitIdle(window))
        return Fail("Test All did not finish");

    ui::qt::DialogView* custom = window.CustomView();
    for (std::size_t k = 0; k < std::size(CustomRow); ++k)
        Type(custom->Control(ui::CustomRowEdits[0][k]), CustomRow[k]);
    QTest::mouseClick(qobject_cast<QPushButton*>(custom->Control(ui::IdSendMessage1)), Qt::LeftButton);
    if (!WaitIdle(window))
        return Fail("the custom message did not finish");

    const QImage shot = window.grab().toImage();
    if (shot.size() != window.size())
        return Fail("the picture is not the window's size");
    if (window.width() < main->width() || window.height() < main->height())
        return Fail("the window is smaller than its dialog");
    if (!shot.save(path, "PNG"))
        return Fail("the picture cannot be written");
    std::printf("size %dx%d\n", shot.width(), shot.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    bool shot = false;
    ui::qt::RunWindowProgram(argc, argv, [&](ui::qt::MainWindow& window, CPelkanTesterDlg&) {
        QTimer::singleShot(0, &window, [&] {
            shot = Shoot(window, path);
            window.close();
        });
    });
    return shot ? 0 : 1;
}
