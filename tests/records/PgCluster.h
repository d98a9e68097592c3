// A throw-away PostgreSQL cluster for the records server's tests: made with initdb in a scratch folder,
// listening on a free loopback port only, password (SCRAM-SHA-256) logins, removed when the object goes.
// The server refuses to run as root: under root it runs as the system's postgres user (runuser).
#pragma once

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace records::testing {

class PgCluster {
  public:
    // The superuser, and its password, that initdb makes.
    static constexpr const char* AdminUser = "pelkan_admin";
    static constexpr const char* AdminPassword = "adm1n-Pw";

    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Why there is no cluster (no server programs, no user to run them as); empty when it runs.
    const std::string& Unavailable() const { return Why; }
    int Port() const { return PortNumber; }
    // "host=127.0.0.1 port=N" and the rest given.
    std::string ConnInfo(const std::string& rest) const;
    // A superuser's connection string to `database`.
    std::string AdminConnInfo(const std::string& database = "postgres") const;

    // Stops the server at once, as a crash or a pulled cable would (no shutdown checkpoint); and starts
    // it again on the same port. Both wait until done; false (with the log in the failure) when they fail.
    bool StopNow();
    bool Start();

    // A new, empty database owned by `owner`, named `prefix` and a number: one per test, so that no test
    // sees another's runs.
    std::string NewDatabase(const std::string& prefix, const std::string& owner) const;

    const testsupport::ScratchDir& Folder() const { return Scratch; }

    // The server also speaks TLS, with a certificate for localhost and 127.0.0.1 from a test certificate
    // authority made for this cluster (openssl); empty when it could not be made. A second authority that
    // signed nothing of the server's is there to be distrusted.
    std::string TrustedAuthority() const { return TlsAuthority; }
    std::string OtherAuthority() const { return TlsOtherAuthority; }

  private:
    // Runs a server program as the cluster's user; its exit status.
    int RunAsOwner(const std::string& commandLine) const;
    // Makes the authorities and the server's certificate and key; false when openssl failed.
    bool MakeCertificates();

    testsupport::ScratchDir Scratch;
    std::string Why;
    std::string Owner; //!< the user that runs the server, empty when it is us
    int PortNumber = 0;
    bool Running = false;
    std::string TlsAuthority;
    std::string TlsOtherAuthority;
};

// One cluster for a whole test program: made before its first test, then `prepare` runs on it (the roles),
// and removed after its last. `cluster` points at it meanwhile.
class ClusterEnvironment : public ::testing::Environment {
  public:
    ClusterEnvironment(PgCluster*& cluster, std::function<void(const PgCluster&)> prepare)
        : Cluster(cluster), Prepare(std::move(prepare)) {}
    void SetUp() override {
        Cluster = new PgCluster();
        if (Cluster->Unavailable().empty()) {
            Prepare(*Cluster);
        }
    }
    void TearDown() override {
        delete Cluster;
        Cluster = nullptr;
    }

  private:
    PgCluster*& Cluster;
    std::function<void(const PgCluster&)> Prepare;
};

// Runs SQL on `conninfo` (text only, no parameters: the tests' own fixed statements); the first column of
// each row. A failure fails the test with the server's message, and `error`, when given, receives it.
std::vector<std::string> Sql(const std::string& conninfo, const std::string& sql,
                             std::string* error = nullptr);

} // namespace records::testing
