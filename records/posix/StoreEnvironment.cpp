// The user's folders as the XDG base directory rules name them.
#include "records/StoreLocation.h"

#include <cstdlib>

namespace records {

namespace {
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}
} // namespace

StoreEnvironment SystemStoreEnvironment() {
    return {Variable("XDG_DATA_HOME"), Variable("HOME")};
}

} // namespace records
