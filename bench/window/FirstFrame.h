// Reports when a window's first frame is on screen: the monotonic time in nanoseconds (comparable with the
// starting process's own clock), and the window's size; then the program ends.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace bench {

class FirstFrame final : public QObject {
  public:
    explicit FirstFrame(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The frame is painted in one go with its children and flushed before the event loop turns again.
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("first_frame_ns %lld\nsize %dx%d\n",
                            static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
                            window_.width(), window_.height());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

  private:
    QWidget& window_;
    bool seen_ = false;
};

} // namespace bench
