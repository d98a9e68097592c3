// The virtual HID hello message as a device might send it: any bytes must parse or be refused, never crash.
#include "platform/posix/HidSocketTransport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto hello = platform::posix::ParseHidHello({data, size});
    if (hello && size < 4)
        __builtin_trap(); // vendor and product IDs need four bytes
    return 0;
}
