// Texts of a dialog's controls by number. The program's own changes are heard by one listener; what the
// operator types is stored without an event (the view already shows it).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace platform {

class ControlTexts {
  public:
    using Listener = std::function<void(int control, const std::string& text)>;

    const std::string& GetWindowText(int control) const;
    // The program sets a control's text.
    void SetWindowText(int control, std::string text);
    // The operator typed into an edit box.
    void TypeText(int control, std::string text) { texts_[control] = std::move(text); }

    void SetListener(Listener listener) { listener_ = std::move(listener); }

  private:
    std::map<int, std::string> texts_;
    Listener listener_;
};

} // namespace platform
