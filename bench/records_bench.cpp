// The unit store's figures (docs/performance.md): one Test All record written, what recording adds to a Test All
// command (the recorder's whole path to the store), and one unit's history and the yield by day on a store of a
// million runs of eight checks each. The big store is generated once into the build folder
// (PELKAN_RECORDS_BENCH_STORE) and kept for the next run; delete it to make it again.
#include "GeneratedTestAllRecord.h"
#include "records/Schema.h"
#include "records/Store.h"
#include "ui/RunRecorder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

constexpr int Runs = 1'000'000;
constexpr int Units = 400'000; // so most units have two or three runs
constexpr int Stations = 8;
using bench::CheckNames;

std::string Serial(int unit) {
    char text[16];
    std::snprintf(text, sizeof text, "SN%07d", unit);
    return text;
}

std::filesystem::path ScratchStore() {
    const auto folder = std::filesystem::temp_directory_path() / "pelkan-records-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder / "records.sqlite3";
}

// Times each call of `once` on its own (manual time) and reports the median and the 99th percentile; stops at
// the first write the store did not take. Removes the scratch store's folder at the end.
void TimeEachWrite(benchmark::State& state, const std::filesystem::path& file,
                   const std::function<records::WriteResult()>& once) {
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = steady_clock::now();
        const records::WriteResult written = once();
        const auto took = duration<double>(steady_clock::now() - start);
        if (written.Status != records::WriteStatus::Stored) {
            state.SkipWithError(written.Reason.c_str());
            break;
        }
        state.SetIterationTime(took.count());
        us.push_back(took.count() * 1e6);
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    std::filesystem::remove_all(file.parent_path());
}

// One Test All record (four checks, as one Test All round runs them), each write timed on its own: the
// figure is the median, the cost recording adds to a Test All run.
void WriteTestAllRecord(benchmark::State& state) {
    const auto file = ScratchStore();
    records::Store store(file);
    const auto record = bench::GeneratedTestAllRecord("SN0012345", static_cast<int>(state.range(0)));
    TimeEachWrite(state, file, [&] {
        auto copy = record;
        copy.RunId = records::NewRunId();
        return store.Write(copy);
    });
}
BENCHMARK(WriteTestAllRecord)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// What recording adds to a Test All command as the windows and the host record it: the recorder's Begin, each
// verdict taken as the checks report it (five per Test All run: the four checks and the run's own), and End,
// which builds the record and writes it through the store sink. The median is the figure held to 1 ms.
void RecordTestAllCommand(benchmark::State& state) {
    const auto file = ScratchStore();
    ui::RunRecorder recorder(ui::OpenStoreSink(file));
    recorder.SetUnitSerial("SN0012345");
    recorder.SetOperator("Ana");
    recorder.SetStation("bench-3");
    recorder.SetLink({records::LinkKind::Rs232, 1, "/dev/ttyUSB0", 19200});
    const int runs = static_cast<int>(state.range(0));
    std::vector<ui::CheckRecord> verdicts;
    for (int run = 1; run <= runs; ++run) {
        for (const char* name : {"GM", "Ford", "ISO", "CAN", "Test All"})
            verdicts.push_back({name, run, ui::Outcome::Pass, "", std::vector<std::uint8_t>(15, 0xA5),
                                std::vector<std::uint8_t>(14, 0x5A), 120.0});
    }
    TimeEachWrite(state, file, [&] {
        recorder.Begin("Test All");
        for (const ui::CheckRecord& verdict : verdicts)
            recorder.Add(verdict);
        const auto report = recorder.End({});
        return report ? records::WriteResult{report->Status, report->Reason}
                      : records::WriteResult{records::WriteStatus::Lost, "no record"};
    });
}
BENCHMARK(RecordTestAllCommand)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        std::exit(1);
    }
}

