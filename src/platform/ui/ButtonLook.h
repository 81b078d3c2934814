// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/Colors.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace talu::platform::ui {

// Everything a button repaint depends on.
struct ButtonLookState {
    TColor drawColor = 0;
    TColor backColor = 0;
    QString caption;
    QFont font;
    TColor fontColor = 0;
    bool drawDropShadow = true;
    int lightSize = 0;
    bool pressed = false;
    bool lampLit = false;
    // Chosen from the keyboard: a frame of its own round the whole button.
    bool selected = false;
};

// The shades of one face, all made from the three colour bytes of its
// DrawColor.
struct FaceShades {
    QColor face;        // flat interior at rest
    QColor outline;     // lighter outline
    QColor upperLeft;   // lighter upper and left inner edge
    QColor lowerRight;  // darker lower and right inner edge
    QColor lampLit;
    QColor lampUnlit;
    QColor captionShadow;
};
FaceShades faceShades(TColor drawColor);

// The face rectangle inside a button of the given size: 4 pixels narrower
// and lower than the button, moved 2 pixels right and down when pressed.
QRect faceRect(QSize buttonSize, bool pressed);

// Paints a whole button of the given size.
void paintButton(QPainter& painter, QSize size, const ButtonLookState& state);

}  // namespace talu::platform::ui
