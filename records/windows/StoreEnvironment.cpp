// The user's folders as Windows names them: %LOCALAPPDATA%, else the known folder it normally points to.
#include "records/StoreLocation.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace records {

namespace {
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back(); // the terminating zero
    return result;
}

// The wide form: getenv's would be in the ANSI code page, which cannot spell every user's name.
std::optional<std::string> Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    if (GetEnvironmentVariableW(name, value.data(), size) != size - 1) {
        return std::nullopt;
    }
    return Utf8(value.c_str());
}

std::optional<std::string> KnownLocalAppData() {
    PWSTR folder = nullptr;
    std::optional<std::string> result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
        result = Utf8(folder);
    }
    CoTaskMemFree(folder);
    return result;
}
} // namespace

StoreEnvironment SystemStoreEnvironment() {
    auto localAppData = Variable(L"LOCALAPPDATA");
    if (!localAppData || localAppData->empty()) {
        localAppData = KnownLocalAppData();
    }
    return {std::nullopt, std::nullopt, localAppData};
}

} // namespace records
