// Dialog templates and the main menu as data, in dialog units, so every view (the Qt window, the tests) draws
// the same controls at the same places.
#pragma once

#include "platform/Menu.h"

#include <string>
#include <vector>

namespace ui {

enum class ControlKind { PushButton, StaticText, EditBox, ListBox, GroupBox, CheckBox };

// Style bits that matter to a view.
enum ControlStyle : unsigned {
    StyleNone = 0,
    StyleBorder = 1u << 0,
    StyleAutoHScroll = 1u << 1,
    StyleVScroll = 1u << 2,
    StyleCenter = 1u << 3,  //!< text centred horizontally
    StyleVCenter = 1u << 4, //!< text centred vertically
    StyleSorted = 1u << 5,  //!< list box declared sorted (lines are still inserted at the end)
};

struct ControlTemplate {
    int id; //!< -1 for a control without a number
    ControlKind kind;
    std::string text;
    int x, y, width, height; //!< dialog units
    unsigned style = StyleNone;
};

struct DialogTemplate {
    int id;
    std::string caption;     //!< empty for child panes
    int x, y, width, height; //!< position inside the parent for child panes
    std::string fontName;
    int pointSize;
    std::vector<ControlTemplate> controls; //!< in template (and focus) order
};

const DialogTemplate& MainDialogTemplate();         //!< template 102
const DialogTemplate& CustomMsgTemplate();          //!< template 129
const DialogTemplate& EidSidTemplate();             //!< template 134
const DialogTemplate& RecordsTemplate();            //!< template 140, the Records pane
std::vector<platform::MenuItem> MainMenuTemplate(); //!< menu 130, with its initial check marks

} // namespace ui
