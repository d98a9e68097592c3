// What the command-line host prints while the dialogs run: every change the program makes to the windows,
// either as plain debugging-list lines or as one JSON object per line. Each line is flushed at once so a
// watching program can time it. Runs on the core's thread, the only one the host has.
#pragma once

#include "ui/FaceEvents.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

class CPelkanTesterApp;
class CPelkanTesterDlg;

namespace cli {

// A JSON string literal (quotes included). Control characters, quotes and backslashes are escaped; bytes that
// are not valid UTF-8 become U+FFFD so the output is always valid JSON.
std::string JsonString(std::string_view text);

enum class OutputFormat { Plain, Json };

class EventPrinter {
  public:
    EventPrinter(std::FILE* out, OutputFormat format) : out_(out), format_(format) {}

    // Hooks the models (ui::HookFaceEvents) with Print as the sink. Attach before the dialog initialises so
    // start-up's own changes are printed.
    void Attach(CPelkanTesterApp& app, CPelkanTesterDlg& dlg);

    // Called once, with errno, when a line cannot be written (a closed pipe, a full disk); nothing more is
    // written after that.
    void SetWriteErrorListener(std::function<void(int error)> listener) {
        writeErrorListener_ = std::move(listener);
    }
    int WriteError() const { return writeError_; }

    // Plain output is the debugging list alone; JSON output is every event, one object per line.
    void Print(const ui::FaceEvent& event);

  private:
    void Emit(const std::string& line);

    std::FILE* out_;
    OutputFormat format_;
    int writeError_ = 0; //!< errno of the first line that could not be written
    std::function<void(int error)> writeErrorListener_;
};

} // namespace cli
