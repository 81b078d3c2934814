// SPDX-License-Identifier: Apache-2.0
#include "console/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace talu::console {

namespace {

// Fits a window frame into a screen's available area, one axis at a time. windowPlaceOnScreen
// picks the screen and adds the frame allowance, placeWithin splits the result into two calls of
// placeAlong.
int placeAlong(int wanted, int length, int areaStart, int areaLength)
{
    // Without this exit the upper bound below could fall under the lower one, which std::clamp
    // does not allow.
    if (length >= areaLength) return areaStart;
    return std::clamp(wanted, areaStart, areaStart + areaLength - length);
}

}  // namespace

QPoint placeWithin(QPoint wanted, QSize frameSize, const QRect& available)
{
    return {placeAlong(wanted.x(), frameSize.width(), available.left(), available.width()),
            placeAlong(wanted.y(), frameSize.height(), available.top(), available.height())};
}

QPoint windowPlaceOnScreen(QSize clientSize)
{
    const QScreen* screen = QGuiApplication::screenAt(kWindowPlace);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return kWindowPlace;
    return placeWithin(kWindowPlace, clientSize + kFrameAllowance, screen->availableGeometry());
}

}  // namespace talu::console
