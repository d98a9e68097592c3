// The store's schema as the list of steps that built it, oldest first. A file's PRAGMA user_version is the
// number of steps applied to it; opening applies the rest, each step and its new version in one
// transaction, so a file of any earlier version reaches the current one and an interrupted upgrade leaves
// the file at a version it really has. Users' tools rely on this schema (docs/records.md): a change is a new
// step at the end, never an edit of a step already shipped.
#pragma once

#include <span>

namespace records {

struct SchemaStep {
    int Version;     //!< user_version once the step is applied
    const char* Sql; //!< one or more statements
};

std::span<const SchemaStep> SchemaSteps();

// The version a file has once every step is applied.
int CurrentSchemaVersion();

} // namespace records
