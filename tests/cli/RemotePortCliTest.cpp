// Remote ports in the command-line host: --map-port takes a URL as written, and --check-setup says whether a
// remote port answers (ser2net in front of the simulator) or why not.
#include "cli/CliRunner.h"
#include "cli/PortMapping.h"
#include "support/Ser2NetProcess.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using testing_support::Ser2NetProcess;

// Tests remote ports first in the parser alone, with a table of --map-port texts, then in a whole
// run of the host. That run needs a chain started in order: the simulator, ser2net on the
// simulator's port, then the host with one address that answers and one that does not. Where
// ser2net is missing the second test is skipped and the first still runs.
TEST(RemotePortCli, MapPortTakesAUrlAsWritten) {
    struct Case {
        const char* Text;
        const char* Path;  //!< when it parses
        const char* Error; //!< when it does not
    };
    // Each row sets one of Path and Error: a Path means the parse must succeed and keep the URL
    // whole, "?interval=100" included, while a null Path makes the loop compare Error.
    const Case cases[] = {
        {"COM3=rfc2217://bench7:4001", "rfc2217://bench7:4001", nullptr},
        {"COM4=rfc2217://[::1]:2217?interval=100", "rfc2217://[::1]:2217?interval=100", nullptr},
        {"COM3=rfc2217://bench7", nullptr, "no port: expected rfc2217://HOST:PORT"},
        {"COM3=rfc2217://bench7:4001?speed=fast", nullptr,
         "unknown setting speed=fast: only interval=MS is known"},
    };
    for (const Case& c : cases) {
        const cli::PortMappingParse parse = cli::ParsePortMapping(c.Text);
        EXPECT_EQ(parse.ok, c.Path != nullptr) << c.Text;
        if (c.Path)
            EXPECT_EQ(parse.mapping.path, c.Path) << c.Text;
        else
            EXPECT_EQ(parse.error, c.Error) << c.Text;
    }
}

TEST(RemotePortCli, CheckSetupSaysWhetherARemotePortAnswers) {
    if (!Ser2NetProcess::Available())
        GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net): the remote port is not tested";
    testing_support::SimProcess sim({"--rs232"});
    ASSERT_TRUE(sim.Ready());
    Ser2NetProcess server(sim.ComPath());
    ASSERT_TRUE(server.Start());
    const std::uint16_t closed = Ser2NetProcess::FreePort();
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(closed);
    const cli_test::CliResult run =
        cli_test::RunCli({{"--check-setup"}, {{"PELKAN_COM1", server.Url()}, {"PELKAN_COM2", nobody}}, {}});
    // A port that does not answer is a finding, not a failure: the exit code stays 0 with COM2
    // refused.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("COM1 +" + std::regex_replace(server.Url(), std::regex("[.?]"), "\\$&") +
                            " +PELKAN_COM1 +remote, answers \\(round trip [0-9]+\\.[0-9] ms\\)\n")))
        << run.out;
    EXPECT_NE(run.out.find("PELKAN_COM2   remote, does not answer: cannot connect to 127.0.0.1:" +
                           std::to_string(closed) + ": Connection refused\n"),
              std::string::npos)
        << run.out;
}

} // namespace
