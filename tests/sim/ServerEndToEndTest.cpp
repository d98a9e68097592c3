// Starts the real simulator and talks to it with plain POSIX calls, as any tester would.
#include "proto/Frame.h"
#include "proto/ReportDescriptor.h"

#include "SimTestFrames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using simtest::Request;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reply without its closing checksum, which is why the tests compare only the first 13 bytes.
const Bytes GmReply{0x40, 0x82, 0x48, 0x6B, 0xF1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};

// The simulator as a child process; it ends when its standard input closes, so a crashed test leaves nothing.
class SimProcess {
  public:
    // Returns once the simulator has reported ready, has closed its output or ten seconds have
    // passed, so a test must check Ready before anything else.
    explicit SimProcess(std::vector<std::string> args) {
        int in[2];
        int out[2];
        // Close-on-exec keeps the original pipe ends out of the simulator. If it inherited the
        // write end of its own input, it would never see that input close. The copies made by dup2
        // do not carry the flag and survive.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        args.insert(args.begin(), PELKAN_SIM_BINARY);
        args.push_back("--until-stdin-eof");
        Pid = ::fork();
        if (Pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            // The pointers lead into the strings of args, which live until execv replaces the
            // process. The list must end with a null pointer.
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // Holding this end open is what keeps the simulator running.
        StdinWrite = in[1];
        StdoutRead = out[0];
        // If execv fails, the child exits with 127 and its output closes, so this returns early
        // with Ready still false.
        ReadUntilReady();
    }

    // Also covers a test that failed before calling Stop. A simulator that outlasts Stop is killed
    // and then waited for, so no zombie remains.
    ~SimProcess() {
        if (Pid > 0) {
            Stop();
            if (!Exited)
                ::kill(Pid, SIGKILL), ::waitpid(Pid, nullptr, 0);
        }
        if (StdoutRead >= 0)
            ::close(StdoutRead);
    }

    // Closes the simulator's standard input and waits for it to end; returns its exit status.
    int Stop() {
        // The descriptor is set to -1 after closing, so a second call, as from the destructor,
        // does not close it again.
        if (StdinWrite >= 0) {
            ::close(StdinWrite);
            StdinWrite = -1;
        }
        // 500 rounds of 10 ms give the simulator about five seconds. Exited also prevents another
        // wait for a process already collected.
        for (int k = 0; k < 500 && !Exited; ++k) {
            if (::waitpid(Pid, &Status, WNOHANG) == Pid)
                Exited = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // -1 stands for a simulator that is still running or was ended by a signal.
        return Exited && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }

    bool Ready = false;
    // The NAME=value lines printed before READY, which tell a test where to connect.
    std::map<std::string, std::string> Env;

  private:
    void ReadUntilReady() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{StdoutRead, POLLIN, 0};
            // The short timeout lets the loop look at its deadline even when nothing is printed.
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(StdoutRead, buffer, sizeof buffer);
            // End of output before READY means that the simulator has gone, so waiting longer is
            // pointless.
            if (got <= 0)
                return;
            text.append(buffer, static_cast<std::size_t>(got));
            std::size_t newline;
            // One read may bring several lines or only part of one. Complete lines are taken off
            // the front and the rest waits for the next read.
            while ((newline = text.find('\n')) != std::string::npos) {
                const std::string line = text.substr(0, newline);
                text.erase(0, newline + 1);
                if (line == "READY") {
                    Ready = true;
                    return;
                }
                // Splits at the first equals sign, so a value may contain more of them.
                if (const auto eq = line.find('='); eq != std::string::npos)
                    Env[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
    }

    pid_t Pid = -1;
    int StdinWrite = -1;
    int StdoutRead = -1;
    int Status = 0;
    bool Exited = false;
};

// Reads until `count` bytes came or the deadline passed.
Bytes ReadBytes(int fd, std::size_t count, std::chrono::milliseconds limit) {
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count) {
        // Recomputed each round, so that bytes trickling in cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        std::uint8_t buffer[64];
        // Never asks for more than is still missing, which leaves later bytes in the descriptor
        // for the next read.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(ServerEndToEnd, AnswersOverThePseudoTerminal) {
    SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready);
    // Checked first because operator[] would quietly add an empty path for a missing name.
    ASSERT_EQ(sim.Env.count("PELKAN_COM1"), 1u);
    EXPECT_EQ(sim.Env.count("PELKAN_HID_DIR"), 0u);

    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(sim.Env["PELKAN_COM1"].c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Without raw mode the terminal layer could echo bytes, translate them or hold them back until
    // a newline.
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B19200);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);

    // Line noise first: after an idle gap the partial frame is dropped and the next request is framed
    // cleanly.
    const std::uint8_t noise[] = {0x13, 0x37, 0x00, 0xFF, 0x02};
    ASSERT_EQ(::write(fd, noise, sizeof noise), static_cast<ssize_t>(sizeof noise));
    // Without this pause the five noise bytes and the first ten of the request would make up one
    // 15-byte frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));

    const simtest::Frame gm = Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x01});
    ASSERT_EQ(::write(fd, gm.data(), gm.size()), static_cast<ssize_t>(gm.size()));
    const Bytes reply = ReadBytes(fd, 14, std::chrono::seconds(3));
    ASSERT_EQ(reply.size(), 14u);
    EXPECT_EQ(simtest::Head(reply, 13), GmReply);
    ::close(fd);

    EXPECT_EQ(sim.Stop(), 0);
}

