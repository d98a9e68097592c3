// The verdict record under the dialogs' names; it is defined below them (app/CheckRecord.h) because the
// checks, which the dialog runs, build it.
#pragma once

#include "app/CheckRecord.h"

namespace ui {

using app::CheckRecord;
using app::Failed;
using app::Outcome;

} // namespace ui
