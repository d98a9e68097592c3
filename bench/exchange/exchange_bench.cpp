// Figures for the tester's own exchange and Test All, run against the simulator by bench/run.
//   exchange_bench exchange DEVICE COUNT [BAUD]  -> one exchange latency in microseconds per line
//   exchange_bench usb-exchange COUNT            -> the same over the USB link (bench/hidraw/run, in a VM)
//   exchange_bench testall DEVICE REPETITIONS     -> wall, mandated sleep and CPU milliseconds
#include "app/PelkanTesterApp.h"
#include "link/Rs232Link.h"
#include "link/UsbLink.h"
#include "app/SerialMenu.h"
#include "proto/CheckBytes.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

// The system clock, counting what the tester asks to sleep: the sleeps its procedures mandate.
class CountingClock final : public platform::Clock {
public:
    platform::TimePoint Now() const override { return inner_.Now(); }
    void Sleep(platform::Milliseconds duration) override {
        slept_ += duration;
        ++sleeps_;
        const auto start = std::chrono::steady_clock::now();
        inner_.Sleep(duration);
        overslept_ += std::chrono::steady_clock::now() - start - duration;
    }
    platform::Milliseconds Slept() const { return slept_; }
    long Sleeps() const { return sleeps_; }
    // How much longer the sleeps took than asked: the system's wake-up, not the tester's work.
    double OversleptMs() const { return std::chrono::duration<double, std::milli>(overslept_).count(); }

private:
    platform::SystemClock inner_;
    platform::Milliseconds slept_{0};
    long sleeps_ = 0;
    std::chrono::steady_clock::duration overslept_{0};
};

platform::System SystemFor(const std::string& device, platform::Clock& clock) {
    platform::System system = platform::DefaultSystem();
    system.clock = &clock;
    system.getEnv = [device](const std::string& name) -> std::optional<std::string> {
        if (name == "PELKAN_COM1")
            return device;
        return std::nullopt;
    };
    return system;
}

// The process's own processor time, user and system.
#ifdef _WIN32
double CpuMs() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}
#else
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}
#endif

// One GM request and its reply, `count` times over the link the app has open: one latency per line.
int Exchanges(CPelkanTesterApp& app, int count) {
    static constexpr std::uint8_t Gm[14] = {0xFF, 0x02, 0x05, 0x68, 0x6A, 0x01, 0x01};
    const double cpuBefore = CpuMs();
    for (int i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < 14; ++k)
            app.Request(k) = Gm[k];
        app.FillChecksum();
        app.ClearResponse();
        app.SendRequest();
        app.ReadResponse();
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        if (app.Response(1) != 0x82)
            std::fprintf(stderr, "unexpected reply %02X %02X\n", app.Response(0), app.Response(1));
        std::printf("%lld\n", static_cast<long long>(us.count()));
    }
    // The client's own processor time, printing included, as every client here prints one line per exchange.
    std::fprintf(stderr, "cpu_us %.0f\n", (CpuMs() - cpuBefore) * 1000.0);
    return 0;
}

int Exchange(const std::string& device, int count, unsigned baud) {
    platform::SystemClock clock;
    CPelkanTesterApp app(SystemFor(device, clock));
    for (const auto& choice : app::BaudChoices)
        app.*choice.Flag = choice.Baud == baud ? 1 : 0;
    app.OpenSerialPort();
    if (!app.Exchange().Serial().IsOpen()) {
        std::fprintf(stderr, "cannot open %s\n", device.c_str());
        return 1;
    }
    return Exchanges(app, count);
}

// Over the first USB interface the system lists (hidraw, or the virtual devices of PELKAN_HID_DIR).
int UsbExchange(int count) {
    CPelkanTesterApp app(platform::DefaultSystem());
    app.SelectLink(links::LinkKind::Usb);
    if (!app.FindUsbInterface()) {
        std::fprintf(stderr, "no USB interface found\n");
        return 1;
    }
    return Exchanges(app, count);
}

int TestAll(const std::string& device, int repetitions) {
    CountingClock clock;
    CPelkanTesterApp app(SystemFor(device, clock));
    CPelkanTesterDlg dialog(app);
    dialog.OnInitDialog();
    dialog.Texts.TypeText(ui::IdRepetitions, std::to_string(repetitions));
    double cpuBefore = CpuMs();
    auto start = std::chrono::steady_clock::now();
    dialog.TestAll();
    double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double cpuMs = CpuMs() - cpuBefore;
    std::printf("wall_ms %.1f\nslept_ms %lld\nsleeps %ld\noverslept_ms %.1f\ncpu_ms %.1f\npassed %d\n", wallMs,
                static_cast<long long>(clock.Slept().count()), clock.Sleeps(), clock.OversleptMs(), cpuMs,
                proto::Totals(dialog.Counts).Passed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "exchange") == 0)
        return Exchange(argv[2], std::atoi(argv[3]), argc >= 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 19200);
    if (argc >= 3 && std::strcmp(argv[1], "usb-exchange") == 0)
        return UsbExchange(std::atoi(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "testall") == 0)
        return TestAll(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: %s exchange DEVICE COUNT [BAUD] | usb-exchange COUNT | testall DEVICE REPETITIONS\n",
                 argv[0]);
    return 2;
}
