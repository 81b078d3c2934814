// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/Colors.h"
#include "platform/ui/MouseEvents.h"

#include <QWidget>

#include <cstdint>

namespace talu::platform::ui {

// A coloured push button with a lamp that paints itself and never takes
// keyboard focus. UI thread only.
//
// Events, in the order they fire:
// - OnMouseDown: any of the left, right or middle button goes down over the
//   button. The second press of a double click carries ssDouble.
// - onClick: the left button goes up over the button after a press on it
//   that was not the second press of a double click. Before OnMouseUp.
// - OnMouseUp: a button that went down on the button goes up; the left one
//   wherever the pointer is (the press holds the mouse), the others only
//   over the button.
// The look follows the handlers: during OnMouseDown the resting look is
// still shown, during onClick and OnMouseUp the pressed look; a handler that
// pumps the event loop is repainted in that state. The lamp toggles at every
// release of the left button that follows a press on the button. Only the
// left button changes the look. A disabled button paints as an enabled one
// and raises nothing; disabling or hiding it while the left button is held
// drops the press without events. An error (exception) that leaves a
// handler is reported through TApplication::reportHandlerError; the other
// handlers of that mouse event are skipped and the look still follows the
// event, except that a press whose handler failed is dropped (its release
// went to the error box).
class TFreeButton : public QWidget {
    Q_OBJECT

public:
    explicit TFreeButton(QWidget* parent = nullptr);

    // Base colour of the face. The resting shades use its three colour bytes
    // only; the pressed face is filled with toQColor(DrawColor()).
    TColor DrawColor() const { return m_drawColor; }
    void setDrawColor(TColor color);

    // Ground around the face and base of its soft shadow.
    TColor BackColor() const { return m_backColor; }
    void setBackColor(TColor color);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // Caption colour; the caption font is QWidget::font().
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor color);

    bool DrawDropShadow() const { return m_drawDropShadow; }
    void setDrawDropShadow(bool on);

    // Leg length of the lamp triangle in pixels; 0 draws no lamp.
    int LightSize() const { return m_lightSize; }
    void setLightSize(int pixels);

    // Carried for the owner, never read by the button.
    int32_t Tag() const { return m_tag; }
    void setTag(int32_t tag) { m_tag = tag; }

    TNotifyEvent onClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // What a repaint would draw now.
    bool isPressedLook() const { return m_pressedLook; }
    bool isLampLit() const { return m_lampLit; }
    // The keyboard's choice: drawn with a frame of its own (never Qt focus).
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    // Forgets a press whose release will not come (an error box took it):
    // the pressed look goes and no release handler runs for it.
    void dropPress();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void press(QMouseEvent* event, bool secondOfDouble);
    void releaseLeft(QMouseEvent* event);
    void releaseOther(QMouseEvent* event, TMouseButton button);

    TColor m_drawColor;
    TColor m_backColor;
    QString m_caption;
    TColor m_fontColor;
    bool m_drawDropShadow = true;
    int m_lightSize = 8;
    int32_t m_tag = 0;

    bool m_leftDown = false;  // a left press on the button awaits its release
    bool m_leftDownIsDouble = false;
    Qt::MouseButtons m_otherDown;  // right/middle presses awaiting release
    bool m_pressedLook = false;
    bool m_lampLit = false;
    bool m_selected = false;
};

// The left mouse button over the middle of the button, delivered as mouse
// events: a disabled button ignores them as it ignores the mouse, and input
// that a call sequence holds back is held back here too. For the keyboard
// and the accessibility actions, which must do what the mouse does and no
// more. UI thread only.
void sendLeftPress(TFreeButton& button);
void sendLeftRelease(TFreeButton& button);
void sendLeftClick(TFreeButton& button);

// Whether a click at the middle of the button would reach it now: it is
// shown and nothing of its window (a panel) lies over that point.
bool isReachable(const TFreeButton& button);

}  // namespace talu::platform::ui
