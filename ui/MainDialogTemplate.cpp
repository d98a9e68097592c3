// Placeholder: template 102 and menu 130 arrive with the main-window change.
#include "ui/Resources.h"

namespace ui {

const DialogTemplate& MainDialogTemplate() {
    static const DialogTemplate Template{102, "Quellmark Tester Beta 6.8", 0, 0, 525, 422, "MS Shell Dlg", 8,
                                         {}};
    return Template;
}

std::vector<platform::MenuItem> MainMenuTemplate() {
    return {};
}

} // namespace ui
