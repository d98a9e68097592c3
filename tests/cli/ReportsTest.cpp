/*
 * Checks the report side of the command line: how text is escaped for XML, what a book of commands
 * and checks writes as JUnit, and what it keeps when no report is wanted. A check belongs to the
 * command begun last, so each test calls BeginCommand before Add. The JUnit test reads the output
 * back through a temporary file and searches it for fragments.
 */
#include "cli/Reports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(XmlEscapeTest, MarkupAndCharactersXmlCannotCarry) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Line breaks and tabs must become character references, because an XML parser turns literal
    // ones in an attribute value into spaces.
    const Case cases[] = {
        {"plain", "plain"},
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
        {"two\nlines\tand\r", "two&#10;lines&#9;and&#13;"},
        {"bell\x07", "bell\xEF\xBF\xBD"}, // no XML 1.0 form
        {"cut \xC3", "cut \xEF\xBF\xBD"}, // not UTF-8
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"   sleeping ECU", "   sleeping ECU"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::XmlEscape(c.text), c.escaped) << c.text;
}

// The writer leaves the file position at its end, so ftell gives the length to read back after the
// rewind.
std::string Written(const cli::ReportBook& book, bool junit) {
    std::FILE* file = std::tmpfile();
    junit ? book.WriteJunit(file) : book.WriteJson(file);
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

TEST(ReportBookTest, FailuresAndStopsInJunit) {
    cli::ReportBook book;
    book.BeginCommand("dest=7");
    book.BeginCommand("ford");
    book.Add(
        {"Ford", 0, ui::Outcome::Fail, "reply differs from the expected one", {0xFF, 0x80}, {}, 1560.25});
    book.BeginCommand("test-all=<3>");
    book.Add({"Test All", 1, ui::Outcome::Stopped, "Stopped by operator after 1 of 4 checks", {}, {}, 10});
    EXPECT_TRUE(book.AnyFailed());

    const std::string xml = Written(book, true);
    EXPECT_EQ(xml.find("dest=7"), std::string::npos) << "a command without checks has no suite";
    // Durations go in as milliseconds and come out as seconds: 1560.25 + 10 = 1570.25, written as
    // 1.570. The stopped check counts as skipped, not as a failure.
    EXPECT_NE(
        xml.find(
            R"(<testsuites name="pelkan-tester" tests="2" failures="1" errors="0" skipped="1" time="1.570">)"),
        std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<testcase name="Ford" classname="pelkan-tester.ford" time="1.560">)"),
              std::string::npos);
    // The request bytes are printed in hex, and an empty reply still keeps its label.
    EXPECT_NE(xml.find("<failure message=\"reply differs from the expected one\" type=\"fail\">request: FF "
                       "80&#10;reply: </failure>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<testsuite name="test-all=&lt;3&gt;")"), std::string::npos);
    EXPECT_NE(xml.find(R"(<skipped message="Stopped by operator after 1 of 4 checks"/>)"), std::string::npos);

    cli::ReportBook passing;
    passing.BeginCommand("gm");
    passing.Add({"GM", 0, ui::Outcome::Pass, "", {}, {}, 1});
    passing.Add({"Test All", 1, ui::Outcome::Stopped, "", {}, {}, 1});
    EXPECT_FALSE(passing.AnyFailed()) << "a stop is not a failure";
}

TEST(ReportBookTest, WithoutAReportOnlyAFailureIsKept) {
    // The same long run into a book that keeps records for a report and into one that keeps none.
    cli::ReportBook kept, aggregated(false);
    // Pointers let the loop fill the two books themselves, which are compared afterwards.
    for (cli::ReportBook* book : {&kept, &aggregated}) {
        book->BeginCommand("test-all=100000");
        for (int run = 1; run <= 1000; ++run)
            book->Add({"GM", run, ui::Outcome::Pass, "", {0xFF, 0x02}, {0x40, 0x82}, 1});
        EXPECT_FALSE(book->AnyFailed());
        book->Add({"CAN", 1001, ui::Outcome::Fail, "no reply", {}, {}, 1});
        EXPECT_TRUE(book->AnyFailed());
    }
    // 1000 passes and one failure make 1001 records; the other book reports the failure while
    // holding none.
    EXPECT_EQ(kept.RecordsKept(), 1001u);
    EXPECT_EQ(aggregated.RecordsKept(), 0u);
}

} // namespace
