// The host's command line in UTF-8, the text every option and action is taken as (serials, names, paths).
#pragma once

namespace cli {

// main's own argv where the system hands it over in UTF-8 already; on Windows, where argv is in the ANSI code
// page (which cannot spell every name), the same words made from the wide command line. The result lives as
// long as the process.
char** Utf8Arguments(int argc, char** argv);

} // namespace cli
