// A fake sysfs and /dev in a scratch folder, laid out as the kernel and udev lay them out for serial devices:
// /sys/class/tty/NAME links into a device tree, USB devices carry their attributes above the tty, and udev's
// /dev/serial/by-id links point at the nodes. A node may be a link to a real pseudo-terminal, so a test can
// open "the adapter" through its stable name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace testing_support {

class FakeSerialTree {
  public:
    FakeSerialTree();
    ~FakeSerialTree();
    FakeSerialTree(const FakeSerialTree&) = delete;
    FakeSerialTree& operator=(const FakeSerialTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string SysClassTty() const { return root_ + "/sys/class/tty"; }
    std::string Dev() const { return root_ + "/dev"; }

    // A USB serial device, described by chained calls: UsbAdapter("ttyUSB0").Maker("FTDI",
    // "FT232R").ById(...).
    struct UsbAdapter {
        explicit UsbAdapter(std::string ttyName) : name(std::move(ttyName)) {}
        UsbAdapter& Ids(std::uint16_t vendor, std::uint16_t product) {
            vendorId = vendor;
            productId = product;
            return *this;
        }
        UsbAdapter& Maker(std::string maker, std::string productName) {
            manufacturer = std::move(maker);
            product = std::move(productName);
            return *this;
        }
        UsbAdapter& Serial(std::string number) {
            serial = std::move(number);
            return *this;
        }
        UsbAdapter& Driver(std::string kernelDriver) {
            driver = std::move(kernelDriver);
            return *this;
        }
        UsbAdapter& ById(std::string link) {
            byId = std::move(link);
            return *this;
        }
        UsbAdapter& LinkedTo(std::string target) {
            nodeTarget = std::move(target);
            return *this;
        }
        UsbAdapter& CdcAcm() {
            cdcAcm = true;
            driver = "cdc_acm";
            return *this;
        }

        std::string name;
        std::uint16_t vendorId = 0x0403;
        std::uint16_t productId = 0x6001;
        std::string manufacturer;
        std::string product;
        std::string serial;
        std::string driver = "ftdi_sio";
        std::string byId;       //!< name of the /dev/serial/by-id link; empty: none
        std::string nodeTarget; //!< what the node links to (a pseudo-terminal); empty: an empty file
        bool cdcAcm = false;    //!< the tty sits on the interface itself, as cdc_acm's do
    };
    // The common FT232R adapter with serial number A10K2J3 and the by-id link udev gives it.
    static UsbAdapter Ftdi(std::string ttyName = "ttyUSB0") {
        return std::move(UsbAdapter(std::move(ttyName))
                             .Maker("FTDI", "FT232R USB UART")
                             .Serial("A10K2J3")
                             .ById("usb-FTDI_FT232R_USB_UART_A10K2J3-if00-port0"));
    }
    // Returns the path a user would map: the by-id link when there is one, else the node.
    std::string AddUsbAdapter(const UsbAdapter& adapter);
    // A serial-core port; type 0 is what the kernel reports where no UART answered. Its node is an empty
    // file, or a link to nodeTarget (a pseudo-terminal) when one is given.
    void AddUart(const std::string& name, int type, const std::string& nodeTarget = "");
    // The consoles the kernel writes to, as console/active lists them: "tty0 ttyS0".
    void SetActiveConsoles(const std::string& names);
    // A tty with no device behind it (a virtual console).
    void AddVirtualTty(const std::string& name);

  private:
    void AddClassEntry(const std::string& name, const std::string& deviceDir);
    std::string root_;
    int usbDevices_ = 0;
};

} // namespace testing_support
