#include "ui/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>

namespace ui::qt {

QFont DialogFont(const std::string& faceName, int pointSize) {
    QFont font;
    // "MS Shell Dlg" is an alias, not a face: try the faces it stands for, then a condensed sans whose widths
    // come close to them, so the template's texts fit where they were designed to fit.
    QStringList families = {QString::fromStdString(faceName),
                            QStringLiteral("MS Shell Dlg 2"),
                            QStringLiteral("Tahoma"),
                            QStringLiteral("Microsoft Sans Serif"),
                            QStringLiteral("DejaVu Sans Condensed"),
                            QStringLiteral("Liberation Sans Narrow"),
                            QStringLiteral("DejaVu Sans")};
    font.setFamilies(families);
    font.setPixelSize((pointSize * 96 + 36) / 72);
    return font;
}

DialogMetrics DialogMetrics::ForFont(const QFont& font) {
    QFontMetrics metrics(font);
    // The average width over the 52 letters, rounded as Windows rounds it.
    int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogMetrics result;
    result.baseX = (letters / 26 + 1) / 2;
    result.baseY = metrics.height();
    if (result.baseX <= 0)
        result.baseX = 6;
    if (result.baseY <= 0)
        result.baseY = 13;
    return result;
}

int DialogMetrics::MulDiv(int value, int numerator, int denominator) {
    long long product = static_cast<long long>(value) * numerator;
    long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace ui::qt
