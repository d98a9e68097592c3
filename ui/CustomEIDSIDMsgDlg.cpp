/*
 * Turns button presses on the EID/SID pane into set-up requests that give the interface a CAN
 * address or a mask and filter. Both the fixed pairs and the custom values read from the edits
 * become SetupRequest records, and Send builds and exchanges one frame for each. The frame and the
 * response buffer belong to the application object, so a request overwrites what the previous
 * exchange left there. No reply decides what happens next, so a caption shows what was pressed,
 * not what the interface accepted.
 */
#include "ui/CustomEIDSIDMsgDlg.h"

#include "app/PelkanTesterApp.h"
#include "app/TextConversions.h"
#include "link/CanIdPacking.h"
#include "proto/Frame.h"
#include "ui/Resources.h"

#include <array>
#include <cstdint>
#include <span>

namespace {

// EidAddress comes first and so has the value 0, which is what an empty Payload holds.
enum class Field { EidAddress, EidMask, EidFilter, SidAddress, SidMask, SidFilter };

struct Payload {
    Field field;
    std::uint32_t value;
};

// One set-up request: the command in frame byte 1 and up to two packed values after it. toAllInterfaces puts
// FF in frame byte 0 instead of the destination address.
struct SetupRequest {
    std::uint8_t command;
    bool toAllInterfaces;
    std::array<Payload, 2> payload;
    // Says how many payload entries count. An unused `{}` entry is not inert: it reads as
    // EidAddress with value 0, so a count of 2 on a one-value request would put that too.
    int payloadCount;
};

constexpr std::uint8_t EidAddressCommand = 0xA3;
constexpr std::uint8_t EidMaskFilterCommand = 0xA7;
constexpr std::uint8_t SidAddressCommand = 0xA2;
constexpr std::uint8_t SidMaskFilterCommand = 0xA6;

// Sent in array order. Read as a usual acceptance mask, where a set bit must match, FFFFFF00 with
// 18DAF100 takes 18DAF100 to 18DAF1FF.
constexpr std::array<SetupRequest, 2> FunctionalEidPair{{
    {EidAddressCommand, false, {{{Field::EidAddress, 0x18DB33F1}, {}}}, 1},
    {EidMaskFilterCommand, true, {{{Field::EidMask, 0xFFFFFF00}, {Field::EidFilter, 0x18DAF100}}}, 2},
}};

// Read the same way, mask 7E0 leaves the low five bits free, so filter 7E0 takes 7E0 to 7FF.
constexpr std::array<SetupRequest, 2> FunctionalSidPair{{
    {SidAddressCommand, false, {{{Field::SidAddress, 0x7DF}, {}}}, 1},
    {SidMaskFilterCommand, false, {{{Field::SidMask, 0x7E0}, {Field::SidFilter, 0x7E0}}}, 2},
}};

// There is no default case: a new Field value needs its own case here, or its payload is silently
// left out of the frame.
void Put(CPelkanTesterApp& app, const Payload& payload) {
    switch (payload.field) {
    case Field::EidAddress:
        app.Exchange().Put(links::PutEidAddress, payload.value);
        break;
    case Field::EidMask:
        app.Exchange().Put(links::PutEidMask, payload.value);
        break;
    case Field::EidFilter:
        app.Exchange().Put(links::PutEidFilter, payload.value);
        break;
    case Field::SidAddress:
        app.Exchange().Put(links::PutSidAddress, payload.value);
        break;
    case Field::SidMask:
        app.Exchange().Put(links::PutSidMask, payload.value);
        break;
    case Field::SidFilter:
        app.Exchange().Put(links::PutSidFilter, payload.value);
        break;
    }
}

// The interface's answer to a set-up request is read and left in the response buffer unexamined; the buffer
// is not cleared first.
void Send(CPelkanTesterApp& app, const SetupRequest& request) {
    app.FillRequest(request.toAllInterfaces ? std::uint8_t{0xFF} : app.DestinationAddress,
                    proto::RequestBody{request.command});
    for (int i = 0; i < request.payloadCount; ++i)
        Put(app, request.payload[static_cast<std::size_t>(i)]);
    // Comes after the payload is in place, so that the checksum is made from the finished frame.
    app.FillChecksum();
    app.SendRequest();
    app.ReadResponse();
}

// Each request has its reply read before the next one is built, as they share one frame.
void SendAll(CPelkanTesterApp& app, std::span<const SetupRequest> requests) {
    for (const SetupRequest& request : requests)
        Send(app, request);
}

// The text is read as hex, so "7DF" gives 2015; being unsigned, a mask such as FFFFFF00 keeps its
// top bit as a plain value bit.
std::uint32_t TypedValue(const platform::ControlTexts& texts, int control) {
    return static_cast<std::uint32_t>(ParseHexText(texts.GetWindowText(control)));
}

} // namespace

