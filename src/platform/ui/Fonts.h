// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFont>
#include <QString>

namespace talu::platform::ui {

// The installed family that stands in for a Windows font family:
// "Verdana" and "MS Sans Serif" become "DejaVu Sans", "Arial" becomes the
// metric-compatible "Liberation Sans"; any other name is kept.
QString fontFamilyFor(const QString& family);

// A font of the mapped family whose characters are pixelHeight pixels high
// (the em height, as a negative Windows font height gives it), regular or
// bold.
QFont makeFont(const QString& family, int pixelHeight, bool bold = false);

}  // namespace talu::platform::ui
