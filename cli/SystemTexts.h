// The words of the host's help and setup check that name things of the system it runs on: device paths, the
// settings folder, how the USB interface is found and reached, how a run is stopped. One table per backend
// (cli/<backend>/SystemTexts.cpp), so each system's host says what is true there.
#pragma once

#include "platform/SerialPort.h"

#include <optional>
#include <string>

namespace cli {

struct SystemTexts {
    // --help: whole paragraphs and option entries, each ending with a line break, so each reads as written.
    const char* startUp;          //!< "Starts the tester as the window does (...)" paragraph
    const char* checkSetupOption; //!< the --check-setup entry of the options
    const char* mapPortOption;    //!< the --map-port entry of the options
    const char* stopping;         //!< the "Stopping:" paragraph
    const char* stoppedStatus;    //!< how the exit status paragraph ends: the statuses of a stopped run

    // --check-setup
    const char* serialDevicesHeading; //!< the heading of the serial devices found
    const char* defaultComPort;       //!< the node COMn leads to unless something maps it elsewhere
    const char* noDeviceThere;        //!< after the default node: the ports that lead nowhere
    const char* portNoPermission;     //!< a port that exists and cannot be opened for want of permission
    const char* noSettingsFolder;     //!< after "Settings file: ", when no settings folder can be named
    const char* hidNoPermission; //!< an interface that is found and cannot be opened for want of permission
};

const SystemTexts& HostSystemTexts();

// Where the setup check looks for the USB interface, given the PELKAN_HID_DIR variable's value.
std::string HidDevicesSearched(const std::optional<std::string>& hidDir);

// Why a COM port's path leads nowhere before it is opened ("missing", ...); none when opening it will tell.
std::optional<std::string> PortPathProblem(const std::string& path);

// What the setup check says of a port that exists and refuses the user for want of permission, given who may
// open it (none where the system does not say).
std::string PortNoPermission(const std::string& path, const std::optional<platform::NodeAccess>& access);

} // namespace cli