CustomEIDSIDMsgDlg::CustomEIDSIDMsgDlg(CPelkanTesterApp& app) : app_(app) {}

bool CustomEIDSIDMsgDlg::OnInitDialog() {
    // Button 1032 starts with the 29-bit caption, so the first press sends the 29-bit pair.
    for (const ui::ControlTemplate& control : ui::EidSidTemplate().controls)
        if (control.kind == ui::ControlKind::PushButton && control.id >= 0)
            Texts.SetWindowText(control.id, control.text);
    return true;
}

// True means the button belongs to this pane, not that the request succeeded.
bool CustomEIDSIDMsgDlg::OnCommand(int control) {
    switch (control) {
    case ui::IdFunctional:
        ToggleFunctional();
        return true;
    case ui::IdEnableEidAddress:
        SetCustomEidAddress();
        return true;
    case ui::IdEnableEidMaskFilter:
        SetCustomEidMaskFilter();
        return true;
    case ui::IdEnableSidAddress:
        SetCustomSidAddress();
        return true;
    case ui::IdEnableSidMaskFilter:
        SetCustomSidMaskFilter();
        return true;
    default:
        return false;
    }
}

void CustomEIDSIDMsgDlg::ToggleFunctional() {
    // The caption names the pair this press sends; it changes first, so it then names the next one.
    if (Texts.GetWindowText(ui::IdFunctional) == ui::FunctionalEidCaption) {
        Texts.SetWindowText(ui::IdFunctional, ui::FunctionalSidCaption);
        SendAll(app_, FunctionalEidPair);
    } else {
        // Any caption other than the EID one lands here, so OnInitDialog has to set the caption
        // before the first press.
        Texts.SetWindowText(ui::IdFunctional, ui::FunctionalEidCaption);
        SendAll(app_, FunctionalSidPair);
    }
}

void CustomEIDSIDMsgDlg::SetCustomEidAddress() {
    const std::uint32_t address = TypedValue(Texts, ui::IdCustomEidAddress);
    Send(app_, {EidAddressCommand, false, {{{Field::EidAddress, address}, {}}}, 1});
}

void CustomEIDSIDMsgDlg::SetCustomEidMaskFilter() {
    const std::uint32_t mask = TypedValue(Texts, ui::IdCustomEidMask);
    const std::uint32_t filter = TypedValue(Texts, ui::IdCustomEidFilter);
    Send(app_, {EidMaskFilterCommand, false, {{{Field::EidMask, mask}, {Field::EidFilter, filter}}}, 2});
}

void CustomEIDSIDMsgDlg::SetCustomSidAddress() {
    const std::uint32_t address = TypedValue(Texts, ui::IdCustomSidAddress);
    Send(app_, {SidAddressCommand, false, {{{Field::SidAddress, address}, {}}}, 1});
}

void CustomEIDSIDMsgDlg::SetCustomSidMaskFilter() {
    const std::uint32_t mask = TypedValue(Texts, ui::IdCustomSidMask);
    const std::uint32_t filter = TypedValue(Texts, ui::IdCustomSidFilter);
    Send(app_, {SidMaskFilterCommand, false, {{{Field::SidMask, mask}, {Field::SidFilter, filter}}}, 2});
}

void CustomEIDSIDMsgDlg::ShowWindow(bool shown) {
    // Stored before the listener runs, so a listener that calls Shown() gets the new state.
    shown_ = shown;
    if (shownListener_)
        shownListener_(shown);
}
