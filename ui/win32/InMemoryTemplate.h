// A dialog template of ui/ as the bytes CreateDialogIndirectParamW takes (an extended dialog template): the
// same controls, numbers, texts and dialog units, the template's font. List boxes become owner-data list
// views, so a list of a million lines asks for only the rows on screen.
#pragma once

#include "ui/Resources.h"

#include <cstdint>
#include <vector>

namespace ui::win32 {

// Window class of the lists: a list view in report mode, one column, no header, rows asked for when shown.
inline constexpr wchar_t ListClass[] = L"SysListView32";

// style and extendedStyle are the dialog window's own (a popup main window, a child pane).
// The result is 32-bit aligned as the dialog manager requires; keep it alive until the dialog is created.
std::vector<std::uint16_t> InMemoryTemplate(const DialogTemplate& dialog, std::uint32_t style,
                                            std::uint32_t extendedStyle);

} // namespace ui::win32
