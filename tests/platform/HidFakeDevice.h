// A virtual HID device for tests: a listening SOCK_SEQPACKET socket served by its own thread. Every
// connection gets the hello, every message received is recorded as one output report and may be answered with
// one input report chosen by the test.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Vendor-defined, no report IDs: 16-byte input reports, 15-byte output reports.
Bytes InterfaceDescriptor(std::uint8_t inputBytes = 16, std::uint8_t outputBytes = 15);
Bytes Hello(std::uint16_t vendorId, std::uint16_t productId, const Bytes& descriptor);

class FakeHidSocketDevice {
  public:
    using Responder = std::function<std::optional<Bytes>(std::span<const std::uint8_t> report)>;

    FakeHidSocketDevice(std::string path, Bytes hello, Responder responder = {});
    ~FakeHidSocketDevice();
    FakeHidSocketDevice(const FakeHidSocketDevice&) = delete;
    FakeHidSocketDevice& operator=(const FakeHidSocketDevice&) = delete;

    // Closes the listener and every connection and removes the socket file, as an unplugged device.
    void Unplug();
    std::vector<Bytes> Received() const;
    int Connections() const;
    const std::string& Path() const { return SocketPath; }

  private:
    void Serve();

    std::string SocketPath;
    Bytes HelloMessage;
    Responder Respond;
    int Listener = -1;
    int WakeRead = -1;
    int WakeWrite = -1;
    mutable std::mutex Lock; //!< guards ReceivedReports and AcceptedCount, written by the serving thread
    std::vector<Bytes> ReceivedReports;
    int AcceptedCount = 0;
    std::thread Server;
};

// A socket bound and listening but never accepting, so never saying hello: a connection to it waits in its
// queue, where a test can see it.
class SilentListener {
  public:
    explicit SilentListener(const std::string& path);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    // Whether anyone has tried to connect (a connection is waiting to be accepted).
    bool Dialled() const;
    int Fd;
    bool Bound = false;
};

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes);
void WriteFile(const std::string& path, const std::string& text);

} // namespace testsupport
