// The custom messages pane (template 129): three hand-made request rows, the received list, a delay and
// "Next Response". Toolkit-free; a view shows it from its control texts, list and shown state.
#pragma once

#include "platform/ControlTexts.h"
#include "platform/ListBox.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class CPelkanTesterApp;

class CustomMsgDlg {
  public:
    explicit CustomMsgDlg(CPelkanTesterApp& app);

    std::int32_t ResponseIndex = -1;
    platform::ListBox ReceivedList; //!< control 1031
    platform::ControlTexts Texts;

    bool OnInitDialog();
    void OnOK() {}
    // Button clicks of this pane (1037, 1048, 1064, 1067); false for any other control.
    bool OnCommand(int control);

    void SendCustomMessage(int row); //!< row 1..3
    void NextResponse();
    std::int32_t ReadDelay() const;
    void AddListLine(const std::string& text);
    void AddHexLine(const std::uint8_t* buffer, int count);

    // Shown or hidden in the main window; the listener hears every change.
    bool Shown() const { return shown_; }
    void ShowWindow(bool shown);
    void SetShownListener(std::function<void(bool)> listener) { shownListener_ = std::move(listener); }

  private:
    CPelkanTesterApp& app_;
    bool shown_ = false;
    std::function<void(bool)> shownListener_;
};
