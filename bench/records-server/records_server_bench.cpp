// The outbox's figures (docs/performance.md), against a server given on the command line
// (bench/records-server/run starts a throw-away one): a backlog of runs of eight checks each pushed at once,
// and how long a finished run waits before it is on the server when the server is healthy. Usage:
// records_server_bench CONNINFO [RUNS] (RUNS 0: only make the server's tables)
#include "GeneratedTestAllRecord.h"
#include "records/ServerAddress.h"
#include "records/Store.h"
#include "records/server/Outbox.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

records::RunRecord TestAllRecord(int unit) {
    return bench::GeneratedTestAllRecord("SN" + std::to_string(1000000 + unit));
}

double Seconds(steady_clock::duration d) {
    return duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: records_server_bench CONNINFO [RUNS]\n");
        return 2;
    }
    const std::string conninfo = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (runs <= 0) {
        // Only the server's tables, made as a push makes them (for a load of the same rows by other means).
        const auto schema = records::ServerConnection(conninfo).EnsureSchema();
        std::fprintf(stderr, "%s", schema.Problem.empty() ? "" : (schema.Problem + "\n").c_str());
        return schema.Problem.empty() ? 0 : 1;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "records-server-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const auto storePath = std::filesystem::path(folder) / "records.sqlite3";
    int status = 0;
    {
        records::Store store(storePath);
        for (int i = 0; i < runs; ++i) {
            store.Write(TestAllRecord(i));
        }
        std::printf("server: %s\n", records::MaskConnInfo(conninfo).c_str());
        // The tables first, as the floor's are made before it is timed: a backlog meets a server that has
        // them. The log-in stays in the figure, as psql's does in the floor's.
        if (const auto schema = records::ServerConnection(conninfo).EnsureSchema(); !schema.Problem.empty()) {
            std::fprintf(stderr, "%s\n", schema.Problem.c_str());
            return 1;
        }
        const auto started = steady_clock::now();
        const auto report = records::PushWaiting(store, conninfo);
        const auto took = Seconds(steady_clock::now() - started);
        std::printf("backlog: %lld runs of 8 checks pushed in %.2f s = %.0f runs/s (%lld waiting%s%s)\n",
                    report.Pushed, took, report.Pushed / took, report.Waiting,
                    report.Problem.empty() ? "" : ": ", report.Problem.c_str());
        status = report.Waiting == 0 ? 0 : 1;
    }
    // A healthy server: the time from a run's record written to the same run on the server.
    std::mutex lock;
    std::condition_variable arrived;
    long long pushed = 0;
    records::OutboxWorker worker(storePath, conninfo, {}, [&](const records::PushReport& report) {
        std::lock_guard<std::mutex> hold(lock);
        pushed += report.Pushed;
        arrived.notify_all();
    });
    records::Store store(storePath);
    std::vector<double> waits;
    for (int i = 0; i < 50; ++i) {
        const auto record = TestAllRecord(runs + i);
        store.Write(record);
        const auto written = steady_clock::now();
        worker.Kick();
        std::unique_lock<std::mutex> hold(lock);
        if (!arrived.wait_for(hold, 30s, [&] { return pushed > i; })) {
            std::fprintf(stderr, "a run did not reach the server in 30 s\n");
            return 1;
        }
        waits.push_back(Seconds(steady_clock::now() - written) * 1000);
    }
    std::sort(waits.begin(), waits.end());
    std::printf("wait of a finished run (50 runs, one at a time): median %.1f ms, max %.1f ms\n",
                waits[waits.size() / 2], waits.back());
    std::filesystem::remove_all(folder);
    return status;
}
