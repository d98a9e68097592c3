/*
 * Builds the directories, attribute files and links that a serial port search reads, below one
 * temporary root. Each Add method first creates a device directory, then links it into the class
 * directory, and last adds the node under dev. USB adapters and UARTs share AddClassEntry, while
 * virtual ttys are linked without a device. Names must be unique within a tree, because creating a
 * link that already exists throws.
 */
#include "support/FakeSerialTree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testing_support {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Four lowercase digits with leading zeros, as sysfs prints USB ids: 0x0403 becomes "0403".
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

} // namespace

FakeSerialTree::FakeSerialTree() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/pelkan-serial-tree-XXXXXX";
    if (::mkdtemp(name))
        root_ = name;
    fs::create_directories(SysClassTty());
    fs::create_directories(Dev());
}

FakeSerialTree::~FakeSerialTree() {
    std::error_code ignored;
    // Links are removed without following them, so a pseudo-terminal behind a node is left alone.
    // The error code keeps the destructor from throwing.
    fs::remove_all(root_, ignored);
}

void FakeSerialTree::AddClassEntry(const std::string& name, const std::string& deviceDir) {
    // The class device sits below its device, as ".../ttyUSB0/tty/ttyUSB0", with "device" pointing back up.
    const fs::path classDevice = fs::path(deviceDir) / "tty" / name;
    fs::create_directories(classDevice);
    // Two levels up from DEVICE/tty/NAME is DEVICE itself.
    fs::create_directory_symlink("../..", classDevice / "device");
    fs::create_directory_symlink(fs::relative(classDevice, SysClassTty()), fs::path(SysClassTty()) / name);
}

std::string FakeSerialTree::AddUsbAdapter(const UsbAdapter& adapter) {
    // The counter gives each adapter its own port directory: 1-1, then 1-2.
    const std::string port = "1-" + std::to_string(++usbDevices_);
    const fs::path usbDevice = fs::path(root_) / "sys/devices/pci0000:00/0000:00:14.0/usb1" / port;
    Write(usbDevice / "idVendor", Hex4(adapter.vendorId) + "\n");
    Write(usbDevice / "idProduct", Hex4(adapter.productId) + "\n");
    // An empty text leaves the attribute file out altogether, so a reader meets a missing file and
    // not an empty one.
    if (!adapter.manufacturer.empty())
        Write(usbDevice / "manufacturer", adapter.manufacturer + "\n");
    if (!adapter.product.empty())
        Write(usbDevice / "product", adapter.product + "\n");
    if (!adapter.serial.empty())
        Write(usbDevice / "serial", adapter.serial + "\n");
    const fs::path interface = usbDevice / (port + ":1.0");
    Write(interface / "bInterfaceNumber", "00\n");
    // With cdcAcm the class device is 1-1:1.0/tty/NAME; otherwise a port directory comes between,
    // as in 1-1:1.0/ttyUSB0/tty/ttyUSB0.
    const fs::path portDevice = adapter.cdcAcm ? interface : interface / adapter.name;
    fs::create_directories(portDevice);
    const fs::path driver = fs::path(root_) / "sys/bus/usb/drivers" / adapter.driver;
    fs::create_directories(driver);
    fs::create_directory_symlink(driver, portDevice / "driver");
    AddClassEntry(adapter.name, portDevice.string());

    const fs::path node = fs::path(Dev()) / adapter.name;
    if (adapter.nodeTarget.empty())
        Write(node, "");
    else
        fs::create_symlink(adapter.nodeTarget, node);
    if (adapter.byId.empty())
        return node.string();
    const fs::path byId = fs::path(Dev()) / "serial/by-id";
    fs::create_directories(byId);
    // The target is relative to dev/serial/by-id, so two levels up reaches dev.
    fs::create_symlink("../../" + adapter.name, byId / adapter.byId);
    return (byId / adapter.byId).string();
}

void FakeSerialTree::AddUart(const std::string& name, int type, const std::string& nodeTarget) {
    const fs::path portDevice = fs::path(root_) / "sys/devices/pnp0/00:05" / ("port-" + name);
    fs::create_directories(portDevice);
    AddClassEntry(name, portDevice.string());
    // This writes through the class link, so AddClassEntry must come first; otherwise Write would
    // create a plain directory where the link belongs.
    Write(fs::path(SysClassTty()) / name / "type", std::to_string(type) + "\n");
    if (nodeTarget.empty())
        Write(fs::path(Dev()) / name, "");
    else
        fs::create_symlink(nodeTarget, fs::path(Dev()) / name);
}

// A repeated call replaces the earlier list, since the file is truncated on opening.
void FakeSerialTree::SetActiveConsoles(const std::string& names) {
    std::error_code error;
    if (!fs::exists(fs::path(SysClassTty()) / "console", error))
        AddVirtualTty("console");
    Write(fs::path(SysClassTty()) / "console" / "active", names + "\n");
}

void FakeSerialTree::AddVirtualTty(const std::string& name) {
    const fs::path classDevice = fs::path(root_) / "sys/devices/virtual/tty" / name;
    fs::create_directories(classDevice);
    // No "device" link is made, which is what sets these apart from real ports.
    fs::create_directory_symlink(fs::relative(classDevice, SysClassTty()), fs::path(SysClassTty()) / name);
    Write(fs::path(Dev()) / name, "");
}

} // namespace testing_support
