/*
 * Serialises a dialog description into the 16-bit word stream of the Win32 extended dialog
 * template: a header with caption and font, then one record per control. ClassOf turns a control's
 * kind and style flags into a window class and Win32 styles, and TemplateWriter appends the
 * fields. The stream carries no field names or offsets, so the order of the writes is the format:
 * moving or dropping one shifts everything after it.
 */
#include "ui/win32/InMemoryTemplate.h"

#include "ui/win32/WideText.h"

#include <windows.h>

#include <commctrl.h>

namespace ui::win32 {
namespace {

// Predefined window classes by ordinal, as resource compilers write them.
constexpr std::uint16_t ButtonClass = 0x0080;
constexpr std::uint16_t EditClass = 0x0081;
constexpr std::uint16_t StaticClass = 0x0082;

class TemplateWriter {
  public:
    void Word(std::uint16_t value) { words_.push_back(value); }
    // Low word first, as a little-endian reader expects: 0x00010002 goes out as 0x0002, 0x0001.
    void DoubleWord(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // Negative values keep their two's complement bits: -1 is written as 0xFFFF.
    void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
    void Text(const std::string& utf8) {
        for (wchar_t c : Widen(utf8))
            Word(static_cast<std::uint16_t>(c));
        Word(0);
    }
    void Text(const wchar_t* text) {
        for (; *text; ++text)
            Word(static_cast<std::uint16_t>(*text));
        Word(0);
    }
    // The leading 0xFFFF tells the reader that a class number follows instead of a zero-terminated
    // name.
    void Ordinal(std::uint16_t value) {
        Word(0xFFFF);
        Word(value);
    }
    // Every item starts on a 32-bit boundary; the vector's storage itself is aligned.
    void AlignToDoubleWord() {
        // The size counts 16-bit words, so an odd one is two bytes off the boundary: 33 words are
        // padded to 34.
        if (words_.size() % 2 != 0)
            Word(0);
    }
    std::vector<std::uint16_t> Take() { return std::move(words_); }

  private:
    std::vector<std::uint16_t> words_;
};

struct ControlClass {
    std::uint16_t ordinal; //!< 0: the class is named
    // Null when ordinal is set; otherwise it must point to text, because Text reads it up to its
    // terminator.
    const wchar_t* name;
    std::uint32_t style;
    std::uint32_t extendedStyle;
};

ControlClass ClassOf(const ControlTemplate& control) {
    constexpr std::uint32_t Child = WS_CHILD | WS_VISIBLE;
    switch (control.kind) {
    case ControlKind::PushButton:
        // Long captions ("Enable Functional EID 18DB33F1") wrap inside the button rather than run out of it.
        return {ButtonClass, nullptr, Child | WS_TABSTOP | BS_PUSHBUTTON | BS_MULTILINE, 0};
    case ControlKind::StaticText: {
        std::uint32_t style = Child | SS_NOPREFIX | ((control.style & StyleCenter) ? SS_CENTER : SS_LEFT);
        // SS_CENTERIMAGE centres vertically but also keeps the text to a single line.
        if (control.style & StyleVCenter)
            style |= SS_CENTERIMAGE;
        return {StaticClass, nullptr, style, 0};
    }
    case ControlKind::EditBox: {
        std::uint32_t style = Child | WS_TABSTOP | ES_LEFT;
        if (control.style & StyleAutoHScroll)
            style |= ES_AUTOHSCROLL;
        const std::uint32_t edge = (control.style & StyleBorder) ? WS_EX_CLIENTEDGE : 0;
        return {EditClass, nullptr, style, edge};
    }
    case ControlKind::ListBox: {
        std::uint32_t style =
            Child | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDATA | LVS_SHOWSELALWAYS;
        if (control.style & StyleVScroll)
            style |= WS_VSCROLL;
        const std::uint32_t edge = (control.style & StyleBorder) ? WS_EX_CLIENTEDGE : 0;
        return {0, ListClass, style, edge};
    }
    case ControlKind::GroupBox:
        return {ButtonClass, nullptr, Child | BS_GROUPBOX, 0};
    case ControlKind::CheckBox:
        return {ButtonClass, nullptr, Child | WS_TABSTOP | BS_AUTOCHECKBOX, 0};
    }
    return {StaticClass, nullptr, Child, 0};
}

} // namespace

std::vector<std::uint16_t> InMemoryTemplate(const DialogTemplate& dialog, std::uint32_t style,
                                            std::uint32_t extendedStyle) {
    TemplateWriter out;
    out.Word(1);      // version of the extended template
    out.Word(0xFFFF); // its signature
    out.DoubleWord(0);
    out.DoubleWord(extendedStyle);
    // DS_SETFONT announces the size, weight, italic, character set and face after the caption;
    // without it the dialog manager would read them as the first control.
    out.DoubleWord(style | DS_SETFONT);
    // The dialog manager reads this many records, so it must match what the loop below writes.
    out.Word(static_cast<std::uint16_t>(dialog.controls.size()));
    out.Short(dialog.x);
    out.Short(dialog.y);
    out.Short(dialog.width);
    out.Short(dialog.height);
    out.Word(0); // no menu: the window attaches its own from the menu table
    out.Word(0); // the dialog manager's own window class
    out.Text(dialog.caption);
    out.Word(static_cast<std::uint16_t>(dialog.pointSize));
    out.Word(FW_NORMAL);
    out.Word(DEFAULT_CHARSET << 8); // italic 0, then the character set
    out.Text(dialog.fontName);

    for (const ControlTemplate& control : dialog.controls) {
        const ControlClass kind = ClassOf(control);
        out.AlignToDoubleWord();
        out.DoubleWord(0);
        out.DoubleWord(kind.extendedStyle);
        out.DoubleWord(kind.style);
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.width);
        out.Short(control.height);
        // The id is 32 bits wide in the extended format; -1 becomes 0xFFFFFFFF.
        out.DoubleWord(static_cast<std::uint32_t>(control.id));
        if (kind.ordinal != 0)
            out.Ordinal(kind.ordinal);
        else
            out.Text(kind.name);
        out.Text(control.text);
        out.Word(0); // no creation data
    }
    return out.Take();
}

} // namespace ui::win32
