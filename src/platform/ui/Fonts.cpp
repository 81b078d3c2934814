// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Fonts.h"

namespace talu::platform::ui {

// Matches whole names regardless of case, so "ARIAL" is replaced while "Arial Black" passes
// through; makeFont applies the mapping itself.
QString fontFamilyFor(const QString& family)
{
    if (family.compare(QLatin1String("Verdana"), Qt::CaseInsensitive) == 0
        || family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("DejaVu Sans");
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Sans");
    return family;
}

QFont makeFont(const QString& family, int pixelHeight, bool bold)
{
    QFont font(fontFamilyFor(family));
    // A size in pixels keeps the height independent of the screen's DPI.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

}  // namespace talu::platform::ui
