#include "platform/SerialDevices.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace platform {
namespace {

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

} // namespace

std::string SerialDeviceInfo::Description() const {
    if (DeviceKind == Kind::Uart) {
        // Port type numbers of the kernel's serial core for the common UARTs.
        static constexpr std::pair<int, const char*> UartNames[] = {
            {1, "8250"}, {2, "16450"}, {3, "16550"}, {4, "16550A"}};
        const std::string text = "UART";
        auto known = std::find_if(std::begin(UartNames), std::end(UartNames),
                                  [this](const auto& entry) { return entry.first == UartType; });
        // The driver adds nothing here: the serial core's own port driver stands between.
        return text + (known != std::end(UartNames) ? std::string(" ") + known->second
                                                    : " type " + std::to_string(UartType));
    }
    std::string text = Product.empty() ? "USB serial device" : Product;
    if (!Manufacturer.empty() && Product.rfind(Manufacturer, 0) != 0)
        text = Manufacturer + " " + text;
    text += ", USB " + Hex4(VendorId) + ":" + Hex4(ProductId);
    if (!SerialNumber.empty())
        text += ", serial " + SerialNumber;
    if (!Driver.empty())
        text += ", " + Driver;
    return text;
}

} // namespace platform
