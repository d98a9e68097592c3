// A bare Qt window of a given size, from process start to its first frame on screen: what any Qt window
// costs, against which bench/run sets the tester's start-up. With "text", the window shows one line of text,
// so it also loads the font database, as every window with text must.
// Usage: bare_window_startup WIDTH HEIGHT [text]
#include "bench/window/FirstFrame.h"

#include <QLabel>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(argc > 2 ? std::atoi(argv[1]) : 640, argc > 2 ? std::atoi(argv[2]) : 480);
    if (argc > 3 && std::strcmp(argv[3], "text") == 0)
        new QLabel(QStringLiteral("Test All ran 3 tests."), &window);
    new bench::FirstFrame(window);
    window.show();
    return QApplication::exec();
}
