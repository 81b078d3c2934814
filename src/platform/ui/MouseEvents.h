// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFlags>
#include <QObject>

#include <functional>

namespace talu::platform::ui {

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// The keys and mouse buttons held when a mouse event happens; ssDouble marks
// the press that the platform reports as the second press of a double click.
enum TShiftStateFlag : unsigned {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

// Handlers receive the control that raised the event as Sender. An empty
// std::function means no handler is assigned.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent = std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// The shift state of a Qt mouse event: its modifiers and the buttons held
// after it (so a press includes its own button and a release does not).
TShiftState shiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

}  // namespace talu::platform::ui
