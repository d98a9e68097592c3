// The report files on Windows (run under Wine): a device name is written into and never replaced, a folder is
// refused before the run, a run ended outright leaves nothing behind, a link at the name is never followed.
#include "cli/ReportFiles.h"

#include "platform/windows/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

cli::ReportBook OneCheck() {
    cli::ReportBook book;
    book.BeginCommand("gm");
    book.Add({"GM", 0, ui::Outcome::Pass, "", {0xFF, 0x02}, {0x01}, 12.5});
    return book;
}

std::vector<std::string> CommitAll(cli::ReportFiles& files, const cli::ReportBook& book) {
    std::vector<std::string> errors;
    files.Commit(book, errors);
    return errors;
}

// The error of making or writing a report to `path`, or "".
std::string WriteReport(const std::string& path) {
    cli::ReportFiles files;
    std::string error;
    if (!files.Create({{cli::ReportFormat::Json, path}}, error))
        return error;
    const std::vector<std::string> errors = CommitAll(files, OneCheck());
    return errors.empty() ? "" : errors.front();
}

// Runs with the working folder set to `folder`, and back.
class InFolder {
  public:
    explicit InFolder(const std::string& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }

  private:
    fs::path before_;
};

TEST(WindowsReportFilesTest, ReportReplacesTheFileWholeAndIsNotHidden) {
    testsupport::TempFolder folder;
    const std::string path = folder.Path() + "\\r.json";
    std::ofstream(path, std::ios::binary) << "before\n";
    EXPECT_EQ(WriteReport(path), "");
    EXPECT_EQ(ReadFile(path).rfind("{\"tool\":\"pelkan-tester-cli\"", 0), 0u) << ReadFile(path);
    EXPECT_EQ(::GetFileAttributesW(fs::path(path).wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"r.json"});
}

// NUL in its forms is the system's device, in any folder: the report goes into it, no file of that name is
// made and nothing is renamed over it.
TEST(WindowsReportFilesTest, DeviceNameIsWrittenIntoNeverReplaced) {
    testsupport::TempFolder folder;
    InFolder in(folder.Path());
    for (const std::string& name :
         {std::string("NUL"), std::string("nul"), std::string("\\\\.\\NUL"), folder.Path() + "\\NUL"}) {
        EXPECT_EQ(WriteReport(name), "") << name;
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{}) << name;
    }
}

TEST(WindowsReportFilesTest, WhatCannotBeAReportIsRefusedAtTheStart) {
    testsupport::TempFolder folder;
    fs::create_directory(folder.Path() + "\\sub");
    struct Case {
        std::string name;
        const char* reason;
    };
    const Case cases[] = {
        {folder.Path() + "\\sub", "Is a directory"},
        {folder.Path() + "\\sub\\", "Is a directory"},
        {folder.Path() + "\\missing\\r.json", "No such file or directory"},
        {folder.Path() + "\\" + std::string(250, 'n'), "too long"},
    };
    for (const Case& c : cases) {
        cli::ReportFiles files;
        std::string error;
        EXPECT_FALSE(files.Create({{cli::ReportFormat::Json, c.name}}, error)) << c.name;
        EXPECT_NE(error.find("cannot create report file '" + c.name + "': "), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(folder.Path() + "\\sub"));
}

// Names that lead to one file a report would replace, as the system sees them: letter case does not tell
// names apart, nor do ".", "..", or a second hard link. A device takes one report after the other.
TEST(WindowsReportFilesTest, NamesThatLeadToOneFile) {
    testsupport::TempFolder folder;
    const std::string d = folder.Path();
    fs::create_directory(d + "\\sub");
    std::ofstream(d + "\\old.xml") << "old";
    ASSERT_TRUE(::CreateHardLinkW(fs::path(d + "\\hard.xml").wstring().c_str(),
                                  fs::path(d + "\\old.xml").wstring().c_str(), nullptr));
    struct Case {
        std::string first;
        std::string second;
        bool shared;
    };
    const Case cases[] = {
        {d + "\\r.json", d + "\\r.xml", false},    {d + "\\r.json", d + "\\R.JSON", true},
        {d + "\\r.json", d + "\\.\\r.json", true}, {d + "\\r.json", d + "\\sub\\..\\r.json", true},
        {d + "\\old.xml", d + "\\hard.xml", true}, {"NUL", "NUL", false},
    };
    for (const Case& c : cases) {
        const auto shared =
            cli::FindSharedFile({{cli::ReportFormat::Json, c.first}, {cli::ReportFormat::Junit, c.second}});
        EXPECT_EQ(shared.has_value(), c.shared) << c.first << " " << c.second;
    }
}

// A process ended outright (TerminateProcess, as Task Manager does) while its reports are made ready: the
// system deletes their temporaries with it. A folder of fixed name, since the death test's child runs this
// test again from its start.
TEST(WindowsReportFilesTest, RunEndedOutrightLeavesNothingBehind) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    const fs::path folder = fs::path(temp) / L"pelkan-report-ended-outright";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string kept = (folder / "kept.json").string();
    std::ofstream(kept, std::ios::binary) << "previous\n";
    EXPECT_EXIT(
        {
            cli::ReportFiles files;
            std::string error;
            if (files.Create({{cli::ReportFormat::Json, kept},
                              {cli::ReportFormat::Junit, (folder / "new.xml").string()}},
                             error))
                ::TerminateProcess(::GetCurrentProcess(), 9);
            ::ExitProcess(1);
        },
        testing::ExitedWithCode(9), "");
    EXPECT_EQ(Names(folder.string()), std::vector<std::string>{"kept.json"});
    EXPECT_EQ(ReadFile(kept), "previous\n");
    fs::remove_all(folder);
}

// A symbolic link at the name is never followed into another place: refused, the file it leads to untouched.
// Wine makes no symbolic links (CreateSymbolicLinkW answers success and makes nothing; setting a reparse
// point answers "not supported"), so there this is skipped.
TEST(WindowsReportFilesTest, SymbolicLinkAtTheNameIsNotFollowed) {
    testsupport::TempFolder folder;
    const std::string target = folder.Path() + "\\target.json";
    const std::string link = folder.Path() + "\\r.json";
    std::ofstream(target, std::ios::binary) << "target\n";
    ::CreateSymbolicLinkW(fs::path(link).wstring().c_str(), fs::path(target).wstring().c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(fs::path(link).wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system made no symbolic link";
    const std::string error = WriteReport(link);
    EXPECT_NE(error.find("cannot create report file '" + link + "': "), std::string::npos) << error;
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(target), "target\n");
}

} // namespace
