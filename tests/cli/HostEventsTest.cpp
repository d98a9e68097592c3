/*
 * Checks how host events become text: the JSON string escaping on its own, then a printer attached
 * to a live app and dialog, then a printer whose stream refuses writes. The event test goes
 * through Printed, which builds a fresh app and dialog, lets a callback change them and returns
 * the captured bytes. The write-error test skips the models and hands events straight to Print.
 */
#include "cli/HostEvents.h"

#include "app/PelkanTesterApp.h"
#include "support/ScriptedSerial.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

TEST(JsonStringTest, EscapesWhatJsonRequires) {
    struct Case {
        std::string text;
        std::string json;
    };
    // Each byte that is not part of valid UTF-8 becomes its own U+FFFD (EF BF BD): the two-byte
    // cut gives two, the three-byte surrogate three. The explicit length 8 keeps the embedded NUL,
    // where a plain literal would end after "nul".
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
        EXPECT_EQ(cli::JsonString(c.text), c.json) << c.text;
}

// What the printer writes while the models change as emit changes them.
std::string Printed(cli::OutputFormat format,
                    const std::function<void(CPelkanTesterApp&, CPelkanTesterDlg&)>& emit) {
    platform::VirtualClock clock;
    testing_support::ScriptedSerial serial{clock};
    CPelkanTesterApp app{testing_support::ScriptedSystem(clock, serial)};
    CPelkanTesterDlg dlg{app};
    app.MainMenu.Load(ui::MainMenuTemplate());

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        // The inner scope ends the printer while its stream is still open. The models outlive it,
        // so the hooks come off before it goes.
        cli::EventPrinter printer(out, format);
        printer.Attach(app, dlg);
        emit(app, dlg);
        ui::UnhookFaceEvents(app, dlg);
    }
    // open_memstream settles buffer and size only on a flush or close, so the text is copied after
    // this; the buffer is then the caller's to free.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(EventPrinterTest, PrintsEachEventAsOneLine) {
    auto emitAll = [](CPelkanTesterApp& app, CPelkanTesterDlg& dlg) {
        app.LogLine("Pass");
        dlg.Texts.SetWindowText(1016, "7");
        dlg.CustomMsgPane.ReceivedList.InsertString(-1, " 07 80");
        app.MainMenu.CheckMenuItem(32795, platform::MenuChecked);
        dlg.CustomMsgPane.ShowWindow(true);
        dlg.CustomMsgPane.ShowWindow(true); // no change
        dlg.EidSidPane.ShowWindow(false);   // hidden already
        dlg.CustomMsgPane.ShowWindow(false);
    };
    // Eight calls give six lines: the repeated show and the hiding of a hidden pane print nothing.
    EXPECT_EQ(Printed(cli::OutputFormat::Json, emitAll),
              "{\"event\":\"log\",\"text\":\"Pass\"}\n"
              "{\"event\":\"text\",\"window\":\"main\",\"control\":1016,\"text\":\"7\"}\n"
              "{\"event\":\"list\",\"window\":\"custom\",\"control\":1031,\"text\":\" 07 80\"}\n"
              "{\"event\":\"menu\",\"command\":32795,\"checked\":true}\n"
              "{\"event\":\"shown\",\"window\":\"custom\",\"shown\":true}\n"
              "{\"event\":\"shown\",\"window\":\"custom\",\"shown\":false}\n");
    EXPECT_EQ(Printed(cli::OutputFormat::Plain, emitAll), "Pass\n");
}

TEST(EventPrinterTest, OutputThatCannotBeWrittenIsReportedOnceAndNothingMoreIsWritten) {
    // On Linux this device opens normally but fails writes with ENOSPC.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::vector<int> errors;
    {
        cli::EventPrinter printer(full, cli::OutputFormat::Plain);
        printer.SetWriteErrorListener([&errors](int error) { errors.push_back(error); });
        printer.Print({ui::FaceEventKind::Log, ui::FaceWindow::Main, ui::IdDebugList, false, "Pass"});
        printer.Print({ui::FaceEventKind::Log, ui::FaceWindow::Main, ui::IdDebugList, false, "Fail"});
        // Read before fclose: stdio would buffer so short a line, so the error shows here only if
        // Print flushes.
        EXPECT_EQ(printer.WriteError(), ENOSPC);
    }
    std::fclose(full);
    EXPECT_EQ(errors, std::vector<int>{ENOSPC});
}

} // namespace
