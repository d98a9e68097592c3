// A fresh folder in the user's temporary folder, removed with everything in it when the object goes.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
  public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        static unsigned made = 0;
        Folder = std::filesystem::path(base) /
                 (L"pelkan-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(made++));
        std::filesystem::create_directories(Folder);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path() const { return Folder.string(); }

  private:
    std::filesystem::path Folder;
};

} // namespace testsupport
