/*
 * Chooses between socket and hidraw transports from a folder name, usually taken from the
 * environment.
 */
#include "platform/HidTransport.h"

#include <cstdlib>

#include "platform/HidSocketTransport.h"
#include "platform/HidrawTransport.h"

namespace platform {

std::unique_ptr<HidTransport> MakeHidTransport(const char* hidDir) {
    if (hidDir != nullptr && hidDir[0] != '\0')
        return std::make_unique<HidSocketTransport>(hidDir);
    return std::make_unique<HidrawTransport>();
}

std::unique_ptr<HidTransport> MakeHidTransport() {
    return MakeHidTransport(std::getenv("PELKAN_HID_DIR"));
}

HidTransport& DefaultHidTransport() {
    // The environment is read on the first call only; changing the variable later has no effect on
    // this transport.
    static const std::unique_ptr<HidTransport> transport = MakeHidTransport();
    return *transport;
}

} // namespace platform
