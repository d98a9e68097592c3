// The line's records server as the operator gives it: a connection string in either of the forms the
// PostgreSQL client library reads (key=value words, or a postgresql:// URI).
#pragma once

#include <string>
#include <string_view>

namespace records {

// The connection string with every password in it replaced by "********", for showing anywhere (the log,
// the setup check, an error). Everything else is kept as given, so the operator recognises what was typed.
// Masks the password of the key=value form (quoted or not), of a URI's user information and of its
// ?password= parameter, and of a URI given as the dbname of a key=value string.
std::string MaskConnInfo(std::string_view conninfo);

} // namespace records
