// Dialog units to pixels, computed the way Windows lays out dialog templates: the horizontal base unit is the
// dialog font's average character width, the vertical one its height; x px = x * baseX / 4, y px = y * baseY
// / 8.
#pragma once

#include <QFont>
#include <QRect>
#include <string>

namespace ui::qt {

// The closest font this machine has to the template's face at the template's size. 8 points become the
// pixel height Windows uses at its standard 96 dots per inch.
QFont DialogFont(const std::string& faceName, int pointSize);

struct DialogMetrics {
    int baseX = 6;
    int baseY = 13;

    static DialogMetrics ForFont(const QFont& font);
    int X(int dialogUnits) const { return MulDiv(dialogUnits, baseX, 4); }
    int Y(int dialogUnits) const { return MulDiv(dialogUnits, baseY, 8); }
    QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

  private:
    // Rounds half away from zero, as the Windows helper of the same name does.
    static int MulDiv(int value, int numerator, int denominator);
};

} // namespace ui::qt
