// Debian's ser2net as the Telnet COM-port server in front of a device (the simulator's pseudo-terminal), on a
// free loopback port, for the tests and the benchmark of remote ports. Stop and Start again keep the port.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

class Ser2NetProcess {
  public:
    // ser2net on the PATH, or where Debian puts it.
    static std::string Binary() {
        for (const char* candidate : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
            if (::access(candidate, X_OK) == 0)
                return candidate;
        return {};
    }
    static bool Available() { return !Binary().empty(); }

    // A loopback port nobody listens on now (the system's choice).
    static std::uint16_t FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    explicit Ser2NetProcess(std::string device) : device_(std::move(device)), port_(FreePort()) {}
    ~Ser2NetProcess() { Stop(); }
    Ser2NetProcess(const Ser2NetProcess&) = delete;
    Ser2NetProcess& operator=(const Ser2NetProcess&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& query = {}) const {
        return "rfc2217://127.0.0.1:" + std::to_string(port_) + query;
    }

    // Starts the server and waits (bounded) until its port takes connections.
    bool Start() {
        const std::string pidFile =
            "/tmp/pelkan-ser2net-" + std::to_string(::getpid()) + "-" + std::to_string(port_);
        const std::vector<std::string> arguments{Binary(),
                                                 "-n",
                                                 "-u",
                                                 "-P",
                                                 pidFile,
                                                 "-Y",
                                                 "connection: &bench",
                                                 "-Y",
                                                 "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                                     std::to_string(port_),
                                                 "-Y",
                                                 "  connector: serialdev," + device_ + ",19200n81,local"};
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (Listening())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    // Whether the port is bound, seen from the kernel's table rather than by a connection (which would make
    // the server open the device).
    bool Listening() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        ::close(fd);
        return taken;
    }

    std::string device_;
    std::uint16_t port_;
    pid_t pid_ = -1;
};

} // namespace testing_support
