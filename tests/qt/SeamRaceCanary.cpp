// A real race across Qt's event queue, which ThreadSanitizer must report with the project's suppressions in
// force: the worker posts work that reads a value, then writes the value. If the suppressions hid this, they
// would hide the same fault in the window's own hand-overs. Built and run only under ThreadSanitizer.
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <thread>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int shared = 0;
    int seen = -1;
    std::thread worker([&] {
        QMetaObject::invokeMethod(
            &application, [&] { seen = shared; }, Qt::QueuedConnection);
        shared = 1;
    });
    QTimer::singleShot(200, &application, &QCoreApplication::quit);
    QCoreApplication::exec();
    worker.join();
    return seen == -1 ? 1 : 0;
}
