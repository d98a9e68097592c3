// The USB link against a virtual HID device whose report descriptor and input reports come from the fuzzer:
// declared lengths of any size, reports longer or shorter than declared. Nothing may be read or written
// beyond the frame buffers (AddressSanitizer watches), and nothing may block.
#include "app/PelkanTesterApp.h"
#include "platform/posix/FdHidDevice.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class OneDeviceTransport final : public platform::HidTransport {
  public:
    OneDeviceTransport(int fd, std::vector<std::uint8_t> descriptor)
        : fd_(fd), descriptor_(std::move(descriptor)) {}
    std::vector<platform::HidDeviceInfo> Enumerate() override { return {{"fuzz", 0x1808, 0x5555}}; }
    platform::HidOpenResult Open(const std::string&) override {
        platform::HidOpenResult result;
        if (fd_ < 0)
            return result; // opened once: a second search finds the device gone
        result.Device = std::make_unique<platform::posix::FdHidDevice>(
            base::posix::UniqueFd(fd_), platform::posix::FdHidDevice::Kind::Socket, 0x1808, 0x5555,
            descriptor_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
    std::vector<std::uint8_t> descriptor_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    std::size_t pos = 0;
    std::size_t descriptorLength = std::min<std::size_t>(data[pos++], size - 1);
    std::vector<std::uint8_t> descriptor(data + pos, data + pos + descriptorLength);
    pos += descriptorLength;

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    // Queue the device's input reports: a length byte, then that many bytes (up to what is left).
    int reports = 0;
    while (pos < size && reports < 8) {
        const std::size_t asked = data[pos++];
        const std::size_t length = std::min(asked, size - pos);
        if (::send(pair[1], data + pos, length, MSG_NOSIGNAL) < 0)
            break;
        pos += length;
        ++reports;
    }

    OneDeviceTransport transport(pair[0], std::move(descriptor));
    platform::VirtualClock clock;
    platform::System system;
    system.clock = &clock;
    system.hid = &transport;
    CPelkanTesterApp app(system);
    app.SelectLink(links::LinkKind::Usb);
    app.FindUsbInterface();
    // One exchange per queued report, so no read waits for a report that never comes.
    for (int i = 0; i < reports && app.InterfaceConnected(); ++i) {
        for (int k = 0; k <= 13; ++k)
            app.Request(k) = static_cast<std::uint8_t>(k == 1 ? 0x02 : 0);
        app.FillChecksum();
        app.ClearResponse();
        app.SendRequest();
        // The device takes what was written, so long output reports never fill the socket and stall the write.
        std::uint8_t taken[1 << 16];
        while (::recv(pair[1], taken, sizeof taken, MSG_DONTWAIT) > 0) {
        }
        app.ReadResponse();
    }
    ::close(pair[1]);
    return 0;
}
