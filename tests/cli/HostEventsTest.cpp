#include "cli/HostEvents.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

TEST(JsonStringTest, EscapesWhatJsonRequires) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"Baud rate set at: 9600", R"("Baud rate set at: 9600")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {std::string("nul\0one\x1f", 8), R"("nul\u0000one\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"Grüße €", "\"Grüße €\""},                   // UTF-8 passes through
        {"\xF0\x9F\x94\x8C", "\"\xF0\x9F\x94\x8C\""}, // four-byte sequence
        {"bad\xFF"
         "byte",
         "\"bad\xEF\xBF\xBD"
         "byte\""},                                                   // not UTF-8: replaced
        {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},           // truncated sequence
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::JsonString(c.text), c.json) << c.text;
}

std::string Printed(host::OutputFormat format, const std::function<void(host::EventPrinter&)>& emit) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        host::EventPrinter printer(out, format);
        emit(printer);
    }
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(EventPrinterTest, PrintsEachEventAsOneLine) {
    auto emitAll = [](host::EventPrinter& p) {
        p.Log("Pass");
        p.Text("main", 1016, "7");
        p.List("custom", 1031, " 07 80");
        p.Menu(32795, true);
        p.Shown("custom", true);
        p.Shown("custom", true); // no change
        p.Shown("eid", false);   // hidden already
        p.Shown("custom", false);
    };
    EXPECT_EQ(Printed(host::OutputFormat::Json, emitAll),
              "{\"event\":\"log\",\"text\":\"Pass\"}\n"
              "{\"event\":\"text\",\"window\":\"main\",\"control\":1016,\"text\":\"7\"}\n"
              "{\"event\":\"list\",\"window\":\"custom\",\"control\":1031,\"text\":\" 07 80\"}\n"
              "{\"event\":\"menu\",\"command\":32795,\"checked\":true}\n"
              "{\"event\":\"shown\",\"window\":\"custom\",\"shown\":true}\n"
              "{\"event\":\"shown\",\"window\":\"custom\",\"shown\":false}\n");
    EXPECT_EQ(Printed(host::OutputFormat::Plain, emitAll), "Pass\n");
}

TEST(EventPrinterTest, OutputThatCannotBeWrittenIsReportedOnceAndNothingMoreIsWritten) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::vector<int> errors;
    {
        host::EventPrinter printer(full, host::OutputFormat::Plain);
        printer.SetWriteErrorListener([&errors](int error) { errors.push_back(error); });
        printer.Log("Pass");
        printer.Log("Fail");
        EXPECT_EQ(printer.WriteError(), ENOSPC);
    }
    std::fclose(full);
    EXPECT_EQ(errors, std::vector<int>{ENOSPC});
}

} // namespace
