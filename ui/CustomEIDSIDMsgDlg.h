// The EID/SID pane (template 134): the functional set-up pairs and the custom CAN address, mask and filter
// requests. Toolkit-free; the caption of button 1032 lives in the control texts.
#pragma once

#include "platform/ControlTexts.h"

#include <functional>

class CPelkanTesterApp;

class CustomEIDSIDMsgDlg {
  public:
    explicit CustomEIDSIDMsgDlg(CPelkanTesterApp& app);

    platform::ControlTexts Texts;

    // Sets the captions the template gives.
    bool OnInitDialog();
    // Button clicks of this pane (1032, 1036..1039); false for any other control.
    bool OnCommand(int control);

    void ToggleFunctional();
    void SetCustomEidAddress();
    void SetCustomEidMaskFilter();
    void SetCustomSidAddress();
    void SetCustomSidMaskFilter();

    bool Shown() const { return shown_; }
    void ShowWindow(bool shown);
    void SetShownListener(std::function<void(bool)> listener) { shownListener_ = std::move(listener); }

  private:
    CPelkanTesterApp& app_;
    bool shown_ = false;
    std::function<void(bool)> shownListener_;
};
