// How the window copes with a very long debugging list: 1,000,000 lines logged by a command on the worker
// thread, carried to the GUI thread and appended to the list behind the shown window; then single lines
// appended to that long list, each applied and drawn before the next, for the cost of one more line; then
// lines trickling in while a GUI timer measures how responsive the window stays. Prints times and peak
// memory. Not a test: run it by hand (QT_QPA_PLATFORM=offscreen works).
// Usage: window_list_bench [LINES [SINGLE_LINES]]
#include "app/PelkanTesterApp.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/LogView.h"
#include "ui/qt/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int LineCount = 1'000'000;
int SingleCount = 1000;

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PELKAN_COM1", "/dev/null");
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1)
        LineCount = std::atoi(argv[1]);
    if (argc > 2)
        SingleCount = std::max(1, std::atoi(argv[2]));
    std::printf("peak memory at start: %ld KiB\n", PeakKilobytes());

    CPelkanTesterApp app;
    CPelkanTesterDlg dlg(app);
    ui::qt::MainWindow window(dlg);
    window.Initialise();
    window.show();
    QApplication::processEvents();
    ui::qt::LogListModel* model = window.MainView()->ListModel(ui::IdDebugList);
    const int before = model->Count();

    QElapsedTimer timer;
    timer.start();
    window.RunCommand(QStringLiteral("log"), [&app] {
        for (int k = 0; k < LineCount; ++k)
            app.LogLine("Running Test# " + std::to_string(k));
    });
    while (window.Busy() || model->Count() < before + LineCount)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    qint64 logged = timer.elapsed();
    timer.restart();
    window.MainView()->ListView(ui::IdDebugList)->viewport()->repaint();
    qint64 painted = timer.elapsed();
    std::printf(
        "worker LogLine -> list model: %d lines in %lld ms (%.2f us/line); repaint at the end %lld ms\n",
        LineCount, static_cast<long long>(logged), 1000.0 * static_cast<double>(logged) / LineCount,
        static_cast<long long>(painted));
    std::printf("peak memory after the window's list: %ld KiB\n", PeakKilobytes());

    // One line at a time, each applied and drawn before the next: what every further line costs the GUI
    // thread once the list is long.
    timer.restart();
    for (int k = 0; k < SingleCount; ++k) {
        model->AppendLine("Single " + std::to_string(k));
        QApplication::processEvents();
    }
    double singleMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%d lines appended one by one to %d: %.3f ms per line\n", SingleCount,
                model->Count() - SingleCount, singleMs / SingleCount);

    // Lines that trickle in (Test All's pace, faster) once the list is long: how late does a 10 ms timer on
    // the GUI thread fire meanwhile, and how long until the last line is on screen?
    constexpr int Trickle = 1000;
    QElapsedTimer sinceTick;
    qint64 worstLag = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstLag = std::max(worstLag, sinceTick.elapsed() - 10);
        sinceTick.restart();
    });
    int count = model->Count();
    timer.restart();
    sinceTick.start();
    tick.start();
    window.RunCommand(QStringLiteral("trickle"), [&app] {
        for (int k = 0; k < Trickle; ++k) {
            app.LogLine("Pass");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (window.Busy() || model->Count() < count + Trickle)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    std::printf("%d more lines, one every 2 ms: shown after %lld ms; GUI timer late by at most %lld ms\n",
                Trickle, static_cast<long long>(timer.elapsed()), static_cast<long long>(worstLag));
    std::printf("peak memory at the end: %ld KiB\n", PeakKilobytes());
    return 0;
}
