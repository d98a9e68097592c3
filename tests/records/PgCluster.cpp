/*
 * Sets up a throw-away PostgreSQL cluster in a scratch folder, runs it on a free loopback port and
 * gives tests connection strings, databases and a one-call way to run SQL. The constructor does
 * the whole set-up in order; a step it cannot do without leaves its reason in Why and ends it.
 * Server programs go through RunAsOwner, because PostgreSQL refuses to run as root. Running holds
 * the outcome of the last start or stop, and the destructor goes by it. Port and data outlast a
 * stop, so connection strings stay valid after a restart.
 */
#include "PgCluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace records::testing {

namespace {

// The constructor looks for the programs in this folder alone, so a server installed elsewhere
// counts as absent.
const std::filesystem::path ServerPrograms = "/usr/lib/postgresql/15/bin";

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // After a bind to port 0, getsockname tells which port the kernel picked. If either call
    // fails, the result stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// A file that cannot be opened gives an empty string, so a reason built from it simply ends after
// its own words.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

PgCluster::PgCluster() {
    if (!std::filesystem::exists(ServerPrograms / "initdb")) {
        Why = "no PostgreSQL 15 server programs in " + ServerPrograms.string() + " (package postgresql-15)";
        return;
    }
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (!user) {
            Why = "running as root and there is no postgres user to run the server as";
            return;
        }
        Owner = "postgres";
        // initdb creates the data folder as this user, so the scratch folder must be handed over
        // first. The change is not recursive: files that root adds later need a chown of their
        // own.
        if (::chown(Scratch.Path().c_str(), user->pw_uid, user->pw_gid) != 0) {
            Why = "cannot hand the scratch folder to the postgres user";
            return;
        }
    }
    const auto passwordFile = Scratch / "admin-password";
    std::ofstream(passwordFile) << AdminPassword << '\n';
    if (!Owner.empty()) {
        // The lookup cannot come back empty here in practice, since Owner is set only after the
        // same lookup succeeded.
        const passwd* user = ::getpwnam(Owner.c_str());
        [[maybe_unused]] const int ignored = ::chown(passwordFile.c_str(), user->pw_uid, user->pw_gid);
    }
    // Password logins over TCP; nothing listens on a Unix socket. No fsync: the cluster lives for one run.
    const auto initdb =
        (ServerPrograms / "initdb").string() + " -D " + (Scratch / "data").string() + " -U " + AdminUser +
        " --pwfile=" + passwordFile.string() +
        " --auth-host=scram-sha-256 --auth-local=reject --no-sync -E UTF8 --locale=C.UTF-8 >" +
        (Scratch / "initdb.log").string() + " 2>&1";
    // The output of initdb goes to a log in the scratch folder, so that Why can quote it.
    if (RunAsOwner(initdb) != 0) {
        Why = "initdb failed: " + ReadAll(Scratch / "initdb.log");
        return;
    }
    std::filesystem::remove(passwordFile);
    // The server reads this file after postgresql.conf and lets the last entry for a setting win,
    // so lines appended here override the defaults.
    std::ofstream(Scratch / "data" / "postgresql.auto.conf", std::ios::app)
        << "listen_addresses = '127.0.0.1'\nunix_socket_directories = ''\nfsync = off\n"
           "full_page_writes = off\npassword_encryption = 'scram-sha-256'\n";
    // TLS is optional: if the certificates cannot be made, the server runs without it and both
    // authority paths stay unset.
    if (MakeCertificates()) {
        const auto tls = Scratch / "tls";
        std::ofstream(Scratch / "data" / "postgresql.auto.conf", std::ios::app)
            << "ssl = on\nssl_cert_file = '" << (tls / "server.crt").string() << "'\nssl_key_file = '"
            << (tls / "server.key").string() << "'\n";
    }
    // Another process may take the port between the lookup and the server's start, so up to five
    // are tried. Each try appends a port line, and the last one counts.
    for (int attempt = 0; attempt < 5 && !Running; ++attempt) {
        PortNumber = FreeLoopbackPort();
        std::ofstream(Scratch / "data" / "postgresql.auto.conf", std::ios::app)
            << "port = " << PortNumber << '\n';
        Running = Start();
    }
    if (!Running) {
        Why = "the server did not start: " + ReadAll(Scratch / "server.log");
    }
}

PgCluster::~PgCluster() {
    if (Running) {
        StopNow();
    }
}

