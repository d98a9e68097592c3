#include "ui/CustomMsgDlg.h"

#include "app/PelkanTesterApp.h"
#include "app/TextConversions.h"
#include "proto/Frame.h"

#include <algorithm>

namespace {

constexpr int FrameBytes = static_cast<int>(proto::RequestFrameBytes);
constexpr int SerialReplyBytes = static_cast<int>(proto::ResponseFrameBytes);
constexpr int ChecksumByte = static_cast<int>(proto::ChecksumIndex);
constexpr int LastResponseIndex = 8;
constexpr std::uint8_t NextResponseCommand = 0xF0; //!< plus the index of the stored reply wanted

} // namespace

CustomMsgDlg::CustomMsgDlg(CPelkanTesterApp& app) : app_(app) {}

bool CustomMsgDlg::OnInitDialog() {
    Texts.SetWindowText(ui::IdCustomDelay, "100");
    return true;
}

bool CustomMsgDlg::OnCommand(int control) {
    auto button = std::find(ui::CustomRowButtons.begin(), ui::CustomRowButtons.end(), control);
    if (button != ui::CustomRowButtons.end()) {
        SendCustomMessage(static_cast<int>(button - ui::CustomRowButtons.begin()) + 1);
        return true;
    }
    if (control == ui::IdNextResponse) {
        NextResponse();
        return true;
    }
    return false;
}

void CustomMsgDlg::SendCustomMessage(int row) {
    if (row < 1 || row > 3)
        return;
    const auto& edits = ui::CustomRowEdits[static_cast<std::size_t>(row - 1)];

    app_.ClearResponse();
    if (row == 1)
        ResponseIndex = 1;
    const std::int32_t delayMs = ReadDelay();

    for (int k = 0; k < FrameBytes - 1; ++k)
        app_.Request(k) = ParseHexByte(Texts.GetWindowText(edits[static_cast<std::size_t>(k)]));
    const int checksumEdit = edits[FrameBytes - 1];
    if (app_.DisableChecksum[static_cast<std::size_t>(row - 1)]) {
        app_.Request(ChecksumByte) = ParseHexByte(Texts.GetWindowText(checksumEdit));
    } else {
        app_.FillChecksum();
        // The operator sees the checksum that goes out.
        Texts.SetWindowText(checksumEdit, FormatHexByte(app_.Request(ChecksumByte)));
    }

    if (app_.Request(ChecksumByte) == 0) {
        AddListLine("No Message Sent");
        return;
    }

    // A hand-made message may be the first after the interface was swapped: look for it again every time.
    if (app_.AutomaticRenumeration)
        app_.Renumerate();

    AddListLine("Request Message");
    AddHexLine(app_.Exchange().RequestFrame(), FrameBytes);

    if (!PauseBeforeSend(delayMs)) {
        AddListLine("No Message Sent");
        app_.LogStopped();
        return;
    }

    app_.ClearResponse();
    app_.SendRequest();
    app_.ReadResponse();

    AddListLine("Received Message");
    AddHexLine(app_.Exchange().ResponseFrame(), app_.ReplyBytes());
}

bool CustomMsgDlg::PauseBeforeSend(std::int32_t delayMs) {
    if (delayMs > ui::MaxCustomDelayMs) {
        app_.LogLine("Delay capped at " + std::to_string(ui::MaxCustomDelayMs) + " ms");
        delayMs = ui::MaxCustomDelayMs;
    }
    // A negative delay (a minus sign typed, or a number past 32 bits) is no pause.
    return app_.SleepUnlessStopped(delayMs);
}

bool CustomMsgDlg::IsStoppable(int control) {
    return std::ranges::find(ui::CustomRowButtons, control) != ui::CustomRowButtons.end();
}

void CustomMsgDlg::NextResponse() {
    if (ResponseIndex == -1) {
        AddListLine("No Next Message Available");
        return;
    }
    if (ResponseIndex >= LastResponseIndex)
        return;
    ++ResponseIndex;

    // Where further replies follow on their own, read the next as it comes, without clearing first.
    if (const std::optional<std::size_t> arrived = app_.ReadFollowingReply()) {
        if (*arrived < static_cast<std::size_t>(SerialReplyBytes))
            AddListLine("No Remaining Messages");
        else
            AddHexLine(app_.Exchange().ResponseFrame(), SerialReplyBytes);
        return;
    }

    // Otherwise the interface keeps them: ask for the next one by its number.
    const proto::RequestBody next{static_cast<std::uint8_t>(NextResponseCommand + ResponseIndex),
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    app_.FillRequest(app_.DestinationAddress, next);
    app_.FillChecksum();
    app_.ClearResponse();
    app_.SendRequest();
    app_.ReadResponse();
    if (app_.Response(0) == 0x00)
        AddListLine("No Remaining Messages");
    else
        AddHexLine(app_.Exchange().ResponseFrame(), SerialReplyBytes);
}

std::int32_t CustomMsgDlg::ReadDelay() const {
    return ParseDecimalText(Texts.GetWindowText(ui::IdCustomDelay));
}

void CustomMsgDlg::AddListLine(const std::string& text) {
    // At the end, never a sorted add; select it so the list scrolls to it, then leave nothing selected.
    const int index = ReceivedList.InsertString(-1, text);
    ReceivedList.SetCurSel(index);
    ReceivedList.SetCurSel(-1);
}

void CustomMsgDlg::AddHexLine(std::span<const std::uint8_t> frame, int count) {
    std::string line;
    for (int k = 0; k < count && static_cast<std::size_t>(k) < frame.size(); ++k) {
        line += ' ';
        line += FormatHexByte(frame[static_cast<std::size_t>(k)]);
    }
    AddListLine(line);
}

void CustomMsgDlg::ShowWindow(bool shown) {
    shown_ = shown;
    if (shownListener_)
        shownListener_(shown);
}
