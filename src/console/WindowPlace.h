// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace talu::console {

// Where the main window's frame goes: its own place where the screen has
// room for it, otherwise moved, as little as it takes, into the screen's
// available area (the desktop less its panels), so that no button is out
// of the operator's reach. A window larger than the area in one direction
// starts at the area's left or top edge: its title bar and first controls
// stay reachable.

// The window's own place, the top-left corner of its frame.
inline constexpr QPoint kWindowPlace{535, 202};

// Room kept around the client area for a window manager's frame (borders
// and title bar), whose real size is known only once the window is shown.
inline constexpr QSize kFrameAllowance{10, 40};

// Pure: the top-left corner for a frame of `frameSize` wanted at `wanted`
// within `available`.
QPoint placeWithin(QPoint wanted, QSize frameSize, const QRect& available);

// The place for a window whose client area is `clientSize`, on the screen
// that holds kWindowPlace (or the primary screen). Needs the application
// object; UI thread only.
QPoint windowPlaceOnScreen(QSize clientSize);

}  // namespace talu::console
