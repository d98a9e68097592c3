// What the host says about TLS to the line's records server comes from the client library the build links:
// a library without TLS (the Windows build's) refuses an encrypted sslmode with its own reason, and --check-setup
// and --help then say that the build connects without TLS and how to tunnel; a library with TLS says none of it.
#include "cli/Help.h"
#include "cli/ReportFileSystem.h"
#include "cli/SetupCheck.h"
#include "records/LineServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RecordsServerTlsTest, SetupCheckAndHelpSayWhatTheLibraryHas) {
    if (!records::LineServerBuilt())
        GTEST_SKIP() << "this build has no records server";
    const bool withTls = !records::LineServerTls().empty();
    const std::string help = cli::HelpText();
    const std::string noTls[] = {"connects without TLS", "SCRAM-SHA-256", "sslmode=require or verify-full is refused",
                                 "ssh -N -L 5433:DBHOST:5432 USER@DBHOST, then host=127.0.0.1 port=5433"};
    // Nothing listens on port 1: a library with TLS gets as far as the connection and is refused there.
    for (const std::string mode : {"require", "verify-full"}) {
        const std::string setup = cli::reportfs::CaptureText([&](std::FILE* out) {
            cli::CheckRecordsSetup({}, "host=127.0.0.1 port=1 connect_timeout=5 sslmode=" + mode, "", out);
        });
        ASSERT_NE(setup.find("Records server: host=127.0.0.1 port=1"), std::string::npos) << setup;
        EXPECT_NE(setup.find("\n  not reached: "), std::string::npos) << setup;
        const std::string refused = "sslmode value \"" + mode + "\" invalid when SSL support is not compiled in";
        EXPECT_EQ(setup.find(refused) != std::string::npos, !withTls) << setup;
        for (const std::string& words : noTls) {
            EXPECT_EQ(setup.find(words) != std::string::npos, !withTls) << words << ":\n" << setup;
            EXPECT_EQ(help.find(words) != std::string::npos, !withTls) << words << " in --help";
        }
    }
}

} // namespace
