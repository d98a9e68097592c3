/*
 * Turns changes in the application's debugging list, menu, window texts and panes into one stream
 * of FaceEvents, and packs that stream for a face that lives on another thread. The hooked
 * listeners call the sink directly, on the thread that made the change. FaceEventQueue::Push
 * copies each event under a mutex, and Take hands the whole batch over on the face's side. The
 * frame trace uses the same event type but is started and ended apart from the other listeners.
 */
#include "ui/FaceEvents.h"

#include "app/PelkanTesterApp.h"
#include "link/FrameTrace.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"

#include <memory>

namespace ui {

const char* FaceWindowName(FaceWindow window) {
    switch (window) {
    case FaceWindow::Main:
        return "main";
    case FaceWindow::Custom:
        return "custom";
    case FaceWindow::Eid:
        return "eid";
    case FaceWindow::Trace:
        return "trace";
    }
    return "main";
}

// The match is exact, case included: "trace" gives Trace, "Trace" gives no value. A window left
// out of FaceWindows cannot be found here.
std::optional<FaceWindow> FaceWindowNamed(std::string_view name) {
    for (FaceWindow window : FaceWindows) {
        if (name == FaceWindowName(window))
            return window;
    }
    return std::nullopt;
}

void HookFaceEvents(CPelkanTesterApp& app, CPelkanTesterDlg& dlg, FaceSink sink) {
    // One sink for all the listeners; each holds a share of it.
    auto deliver = std::make_shared<FaceSink>(std::move(sink));
    auto lines = [deliver](FaceEventKind kind, FaceWindow window, int control) {
        return [deliver, kind, window, control](const platform::ListBoxEvent& e) {
            if (e.kind == platform::ListBoxEvent::Kind::Inserted)
                (*deliver)({kind, window, control, false, e.text});
        };
    };
    auto texts = [deliver](FaceWindow window) {
        return [deliver, window](int control, const std::string& text) {
            (*deliver)({FaceEventKind::Text, window, control, false, text});
        };
    };
    // A pane reports every ShowWindow call; only a change is an event.
    auto shown = [deliver](FaceWindow window, bool initially) {
        // Because last starts from the pane's state at hook time, hiding an already hidden pane
        // during OnInitDialog gives no event, while the first ShowWindow(true) gives one.
        return [deliver, window, last = initially](bool shown) mutable {
            if (shown == last)
                return;
            last = shown;
            (*deliver)({FaceEventKind::Shown, window, 0, shown, {}});
        };
    };

    app.DebugList.SetListener(lines(FaceEventKind::Log, FaceWindow::Main, IdDebugList));
    app.MainMenu.SetListener([deliver](int command, bool checked) {
        (*deliver)({FaceEventKind::Menu, FaceWindow::Main, command, checked, {}});
    });
    dlg.Texts.SetListener(texts(FaceWindow::Main));
    dlg.CustomMsgPane.Texts.SetListener(texts(FaceWindow::Custom));
    dlg.CustomMsgPane.ReceivedList.SetListener(
        lines(FaceEventKind::List, FaceWindow::Custom, IdReceivedList));
    dlg.CustomMsgPane.SetShownListener(shown(FaceWindow::Custom, dlg.CustomMsgPane.Shown()));
    dlg.EidSidPane.Texts.SetListener(texts(FaceWindow::Eid));
    dlg.EidSidPane.SetShownListener(shown(FaceWindow::Eid, dlg.EidSidPane.Shown()));
}

void HookFaceEvents(CPelkanTesterApp& app, CPelkanTesterDlg& dlg, FaceSink sink, VerdictSink verdicts) {
    HookFaceEvents(app, dlg, std::move(sink));
    dlg.CheckListener = std::move(verdicts);
}

void SetFrameTrace(CPelkanTesterApp& app, FaceSink sink) {
    if (!sink) {
        app.FrameTracer = {};
        return;
    }
    app.FrameTracer = [sink = std::move(sink)](const CPelkanTesterApp::FrameTraceEvent& event) {
        const std::string line = links::FormatFrameTrace(event);
        sink({FaceEventKind::List, FaceWindow::Trace, 0, false, line});
    };
}

// FrameTracer is left alone: a running trace keeps its own sink until SetFrameTrace is given an
// empty one.
void UnhookFaceEvents(CPelkanTesterApp& app, CPelkanTesterDlg& dlg) {
    dlg.CheckListener = {};
    app.DebugList.SetListener({});
    app.MainMenu.SetListener({});
    dlg.Texts.SetListener({});
    dlg.CustomMsgPane.Texts.SetListener({});
    dlg.CustomMsgPane.ReceivedList.SetListener({});
    dlg.CustomMsgPane.SetShownListener({});
    dlg.EidSidPane.Texts.SetListener({});
    dlg.EidSidPane.SetShownListener({});
}

// For the lines "ab" and "cde", text is "abcde" and lineEnds holds 2 and 5, so Line(1) takes 3
// characters from offset 2. An index past the last line throws from at(), and the view is good
// only while the event's text is.
std::string_view PackedFaceEvent::Line(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : lineEnds.at(i - 1);
    return std::string_view(text).substr(begin, lineEnds.at(i) - begin);
}

void FaceEventQueue::Push(const FaceEvent& event) {
    const bool isLine = event.kind == FaceEventKind::Log || event.kind == FaceEventKind::List;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = pending_.empty();
        PackedFaceEvent* last = pending_.empty() ? nullptr : &pending_.back();
        // Only the newest event is tried, which keeps lines in order with whatever came between
        // them. When it holds 1048570 bytes, a 6-byte line still fits and a 7-byte one begins a
        // new event; a single line above the limit gets an event to itself.
        if (!isLine || !last || last->kind != event.kind || last->window != event.window ||
            last->id != event.id || last->text.size() + event.text.size() > BatchBytes)
            last = &pending_.emplace_back(
                PackedFaceEvent{event.kind, event.window, event.id, event.flag, {}, {}});
        last->text += event.text;
        if (isLine)
            last->lineEnds.push_back(static_cast<std::uint32_t>(last->text.size()));
    }
    // One wake per batch; the events that follow before the face takes them ride along.
    if (first && wake_)
        wake_();
}

std::vector<PackedFaceEvent> FaceEventQueue::Take() {
    std::vector<PackedFaceEvent> events;
    std::lock_guard lock(mutex_);
    // The swap keeps the lock short and leaves pending_ empty, which is what makes the next Push
    // count as first and wake the face.
    events.swap(pending_);
    return events;
}

} // namespace ui
