// pelkan-interface-sim: plays the diagnostic interface for the tester on a pseudo-terminal, on virtual HID
// sockets and as kernel HID devices, until a signal or (on request) the end of standard input.
#include "sim/EventLoop.h"
#include "sim/HidDevice.h"
#include "sim/PtyDevice.h"
#include "sim/SimOptions.h"
#include "sim/UhidDevice.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string MakeRunFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelkan-sim-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return {};
    return buffer.data();
}

// The kernel makes a uhid device on a worker; under an emulated processor that can take a while.
constexpr std::chrono::milliseconds UhidNodeTimeout{10000};

int Fail(const std::string& message) {
    std::fprintf(stderr, "pelkan-interface-sim: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const sim::ParseResult parsed = sim::ParseArguments(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "pelkan-interface-sim: %s\n%s", parsed.error.c_str(), sim::UsageText().c_str());
        return 2;
    }
    const sim::SimOptions& options = parsed.options;
    if (options.help) {
        std::fputs(sim::UsageText().c_str(), stdout);
        return 0;
    }

    // Paced bytes are due to the microsecond; the kernel's default 50 us of timer slack would make each late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    base::posix::UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));
    if (!signalFd.Valid())
        return Fail(std::string("signalfd: ") + std::strerror(errno));

    const bool needRunFolder =
        (options.usb && options.hidDir.empty()) || (options.rs232 && options.replugAfterMs);
    const std::string runFolder = needRunFolder ? MakeRunFolder() : std::string();
    if (needRunFolder && runFolder.empty())
        return Fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));

    std::string hidDir = options.hidDir.empty() ? runFolder + "/hid" : options.hidDir;
    bool madeHidDir = false;
    if (options.usb) {
        if (::mkdir(hidDir.c_str(), 0700) == 0)
            madeHidDir = true;
        else if (errno != EEXIST)
            return Fail("cannot make " + hidDir + ": " + std::strerror(errno));
    }

    const sim::Log log(options.log);
    std::vector<std::unique_ptr<sim::Device>> owned;
    std::vector<sim::Device*> devices;
    std::string error;
    int status = 0;
    std::string comPath;

    if (options.rs232) {
        auto pty = std::make_unique<sim::PtyDevice>(
            options, log, options.replugAfterMs ? runFolder + "/com1" : std::string());
        if (!pty->Open(error))
            status = Fail(error);
        comPath = pty->Path();
        devices.push_back(pty.get());
        owned.push_back(std::move(pty));
    }
    if (options.usb && status == 0) {
        for (int k = 0; k < options.devices && status == 0; ++k) {
            const std::string name = "dev" + std::to_string(k);
            auto hid = std::make_unique<sim::HidDevice>(hidDir + "/" + name, name, options, log);
            if (!hid->Listen(error))
                status = Fail(error);
            devices.push_back(hid.get());
            owned.push_back(std::move(hid));
        }
    }

    std::string hidrawNodes;
    if (options.uhid && status == 0) {
        std::vector<sim::UhidDevice*> made;
        for (int k = 0; k < options.devices && status == 0; ++k) {
            const std::string name = "uhid" + std::to_string(k);
            // Unique on the machine, so that each device's hidraw node can be told from any other's.
            const std::string phys = "pelkan-interface-sim/" + std::to_string(::getpid()) + "/" + name;
            auto uhid = std::make_unique<sim::UhidDevice>(name, phys, options, log);
            if (!uhid->Create(error))
                status = Fail(error);
            made.push_back(uhid.get());
            devices.push_back(uhid.get());
            owned.push_back(std::move(uhid));
        }
        // READY promises that the tester can find the devices, so wait for the kernel to finish making them.
        for (std::size_t k = 0; k < made.size() && status == 0; ++k) {
            const std::string node = made[k]->WaitForNode(UhidNodeTimeout);
            if (node.empty())
                std::fprintf(stderr,
                             "pelkan-interface-sim: uhid%zu: no hidraw node appeared within %lld s (are the "
                             "hid-generic module and hidraw in the kernel?)\n",
                             k, static_cast<long long>(UhidNodeTimeout.count() / 1000));
            else
                hidrawNodes += (hidrawNodes.empty() ? "" : ":") + node;
        }
    }

    if (status == 0) {
        if (options.rs232)
            std::printf("PELKAN_COM1=%s\n", comPath.c_str());
        if (options.usb)
            std::printf("PELKAN_HID_DIR=%s\n", hidDir.c_str());
        if (!hidrawNodes.empty())
            std::printf("PELKAN_HIDRAW=%s\n", hidrawNodes.c_str());
        std::printf("READY\n");
        std::fflush(stdout);
        sim::RunEventLoop(devices, signalFd.Get(), options.untilStdinEof);
    }

    devices.clear();
    owned.clear(); // closes every descriptor and removes the sockets and the link
    if (madeHidDir)
        ::rmdir(hidDir.c_str());
    if (!runFolder.empty())
        ::rmdir(runFolder.c_str());
    return status;
}