// Makes one authority that signs the server's certificate and a second that signs nothing here,
// for connections that should not accept the server. Needs the openssl program.
bool PgCluster::MakeCertificates() {
    const auto tls = Scratch / "tls";
    std::filesystem::create_directory(tls);
    // ConnInfo connects to the numeric address, so a client that checks the host needs that
    // address in the certificate as well as the name.
    std::ofstream(tls / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    // Each std::system call starts a new shell, so every command has to change to the folder
    // itself.
    const std::string in = "cd " + tls.string() + " && ";
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string quiet = " >>openssl.log 2>&1";
    // The order matters: the last command signs the server's request with the first authority's
    // key, so both must exist by then.
    for (const std::string& command : {
             in + "openssl req -x509 " + key +
                 " -keyout ca.key -out ca.crt -subj /CN=pelkan-test-ca -days 2" + quiet,
             in + "openssl req -x509 " + key +
                 " -keyout other.key -out other.crt -subj /CN=pelkan-other-ca -days 2" + quiet,
             in + "openssl req " + key + " -keyout server.key -out server.csr -subj /CN=localhost" + quiet,
             in +
                 "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt "
                 "-days 2 -extfile server.ext" +
                 quiet,
         }) {
        if (std::system(command.c_str()) != 0) {
            return false;
        }
    }
    // The server refuses a key that others may read, and must be able to read it itself.
    std::filesystem::permissions(tls / "server.key",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (!Owner.empty()) {
        const passwd* user = ::getpwnam(Owner.c_str());
        for (const char* name : {"", "server.key", "server.crt"}) {
            if (::chown((tls / name).c_str(), user->pw_uid, user->pw_gid) != 0) {
                return false;
            }
        }
    }
    // Set only after every step has succeeded, so a path here means that the server was given its
    // certificate.
    TlsAuthority = (tls / "ca.crt").string();
    TlsOtherAuthority = (tls / "other.crt").string();
    return true;
}

// With an Owner, the command is wrapped in single quotes and must contain none itself. Its
// redirections then happen in the inner shell, as that user. The result is the exit code, or -1 if
// the shell did not exit normally.
int PgCluster::RunAsOwner(const std::string& commandLine) const {
    const std::string full =
        Owner.empty() ? commandLine : "runuser -u " + Owner + " -- sh -c '" + commandLine + "'";
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// pg_ctl waits up to 60 seconds for the server to be ready, so tests can connect as soon as this
// returns true.
bool PgCluster::Start() {
    const auto command = (ServerPrograms / "pg_ctl").string() + " -D " + (Scratch / "data").string() +
                         " -l " + (Scratch / "server.log").string() + " -w -t 60 start >/dev/null 2>&1";
    Running = RunAsOwner(command) == 0;
    return Running;
}

// Immediate mode ends the server without a clean shutdown, much like a crash, and the next start
// recovers from its log. If the stop fails, Running stays true.
bool PgCluster::StopNow() {
    const auto command = (ServerPrograms / "pg_ctl").string() + " -D " + (Scratch / "data").string() +
                         " -m immediate -w -t 60 stop >/dev/null 2>&1";
    const bool stopped = RunAsOwner(command) == 0;
    Running = !stopped;
    return stopped;
}

// The rest must be in keyword=value form, since a URI cannot be joined to these words.
std::string PgCluster::ConnInfo(const std::string& rest) const {
    return "host=127.0.0.1 port=" + std::to_string(PortNumber) + " " + rest;
}

std::string PgCluster::AdminConnInfo(const std::string& database) const {
    return ConnInfo(std::string("user=") + AdminUser + " password=" + AdminPassword + " dbname=" + database);
}

// The counter is shared by all calls in the process: a first call with "host_line" gives
// host_line_1. The prefix must be plain lower case, because unquoted SQL folds capitals while the
// connection string does not.
std::string PgCluster::NewDatabase(const std::string& prefix, const std::string& owner) const {
    static int counter = 0;
    const std::string name = prefix + "_" + std::to_string(++counter);
    Sql(AdminConnInfo(), "CREATE DATABASE " + name + " OWNER " + owner);
    return name;
}

// Opens a connection for this one call and returns the first column of each row. A statement
// without rows gives an empty list.
std::vector<std::string> Sql(const std::string& conninfo, const std::string& sql, std::string* error) {
    std::vector<std::string> rows;
    PGconn* pg = PQconnectdb(conninfo.c_str());
    PGresult* result = nullptr;
    std::string problem;
    if (PQstatus(pg) != CONNECTION_OK) {
        problem = PQerrorMessage(pg);
    } else {
        result = PQexec(pg, sql.c_str());
        const auto status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK) {
            for (int row = 0; row < PQntuples(result); ++row) {
                // An SQL null comes back as the text NULL, which a caller cannot tell from a
                // string with that value.
                rows.emplace_back(PQgetisnull(result, row, 0) ? "NULL" : PQgetvalue(result, row, 0));
            }
        } else if (status != PGRES_COMMAND_OK) {
            problem = PQerrorMessage(pg);
        }
    }
    // The connection object must be freed even when connecting failed. PQclear accepts the null
    // result left in that case.
    PQclear(result);
    PQfinish(pg);
    // A caller that passes error gets the message, empty on success, and judges it itself. Without
    // it, a problem fails the running test but does not end it.
    if (error) {
        *error = problem;
    } else if (!problem.empty()) {
        ADD_FAILURE() << sql << ": " << problem;
    }
    return rows;
}

} // namespace records::testing
