// The custom messages pane (template 129): three hand-made request rows, the received list, a delay and
// "Next Response". Toolkit-free; a view shows it from its control texts, list and shown state. Every handler
// runs to its end on the core's thread, one at a time.
#pragma once

#include "platform/ControlTexts.h"
#include "platform/ListBox.h"
#include "ui/Commands.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

class CPelkanTesterApp;

namespace ui {

// The longest pause before a hand-made message: a delay typed larger than this is held here, so a slip of
// the keyboard cannot freeze the tester for days.
inline constexpr std::int32_t MaxCustomDelayMs = 60000;

} // namespace ui

class CustomMsgDlg {
  public:
    explicit CustomMsgDlg(CPelkanTesterApp& app);

    std::int32_t ResponseIndex = -1; //!< -1 until row 1 is sent; then 1..8 as replies are fetched
    platform::ListBox ReceivedList;  //!< control 1031
    platform::ControlTexts Texts;

    bool OnInitDialog();
    // Button clicks of this pane (1037, 1048, 1064, 1067); false for any other control.
    bool OnCommand(int control);
    // The rows' "Send Message": their delay can be long, and a stop (App().StopRequested) ends it unsent.
    static bool IsStoppable(int control);

    void SendCustomMessage(int row); //!< row 1..3; any other row does nothing
    void NextResponse();
    // The delay field as typed, in milliseconds; may be negative or huge (the send bounds it).
    std::int32_t ReadDelay() const;
    void AddListLine(const std::string& text);
    // Frame bytes 0 to count-1 of a frame (from frame byte 0, as the exchange lends it) as " XX XX ...";
    // bytes past its end are left out.
    void AddHexLine(std::span<const std::uint8_t> frame, int count);

    // Shown or hidden in the main window; the listener hears every call.
    bool Shown() const { return shown_; }
    void ShowWindow(bool shown);
    void SetShownListener(std::function<void(bool)> listener) { shownListener_ = std::move(listener); }

  private:
    // False when a stop ended the pause.
    bool PauseBeforeSend(std::int32_t delayMs);

    CPelkanTesterApp& app_;
    bool shown_ = false;
    std::function<void(bool)> shownListener_;
};
