// The tester's window from process start to its first frame on screen, started exactly as pelkan-tester
// starts. bench/run times it from its own spawn of the process and compares it with bare_window_startup.
#include "bench/window/FirstFrame.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/WindowProgram.h"

int main(int argc, char** argv) {
    return ui::qt::RunWindowProgram(
        argc, argv, [](ui::qt::MainWindow& window, CPelkanTesterDlg&) { new bench::FirstFrame(window); });
}
