// What a face (the Qt window, the command-line host, a native window) learns of the dialogs: every change the
// program makes to the windows, as one stream of small events. One function hooks all the models, so the
// faces agree on what happened and only differ in how they show it.
#pragma once

#include "ui/CheckRecord.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CPelkanTesterApp;
class CPelkanTesterDlg;

namespace ui {

// The windows a face shows: the main window, its two panes and the frame trace, which belongs to no dialog.
enum class FaceWindow { Main, Custom, Eid, Trace };
inline constexpr std::array<FaceWindow, 4> FaceWindows{FaceWindow::Main, FaceWindow::Custom, FaceWindow::Eid,
                                                       FaceWindow::Trace};

// "main", "custom", "eid", "trace": the names the host prints and reads in its actions.
const char* FaceWindowName(FaceWindow window);
std::optional<FaceWindow> FaceWindowNamed(std::string_view name);

enum class FaceEventKind {
    Log,   //!< a line added to the debugging list (main window, control IdDebugList)
    List,  //!< a line added to another list: the custom pane's received list, the frame trace
    Text,  //!< the program set a control's text
    Menu,  //!< a check mark of the main menu changed
    Shown, //!< a pane was shown or hidden
};

// One change, as a model reports it. The text is a view into the model's event: copy it to keep it.
struct FaceEvent {
    FaceEventKind kind;
    FaceWindow window = FaceWindow::Main; //!< Menu: always Main
    int id = 0;                           //!< control (Log, List, Text) or menu command (Menu); 0 for Shown
    bool flag = false;                    //!< Menu: checked; Shown: shown
    std::string_view text;                //!< Log, List: the line; Text: the control's new text

    friend bool operator==(const FaceEvent&, const FaceEvent&) = default;
};

using FaceSink = std::function<void(const FaceEvent&)>;

// Hooks every listener of the application's debugging list and menu and of the three windows' texts, lists
// and shown states, and delivers their changes to sink on the thread that makes them (the core's). A pane's
// shown state is delivered only when it changes: hiding a hidden pane is no event. Replaces whatever listened
// before; hook before the dialog initialises so that start-up's own changes are delivered.
void HookFaceEvents(CPelkanTesterApp& app, CPelkanTesterDlg& dlg, FaceSink sink);
// The same, and every check's verdict to verdicts as it ends (the core's thread), for a face that tells why.
using VerdictSink = std::function<void(const CheckRecord&)>;
void HookFaceEvents(CPelkanTesterApp& app, CPelkanTesterDlg& dlg, FaceSink sink, VerdictSink verdicts);
// Clears every listener HookFaceEvents set; the models then report to nobody.
void UnhookFaceEvents(CPelkanTesterApp& app, CPelkanTesterDlg& dlg);
// The frame trace: every request written and every read of a reply becomes one List line of FaceWindow::Trace
// (control 0) to sink, on the core's thread; an empty sink ends the trace.
void SetFrameTrace(CPelkanTesterApp& app, FaceSink sink);

// Events as a face's own thread takes them from FaceEventQueue: owned copies, and a burst of lines for one
// list packed into one event.
struct PackedFaceEvent {
    FaceEventKind kind;
    FaceWindow window = FaceWindow::Main;
    int id = 0;
    bool flag = false;
    std::string text;                    //!< Text: the new text; Log and List: the lines, back to back
    std::vector<std::uint32_t> lineEnds; //!< Log and List: where each line ends in text

    std::size_t LineCount() const { return lineEnds.size(); }
    std::string_view Line(std::size_t i) const;
};

// Carries events from the thread that makes them to the face's thread, in order. Push from any thread; the
// first event of a batch calls wake (on the pushing thread, outside the lock) so the face can schedule one
// Take on its own thread — a queued call, a posted window message. Lines for the same list pushed one after
// another join one packed event, so a burst of a million lines waits as a few large strings, not a million
// small ones.
class FaceEventQueue {
  public:
    explicit FaceEventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
    FaceEventQueue(const FaceEventQueue&) = delete;
    FaceEventQueue& operator=(const FaceEventQueue&) = delete;

    void Push(const FaceEvent& event);
    // Everything pushed so far, oldest first; the next Push wakes the face again.
    std::vector<PackedFaceEvent> Take();

    // A packed event grows by doubling; past this a new one begins, so the slack stays small however long
    // the burst.
    static constexpr std::size_t BatchBytes = std::size_t{1} << 20;

  private:
    std::function<void()> wake_;
    std::mutex mutex_; //!< guards pending_
    std::vector<PackedFaceEvent> pending_;
};

} // namespace ui
