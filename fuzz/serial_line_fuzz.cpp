// The POSIX serial line over a real pseudo-terminal, its reads interrupted by signals all the while (EINTR),
// with the fuzzer deciding what the device sends and in which chunks, each read's size and time-out record, the
// requests written, and when the device hangs up. Whatever happens, a read returns no more than asked, exactly the
// next bytes the device sent, and "gone" only after the device went.
#include "FuzzScript.h"
#include "platform/LineSettings.h"
#include "platform/posix/PosixSerialPort.h"
#include "support/SignalStorm.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using Script = FuzzScript;

void Require(bool ok) {
    if (!ok)
        __builtin_trap();
}

platform::CommTimeouts TimeoutsFrom(Script& script) {
    const std::uint8_t shape = script.Next();
    if (shape % 4 == 0)
        return {platform::MaxDword, 0, 0, 5, 5}; // drain: what is there, at once
    // A total time-out always bounds the read, so that no input can block the fuzzer; a few milliseconds.
    const std::uint32_t interval = (shape / 4) % 4;
    const std::uint32_t constant = 1 + (shape / 16) % 4;
    return {interval, 0, constant, 5, 5};
}

// Whatever the device wrote and nobody read yet.
class Device {
  public:
    explicit Device(base::posix::UniqueFd master) : master_(std::move(master)) {}

    void Send(Script& script) {
        if (!master_.Valid())
            return;
        std::vector<std::uint8_t> chunk(script.Next() % 32);
        for (std::uint8_t& byte : chunk)
            byte = script.Next();
        const ssize_t wrote = ::write(master_.Get(), chunk.data(), chunk.size());
        for (ssize_t k = 0; k < wrote; ++k)
            pending_.push_back(chunk[static_cast<std::size_t>(k)]);
    }

    // What the tester wrote is taken off the line, so the pseudo-terminal never fills.
    void Swallow() {
        std::uint8_t scratch[256];
        while (master_.Valid() && ::read(master_.Get(), scratch, sizeof scratch) > 0) {
        }
    }

    void HangUp() { master_.Reset(); }
    bool Gone() const { return !master_.Valid(); }

    // The bytes read must be the oldest not yet read, in order.
    void Check(const std::uint8_t* bytes, std::size_t count) {
        Require(count <= pending_.size());
        for (std::size_t k = 0; k < count; ++k) {
            Require(bytes[k] == pending_.front());
            pending_.pop_front();
        }
    }

  private:
    base::posix::UniqueFd master_;
    std::deque<std::uint8_t> pending_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One storm for the whole run, on the thread that runs the inputs.
    static testing_support::SignalStorm storm(std::chrono::microseconds(150));

    base::posix::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0)
        return 0;
    const char* path = ::ptsname(master.Get());
    if (path == nullptr)
        return 0;
    std::unique_ptr<platform::SerialLine> line = platform::posix::DefaultSerialOpener().Open(path).Line;
    if (!line)
        return 0;
    static const auto settings = platform::BuildLineSettings(
        "baud=19200 parity=N data=8 stop=1 to=off xon=off odsr=off octs=off dtr=off rts=off idsr=off");
    Require(settings && line->SetCommState(*settings).Ok());

    Device device(std::move(master));
    Script script{data, size};
    bool disconnected = false;
    while (script.More()) {
        switch (script.Next() % 4) {
        case 0:
            device.Send(script);
            break;
        case 1: {
            Require(line->SetCommTimeouts(TimeoutsFrom(script)).Ok());
            std::vector<std::uint8_t> buffer(1 + script.Next() % 24);
            const base::IoResult got = line->Read(buffer);
            Require(got.Count <= buffer.size());
            device.Check(buffer.data(), got.Count);
            if (got.Status == base::IoStatus::Disconnected) {
                Require(device.Gone());
                disconnected = true;
            }
            // Once gone, a line stays gone: no spinning on a dead descriptor.
            if (disconnected)
                Require(got.Status == base::IoStatus::Disconnected);
            Require(got.Status != base::IoStatus::OsError);
            break;
        }
        case 2: {
            std::vector<std::uint8_t> request(1 + script.Next() % 16, 0x55);
            const base::IoResult wrote = line->Write(request);
            if (!device.Gone()) {
                Require(wrote.Status == base::IoStatus::Ok && wrote.Count == request.size());
                device.Swallow();
            } else {
                Require(wrote.Status != base::IoStatus::Ok);
            }
            break;
        }
        default:
            device.HangUp();
            break;
        }
    }
    return 0;
}
