// The POSIX report files below ReportFiles: which names lead to one file, and the named temporary that file
// systems without unnamed files get.
#include "cli/ReportFileSystem.h"
#include "cli/CliFixtures.h"
#include "cli/ReportFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using cli_test::ReadFile;
using Folder = cli_test::ScratchDir;

namespace fs = std::filesystem;

// Works on real files in scratch folders, one layer below the command line. FindSharedFile gets
// lists of report names and must give the positions of two that would end in the same file, or
// nothing; Prepare and Commit are then followed through a named temporary, by listing the folder
// before and after. The listing is sorted because a directory iterator promises no order, and the
// checks compare whole lists or rely on a dot coming before letters.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Positions = std::optional<std::pair<std::size_t, std::size_t>>;

TEST(FindSharedFileTest, NamesThatLeadToOneFile) {
    Folder folder;
    fs::create_directory(folder / "sub");
    std::ofstream(folder / "old.xml") << "old";
    fs::create_hard_link(folder / "old.xml", folder / "hard.xml");
    fs::create_symlink("old.xml", folder / "soft.xml");
    // Its target does not exist yet, but a report to either name would create the same new.xml, so
    // the two count as shared.
    fs::create_symlink("new.xml", folder / "dangling.xml");
    fs::create_directory_symlink("sub", folder / "to-sub");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const std::string d = folder.Path().string();
    struct Case {
        std::vector<std::string> names;
        Positions shared;
    };
    // The expected pair holds indexes into names, the earlier first: with a, b, c and a detour
    // through the parent folder back to b, the result is 1 and 3.
    const Case cases[] = {
        {{d + "/r.json", d + "/r.xml"}, std::nullopt},
        {{d + "/r.json", d + "/r.json"}, std::pair{0, 1}},
        {{d + "/r", d + "/./r"}, std::pair{0, 1}},
        {{d + "/r", d + "/sub/../r"}, std::pair{0, 1}},
        {{d + "/sub/r", d + "/to-sub/r"}, std::pair{0, 1}},
        {{d + "/old.xml", d + "/hard.xml"}, std::pair{0, 1}},
        {{d + "/old.xml", d + "/soft.xml"}, std::pair{0, 1}},
        {{d + "/new.xml", d + "/dangling.xml"}, std::pair{0, 1}},
        {{d + "/a", d + "/b", d + "/c", d + "/../" + folder.Path().filename().string() + "/b"},
         std::pair{1, 3}},
        // One report after the other into a FIFO or a device: nothing is lost.
        {{d + "/fifo", d + "/fifo"}, std::nullopt},
        {{"/dev/null", "/dev/null"}, std::nullopt},
        // Names that cannot be a report are Create's to refuse, with its reason.
        {{d + "/sub", d + "/sub"}, std::nullopt},
        {{d + "/missing/r", d + "/missing/r"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<cli::ReportTarget> targets;
        for (const std::string& name : c.names)
            targets.push_back({cli::ReportFormat::Json, name});
        EXPECT_EQ(cli::FindSharedFile(targets), c.shared) << c.names[0] << " " << c.names[1];
    }
}

TEST(FindSharedFileTest, RelativeNamesAgainstTheWorkingFolder) {
    Folder folder;
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. The call has to run while it is changed,
    // since "r.json" is looked up against it, and the old folder is put back before the result is
    // checked.
    fs::current_path(folder.Path());
    const Positions shared = cli::FindSharedFile(
        {{cli::ReportFormat::Json, "r.json"}, {cli::ReportFormat::Junit, folder / "r.json"}});
    fs::current_path(before);
    EXPECT_EQ(shared, (std::pair<std::size_t, std::size_t>{0, 1}));
}

// Where the file system has no unnamed files: a hidden temporary of the pattern the next start knows as ours,
// renamed into place at the commit, removed when there is none.
TEST(ReportFileSystemTest, NamedTemporaryWhereThereAreNoUnnamedFiles) {
    Folder folder;
    std::ofstream(folder / "r.json") << "before\n";
    const std::regex pattern(R"(\.r\.json\.[A-Za-z0-9]{6})");
    {
        // This block ends without a commit, so leaving it destroys prepared, and that alone must
        // remove the temporary.
        cli::reportfs::Prepared prepared =
            cli::reportfs::Prepare(folder / "r.json", cli::reportfs::TemporaryKind::Named);
        ASSERT_TRUE(prepared.file) << prepared.failure.error << " " << prepared.failure.reason;
        const std::vector<std::string> during = Names(folder.Path());
        // Stops here unless the folder holds exactly the temporary and the old report. The
        // temporary is then during[0], as a dot sorts before the r of r.json.
        ASSERT_EQ(during.size(), 2u);
        EXPECT_TRUE(std::regex_match(during[0], pattern)) << during[0];
        EXPECT_EQ(ReadFile(folder / "r.json"), "before\n");
    }
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"r.json"}) << "dropped without a commit";
    EXPECT_EQ(ReadFile(folder / "r.json"), "before\n");

    cli::reportfs::Prepared prepared =
        cli::reportfs::Prepare(folder / "r.json", cli::reportfs::TemporaryKind::Named);
    ASSERT_TRUE(prepared.file);
    // The writer passed to Commit fills the temporary, which then takes over the name r.json; one
    // name left in the folder shows that it was moved and not copied.
    const cli::reportfs::Failure failure =
        prepared.file->Commit([](std::FILE* out) { std::fputs("after\n", out); });
    EXPECT_FALSE(failure.Failed()) << failure.error << " " << failure.reason;
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"r.json"});
    EXPECT_EQ(ReadFile(folder / "r.json"), "after\n");
}

} // namespace