int ConnectHid(const std::string& path) {
    // A SEQPACKET socket keeps message boundaries, so each send or receive is one whole report.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is never written, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Bytes ReceiveMessage(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    // A timeout, a closed connection and an error all give an empty result, which the size checks
    // of the caller catch.
    if (::poll(&pfd, 1, 3000) <= 0)
        return {};
    std::uint8_t buffer[1024];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? Bytes(buffer, buffer + got) : Bytes{};
}

TEST(ServerEndToEnd, AnswersOverTheVirtualHidSocket) {
    SimProcess sim({"--usb", "--devices", "2"});
    ASSERT_TRUE(sim.Ready);
    ASSERT_EQ(sim.Env.count("PELKAN_HID_DIR"), 1u);
    const std::string dir = sim.Env["PELKAN_HID_DIR"];
    EXPECT_TRUE(Exists(dir + "/dev1"));

    // Two handles on one device, as the tester holds a write handle and a read handle.
    const int writer = ConnectHid(dir + "/dev0");
    const int reader = ConnectHid(dir + "/dev0");
    ASSERT_GE(writer, 0);
    ASSERT_GE(reader, 0);
    for (int fd : {writer, reader}) {
        // The first message holds vendor and product id, two bytes each with the low byte first,
        // and then the report descriptor.
        const Bytes hello = ReceiveMessage(fd);
        ASSERT_GT(hello.size(), 4u);
        EXPECT_EQ(hello[0] | hello[1] << 8, proto::InterfaceVendorId);
        EXPECT_EQ(hello[2] | hello[3] << 8, proto::InterfaceProductId);
        const proto::ReportLengths lengths =
            proto::ParseReportDescriptor(std::span(hello.data() + 4, hello.size() - 4));
        // Both lengths count the report id: 1 + 16 bytes of reply, and 1 + 15 bytes of request.
        EXPECT_EQ(lengths.InputReportByteLength, 17);
        EXPECT_EQ(lengths.OutputReportByteLength, 16);
    }

    const simtest::Frame gm = Request({0x02, 0x05, 0x68, 0x6A, 0x01, 0x01});
    // The leading zero is the report id. It brings the 15-byte frame to the 16 bytes expected by
    // the send.
    Bytes report{0x00};
    report.insert(report.end(), gm.begin(), gm.end());
    ASSERT_EQ(::send(writer, report.data(), report.size(), 0), 16);
    // The request went in through one handle, yet the reply must reach both.
    for (int fd : {reader, writer}) {
        const Bytes reply = ReceiveMessage(fd);
        ASSERT_EQ(reply.size(), 16u);
        EXPECT_EQ(simtest::Head(reply, 13), GmReply);
    }
    ::close(writer);
    ::close(reader);

    EXPECT_EQ(sim.Stop(), 0);
    // The socket directory must be gone once the simulator has ended, so this can only be checked
    // after Stop.
    EXPECT_FALSE(Exists(dir));
}

} // namespace
