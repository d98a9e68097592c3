// The settings file as the host meets it when it is shared or hostile: several --map-port at the same moment,
// a FIFO where the file should be, a standard output that takes nothing, a home folder that is not there, a
// remembered path the system cannot take.
#include "cli/CliFixtures.h"
#include "cli/CliRunner.h"
#include "link/ComPortSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using cli_test::ReadFile;
using Scratch = cli_test::ScratchDir;

using cli_test::CliResult;
using cli_test::RunCli;

// A pseudo-terminal held open for the test: a path that is a terminal.
class Pty {
  public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~Pty() {
        if (master_ >= 0)
            ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& Path() const { return path_; }

  private:
    int master_;
    std::string path_;
};

// A fresh folder, removed with everything in it when the object goes.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each host maps a COM port of its own at the same moment: none may lose another's line. Without a lock both
// read the old file, each adds its own line and the rename made last wins.
TEST(SettingsFileHost, MappingsMadeAtTheSameMomentAreAllKept) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    constexpr int Hosts = 8;
    constexpr int Rounds = 12;
    int roundsWithALoss = 0;
    for (int round = 0; round < Rounds; ++round) {
        Scratch config;
        const std::string file = config / "pelkan-tester/com-ports.conf";
        std::vector<CliResult> results(Hosts);
        std::vector<std::thread> hosts;
        for (int k = 0; k < Hosts; ++k) {
            hosts.emplace_back([&, k] {
                results[static_cast<std::size_t>(k)] =
                    RunCli({{"--map-port", "COM" + std::to_string(k + 1) + "=" + pty.Path()},
                            {{"XDG_CONFIG_HOME", config.Path()}},
                            {}});
            });
        }
        for (std::thread& host : hosts)
            host.join();
        for (const CliResult& result : results) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_NE(result.out.find("Remembered in " + file + "\n"), std::string::npos) << result.out;
        }
        const links::Settings settings = links::ParseSettings(ReadFile(file));
        EXPECT_TRUE(settings.Problems.empty()) << ReadFile(file);
        bool lost = false;
        for (int k = 0; k < Hosts; ++k)
            lost = lost || settings.Paths[static_cast<std::size_t>(k)] != pty.Path();
        roundsWithALoss += lost ? 1 : 0;
    }
    EXPECT_EQ(roundsWithALoss, 0) << "of " << Rounds << " rounds of " << Hosts << " hosts at once";
}

// A FIFO in place of the settings file held every start in its open, where the first signal could not end it.
// Now the host says what is there and starts with no port remembered; the FIFO stays as it is.
TEST(SettingsFileHost, AFifoInPlaceOfTheFileHoldsNothingUp) {
    Scratch config;
    const std::string file = config / "pelkan-tester/com-ports.conf";
    std::filesystem::create_directories(config / "pelkan-tester");
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const std::string reason = "Settings file " + file + " is a FIFO, not a regular file: not read";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool reasonOnStderr;
    };
    const Case cases[] = {
        {{"--json", "set:main:1006=3"}, 0, false},
        {{"--check-setup"}, 0, false},
        {{"--map-port", "COM3="}, 2, true},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const CliResult run = RunCli({c.args, {{"XDG_CONFIG_HOME", config.Path()}}, {}});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(20)) << c.args.front();
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.front() << "\n" << run.err;
        EXPECT_NE((c.reasonOnStderr ? run.err : run.out).find(reason), std::string::npos)
            << c.args.front() << "\n"
            << run.out << run.err;
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "never replaced";
    }
}

// Output that cannot be written is no success: exit 74 and one line on stderr, which also says that the
// settings file was changed before the output failed.
TEST(SettingsFileHost, MappingWithAFullOutputSaysWhatWasRemembered) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    Scratch config;
    const std::string file = config / "pelkan-tester/com-ports.conf";
    const CliResult run = RunCli({{"--map-port", "COM3=" + pty.Path(), "--map-port", "COM5="},
                                  {{"XDG_CONFIG_HOME", config.Path()}},
                                  {}},
                                 {"/dev/full", false, {}});
    EXPECT_EQ(run.exitCode, 74);
    EXPECT_EQ(run.err, "pelkan-tester-cli: cannot write to standard output: No space left on device; the "
                       "settings file " +
                           file + " was changed all the same: COM3=" + pty.Path() + ", COM5=\n");
    EXPECT_EQ(links::ParseSettings(ReadFile(file)).Paths[2], pty.Path());
}

// --map-port makes the settings folder and the configuration folder it sits in, never the home folder: a
// missing one is a mistyped HOME or a user without one.
TEST(SettingsFileHost, MappingDoesNotMakeAMissingHome) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    Scratch scratch;
    const std::string home = scratch / "no-such-home";
    const CliResult run =
        RunCli({{"--map-port", "COM3=" + pty.Path()}, {{"XDG_CONFIG_HOME", ""}, {"HOME", home}}, {}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "pelkan-tester-cli: Settings folder " + home +
                           "/.config/pelkan-tester cannot be made: HOME names " + home +
                           ", which does not exist\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(home));
}

// A remembered path longer than the system takes is named as too long where the file is read, not found
// "missing" when the port is looked at.
TEST(SettingsFileHost, APathTooLongForTheSystemIsNamedSo) {
    Scratch config;
    const std::string file = config / "pelkan-tester/com-ports.conf";
    std::filesystem::create_directories(config / "pelkan-tester");
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {"/dev/" + std::string(5000, 'a'),
         "the path for COM3 is too long: 5005 bytes, the system takes at most 4095"},
        {"/dev/serial/by-id/" + std::string(300, 'b'),
         "the path for COM3 is too long: one of its names has 300 bytes, the system takes at most 255"},
    };
    for (const Case& c : cases) {
        WriteFile(file, "COM3=" + c.path + "\n");
        const CliResult run = RunCli({{"--check-setup"}, {{"XDG_CONFIG_HOME", config.Path()}}, {}});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("  Settings file " + file + ", line 1 skipped: " + c.why + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("missing"), std::string::npos) << run.out;

        // Nor is one remembered.
        const CliResult mapped =
            RunCli({{"--map-port", "COM4=" + c.path}, {{"XDG_CONFIG_HOME", config.Path()}}, {}});
        EXPECT_EQ(mapped.exitCode, 2);
        EXPECT_NE(mapped.err.find("': the path is too long: " + c.why.substr(c.why.find(": ") + 2) + "\n"),
                  std::string::npos)
            << mapped.err;
    }
}

} // namespace
