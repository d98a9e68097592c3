// The EID/SID pane (template 134): the functional set-up pairs and the custom CAN address, mask and filter
// requests. Toolkit-free; the caption of button 1032, its only state, lives in the control texts. Handlers
// run on the core's thread, one at a time; none looks at a reply.
#pragma once

#include "platform/ControlTexts.h"
#include "ui/Commands.h"

#include <functional>

class CPelkanTesterApp;

namespace ui {

inline constexpr const char* FunctionalEidCaption = "Enable Functional EID 18DB33F1";
inline constexpr const char* FunctionalSidCaption = "Enable Functional SID 7DF";

} // namespace ui

class CustomEIDSIDMsgDlg {
  public:
    explicit CustomEIDSIDMsgDlg(CPelkanTesterApp& app);

    platform::ControlTexts Texts;

    // Sets the button captions the template gives.
    bool OnInitDialog();
    // Button clicks of this pane (1032, 1036..1039); false for any other control.
    bool OnCommand(int control);

    // Sends the pair the caption names, flipping the caption first so it names the next pair.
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
