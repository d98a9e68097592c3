#include "records/Schema.h"

#include <array>

namespace records {

namespace {

constexpr std::array<SchemaStep, 4> Steps{{
    // The first store: one row per run, one per check of it.
    {1, R"sql(
CREATE TABLE runs (
    id                  INTEGER PRIMARY KEY,
    run_uuid            TEXT    NOT NULL UNIQUE,
    unit_serial         TEXT    NOT NULL,
    station             TEXT    NOT NULL,
    operator            TEXT    NOT NULL,
    program_version     TEXT    NOT NULL,
    command             TEXT    NOT NULL,
    link_kind           TEXT    NOT NULL CHECK (link_kind IN ('none', 'rs232', 'usb')),
    com_number          INTEGER,
    device_path         TEXT    NOT NULL,
    baud                INTEGER,
    started_utc         TEXT    NOT NULL,
    started_local       TEXT    NOT NULL,
    ended_utc           TEXT    NOT NULL,
    ended_local         TEXT    NOT NULL,
    outcome             TEXT    NOT NULL CHECK (outcome IN ('pass', 'fail', 'stopped', 'error')),
    first_failing_check TEXT    NOT NULL
);
CREATE TABLE checks (
    run_id       INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    position     INTEGER NOT NULL,
    name         TEXT    NOT NULL,
    test_all_run INTEGER,
    verdict      TEXT    NOT NULL CHECK (verdict IN ('pass', 'fail', 'stopped', 'error')),
    reason       TEXT    NOT NULL,
    request      BLOB    NOT NULL,
    reply        BLOB    NOT NULL,
    duration_ms  INTEGER NOT NULL,
    retries      INTEGER NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
)sql"},
    // The interface's own identity, once interface information has been read, and whether its serial
    // number disagreed with the unit's.
    {2, R"sql(
ALTER TABLE runs ADD COLUMN interface_usb_serial TEXT;
ALTER TABLE runs ADD COLUMN interface_legacy_version TEXT;
ALTER TABLE runs ADD COLUMN interface_can_version TEXT;
ALTER TABLE runs ADD COLUMN interface_destination INTEGER;
ALTER TABLE runs ADD COLUMN serial_mismatch INTEGER NOT NULL DEFAULT 0;
)sql"},
    // One unit's history, and everything since a date, without reading the whole table. runs_by_unit also
    // holds every column yield reads, so yield reads the index alone, already in unit and time order.
    {3, R"sql(
CREATE INDEX runs_by_unit ON runs (unit_serial, started_utc, id, outcome, started_local, station, first_failing_check);
CREATE INDEX runs_by_time ON runs (started_utc);
)sql"},
    // The outbox: when each run reached the line's records server; NULL while it waits. The index holds
    // only the waiting runs, so counting and reading them stays cheap however many have gone.
    {4, R"sql(
ALTER TABLE runs ADD COLUMN shared_utc TEXT;
CREATE INDEX runs_waiting ON runs (started_utc, id) WHERE shared_utc IS NULL;
)sql"},
}};

} // namespace

std::span<const SchemaStep> SchemaSteps() {
    return Steps;
}

int CurrentSchemaVersion() {
    return Steps.back().Version;
}

} // namespace records
