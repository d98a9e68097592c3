// The wide command line, split as the C runtime splits argv, each word turned into UTF-8.
#include "cli/CommandLine.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace cli {

char** Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // A command line the two split differently is left as the runtime has it, rather than misread.
    if (!wide || count != argc) {
        ::LocalFree(wide);
        return argv;
    }
    // Kept to the end of the process, like argv itself.
    auto* words = new std::vector<std::string>;
    auto* pointers = new std::vector<char*>;
    for (int k = 0; k < count; ++k) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, nullptr, 0, nullptr, nullptr);
        std::string word(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        if (size > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, word.data(), size, nullptr, nullptr);
        word.pop_back(); // the terminating zero
        words->push_back(std::move(word));
    }
    ::LocalFree(wide);
    for (std::string& word : *words)
        pointers->push_back(word.data());
    pointers->push_back(nullptr);
    return pointers->data();
}

} // namespace cli
