/*
 * Writes the dialog's events to a stream, one line each, as plain log text or as JSON objects.
 * Attach hooks the printer to the program, each event then goes through Print, which builds the
 * line, and Emit writes and flushes it. Texts pass through JsonString, which keeps the JSON valid
 * even when they are not proper UTF-8. The first write error is kept and ends all further output.
 */
#include "cli/HostEvents.h"

#include <cerrno>

namespace cli {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would spell a character that fits in two bytes.
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        // Anything higher would lie above U+10FFFF, the last Unicode character.
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the following bytes are read, since the text may end inside a sequence.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                // Writes U+FFFD and moves on by a single byte, so a cut-off sequence such as E2 82
                // gives two of them and the next good character is kept.
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                static constexpr char Hex[] = "0123456789abcdef";
                out += "\\u00";
                out += Hex[c >> 4];
                out += Hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

void EventPrinter::Attach(CPelkanTesterApp& app, CPelkanTesterDlg& dlg) {
    // The lambda holds this, so the printer must stay in place for as long as events can arrive.
    ui::HookFaceEvents(app, dlg, [this](const ui::FaceEvent& event) { Print(event); });
}

void EventPrinter::Print(const ui::FaceEvent& event) {
    using Kind = ui::FaceEventKind;
    if (format_ == OutputFormat::Plain) {
        if (event.kind == Kind::Log)
            Emit(std::string(event.text));
        return;
    }
    const std::string window = ui::FaceWindowName(event.window);
    switch (event.kind) {
    case Kind::Log:
        Emit(R"({"event":"log","text":)" + JsonString(event.text) + "}");
        break;
    case Kind::Text:
    case Kind::List:
        Emit(std::string(R"({"event":")") + (event.kind == Kind::Text ? "text" : "list") + R"(","window":")" +
             window + R"(","control":)" + std::to_string(event.id) + R"(,"text":)" + JsonString(event.text) +
             "}");
        break;
    case Kind::Menu:
        Emit(R"({"event":"menu","command":)" + std::to_string(event.id) + R"(,"checked":)" +
             (event.flag ? "true" : "false") + "}");
        break;
    case Kind::Shown:
        Emit(R"({"event":"shown","window":")" + window + R"(","shown":)" + (event.flag ? "true" : "false") +
             "}");
        break;
    }
}

void EventPrinter::Emit(const std::string& line) {
    if (writeError_ != 0)
        return;
    // Cleared first because a failed write need not set errno; an old value would otherwise be
    // reported as the cause. When it is still 0 afterwards, EIO stands in, so writeError_ is
    // nonzero after any failure and the listener is called only once.
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), out_) == line.size() &&
                         std::fputc('\n', out_) != EOF && std::fflush(out_) == 0;
    if (written)
        return;
    writeError_ = errno != 0 ? errno : EIO;
    if (writeErrorListener_)
        writeErrorListener_(writeError_);
}

} // namespace cli
