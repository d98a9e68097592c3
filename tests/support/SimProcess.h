// Runs the real interface simulator as a child process for end-to-end tests and tells where it listens.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

class SimProcess {
  public:
    // Starts pelkan-interface-sim with the arguments and waits (bounded) for its READY line.
    explicit SimProcess(const std::vector<std::string>& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Ready() const { return ready_; }
    const std::string& ComPath() const { return comPath_; } //!< PELKAN_COM1, when serving a pseudo-terminal
    const std::string& HidDir() const { return hidDir_; }   //!< PELKAN_HID_DIR, when serving virtual HID
    // Stops the simulator now (the device goes away); the destructor does the same.
    void Stop();

    static std::string BinaryPath();

  private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    bool ready_ = false;
    std::string comPath_;
    std::string hidDir_;
};

} // namespace testing_support