// A million runs over one year at eight stations: nine in ten pass; one in twelve fails at one of the eight
// checks; the rest are stopped or link errors. Written in one transaction without a journal, the indexes made
// afterwards: only the finished file counts, and a broken one is simply made again.
std::filesystem::path BigStore() {
    const std::filesystem::path file = PELKAN_RECORDS_BENCH_STORE;
    const auto done = std::filesystem::path(file).concat(".done");
    if (std::filesystem::exists(done)) {
        return file;
    }
    std::filesystem::remove(file);
    std::fprintf(stderr, "generating %s (once)...\n", file.c_str());
    const auto started = steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
    const auto steps = records::SchemaSteps();
    for (const auto& step : steps.first(steps.size() - 1)) { // the last step makes the indexes
        Exec(db, step.Sql);
    }
    sqlite3_stmt* run = nullptr;
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO runs (id, run_uuid, unit_serial, station, operator, program_version, command, "
        "link_kind, com_number, device_path, baud, started_utc, started_local, ended_utc, "
        "ended_local, outcome, first_failing_check, interface_usb_serial, interface_legacy_version, "
        "interface_can_version, interface_destination, serial_mismatch) VALUES (?1, ?2, ?3, ?4, "
        "'Ana', '6.8.0', 'Test All', 'rs232', 1, '/dev/ttyUSB0', 19200, ?5, ?6, ?7, ?8, ?9, ?10, "
        "?11, 'L 2.10', 'C 1.04', 241, 0)",
        -1, &run, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO checks VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?7, 120, 0)", -1, &check,
                       nullptr);
    std::mt19937 random(7);
    const auto yearStart = sys_days{2025y / January / 1};
    const std::vector<std::uint8_t> request(14, 0xA5), reply(14, 0x5A);
    for (int i = 1; i <= Runs; ++i) {
        const auto start =
            time_point_cast<milliseconds>(yearStart + milliseconds{31'536'000'000LL / Runs * i});
        const auto end = start + seconds{4};
        const int roll = static_cast<int>(random() % 100);
        const char* outcome = roll < 90 ? "pass" : roll < 98 ? "fail" : roll < 99 ? "stopped" : "error";
        const int failing = roll >= 90 && roll < 98 ? static_cast<int>(random() % 8) : -1;
        const auto serial = Serial(static_cast<int>(random() % Units));
        const records::Timestamp startAt{start, minutes{60}}, endAt{end, minutes{60}};
        const std::string text[] = {records::NewRunId(),
                                    serial,
                                    "bench-" + std::to_string(i % Stations),
                                    records::FormatUtc(start),
                                    records::FormatLocal(startAt),
                                    records::FormatUtc(end),
                                    records::FormatLocal(endAt),
                                    outcome,
                                    failing >= 0 ? CheckNames[failing] : "",
                                    "USB-" + serial};
        sqlite3_bind_int(run, 1, i);
        for (int t = 0; t < 10; ++t) {
            sqlite3_bind_text(run, t + 2, text[t].c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(run) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(run);
        for (int k = 0; k < 8; ++k) {
            const bool failed = k == failing;
            sqlite3_bind_int(check, 1, i);
            sqlite3_bind_int(check, 2, k + 1);
            sqlite3_bind_text(check, 3, CheckNames[k], -1, SQLITE_STATIC);
            sqlite3_bind_text(check, 4, failed ? "fail" : "pass", -1, SQLITE_STATIC);
            sqlite3_bind_text(check, 5, failed ? "wrong reply" : "", -1, SQLITE_STATIC);
            sqlite3_bind_blob(check, 6, request.data(), 14, SQLITE_STATIC);
            sqlite3_bind_blob(check, 7, reply.data(), 14, SQLITE_STATIC);
            sqlite3_step(check);
            sqlite3_reset(check);
        }
    }
    sqlite3_finalize(run);
    sqlite3_finalize(check);
    Exec(db, steps.back().Sql);
    Exec(db, ("PRAGMA user_version = " + std::to_string(records::CurrentSchemaVersion())).c_str());
    Exec(db, "COMMIT; PRAGMA journal_mode = WAL; ANALYZE");
    sqlite3_close(db);
    std::FILE* mark = std::fopen(done.c_str(), "w");
    std::fclose(mark);
    std::fprintf(stderr, "generated in %.0f s\n", duration<double>(steady_clock::now() - started).count());
    return file;
}

void UnitHistory(benchmark::State& state) {
    records::Store store(BigStore());
    std::mt19937 random(11);
    std::size_t runs = 0;
    for (auto _ : state) {
        records::HistoryQuery query;
        query.UnitSerial = Serial(static_cast<int>(random() % Units));
        query.WithChecks = true;
        const auto result = store.History(query);
        runs += result.Runs.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["runs_per_unit"] = static_cast<double>(runs) / static_cast<double>(state.iterations());
}
BENCHMARK(UnitHistory)->Unit(benchmark::kMillisecond);

void YieldByDay(benchmark::State& state) {
    records::Store store(BigStore());
    std::size_t days = 0;
    for (auto _ : state) {
        const auto report = store.Yield({std::nullopt, records::YieldGrouping::Day});
        days = report.Groups.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["days"] = static_cast<double>(days);
}
BENCHMARK(YieldByDay)->Unit(benchmark::kMillisecond)->Iterations(3);

void BytesPerRun(benchmark::State& state) {
    const auto file = BigStore();
    for (auto _ : state) {
        benchmark::DoNotOptimize(file);
    }
    state.counters["bytes_per_run"] = static_cast<double>(std::filesystem::file_size(file)) / Runs;
}
BENCHMARK(BytesPerRun)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
