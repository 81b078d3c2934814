// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/FreeButton.h"

#include "platform/ui/Application.h"
#include "platform/ui/ButtonLook.h"
#include "platform/ui/Fonts.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <optional>

namespace talu::platform::ui {

namespace {

constexpr QSize kDefaultSize(83, 31);

std::optional<TMouseButton> buttonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return TMouseButton::mbLeft;
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return std::nullopt;
    }
}

TShiftState shiftOf(const QMouseEvent* event)
{
    return shiftStateOf(event->modifiers(), event->buttons());
}

// Runs a handler; an error that leaves it is reported here, before it could
// unwind through Qt's event delivery (built without exception support: it
// would leak and leave Qt's state half updated). False after an error.
template <class Handler>
bool runHandler(Handler&& handler)
{
    return TApplication::deliverReporting([&] {
        handler();
        return true;
    });
}

}  // namespace

TFreeButton::TFreeButton(QWidget* parent)
    : QWidget(parent), m_drawColor(0x444444), m_backColor(colorToRGB(clBtnFace)), m_fontColor(clWhite)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(makeFont(QStringLiteral("Verdana"), 13));
    resize(kDefaultSize);
}

void TFreeButton::setDrawColor(TColor color)
{
    m_drawColor = color;
    update();
}

void TFreeButton::setBackColor(TColor color)
{
    m_backColor = color;
    update();
}

void TFreeButton::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void TFreeButton::setFontColor(TColor color)
{
    m_fontColor = color;
    update();
}

void TFreeButton::setDrawDropShadow(bool on)
{
    m_drawDropShadow = on;
    update();
}

void TFreeButton::setSelected(bool on)
{
    if (m_selected == on) return;
    m_selected = on;
    update();
}

void TFreeButton::setLightSize(int pixels)
{
    m_lightSize = pixels;
    update();
}

QSize TFreeButton::sizeHint() const
{
    return kDefaultSize;
}

void TFreeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintButton(painter, size(),
                ButtonLookState{m_drawColor, m_backColor, m_caption, font(), m_fontColor, m_drawDropShadow, m_lightSize,
                                m_pressedLook, m_lampLit, m_selected});
}

void TFreeButton::mousePressEvent(QMouseEvent* event)
{
    press(event, false);
}

// Qt delivers the second press of a double click here instead of as a press.
void TFreeButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    press(event, true);
}

void TFreeButton::press(QMouseEvent* event, bool secondOfDouble)
{
    const auto button = buttonOf(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    if (*button == TMouseButton::mbLeft) {
        m_leftDown = true;
        m_leftDownIsDouble = secondOfDouble;
    } else {
        m_otherDown |= event->button();
    }
    const QPoint at = event->position().toPoint();
    TShiftState shift = shiftOf(event);
    shift.setFlag(ssDouble, secondOfDouble);

    QPointer<TFreeButton> alive(this);
    bool handled = true;
    if (OnMouseDown) handled = runHandler([&] { OnMouseDown(this, *button, shift, at.x(), at.y()); });
    if (!alive) return;
    // The error box took the release; the press it failed at is over.
    if (!handled) {
        dropPress();
        return;
    }
    // The handler may have pumped the release already, or disabled us.
    if (*button == TMouseButton::mbLeft && m_leftDown) {
        m_pressedLook = true;
        update();
    }
}

void TFreeButton::mouseReleaseEvent(QMouseEvent* event)
{
    const auto button = buttonOf(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    if (*button == TMouseButton::mbLeft)
        releaseLeft(event);
    else
        releaseOther(event, *button);
}

void TFreeButton::releaseLeft(QMouseEvent* event)
{
    if (!m_leftDown) return;
    m_leftDown = false;
    const QPoint at = event->position().toPoint();
    const bool click = rect().contains(at) && !m_leftDownIsDouble;

    QPointer<TFreeButton> alive(this);
    bool handled = true;
    if (click && onClick) {
        handled = runHandler([&] { onClick(this); });
        if (!alive) return;
    }
    if (handled && OnMouseUp) {
        runHandler([&] { OnMouseUp(this, TMouseButton::mbLeft, shiftOf(event), at.x(), at.y()); });
        if (!alive) return;
    }
    m_lampLit = !m_lampLit;
    // A press pumped in by a handler keeps its pressed look.
    if (!m_leftDown) m_pressedLook = false;
    update();
}

void TFreeButton::releaseOther(QMouseEvent* event, TMouseButton button)
{
    if (!(m_otherDown & event->button())) return;
    m_otherDown &= ~Qt::MouseButtons(event->button());
    const QPoint at = event->position().toPoint();
    if (rect().contains(at) && OnMouseUp) runHandler([&] { OnMouseUp(this, button, shiftOf(event), at.x(), at.y()); });
}

void TFreeButton::changeEvent(QEvent* event)
{
    // Qt sends a disabled widget no release, so a held press could never end.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) dropPress();
    QWidget::changeEvent(event);
}

void TFreeButton::hideEvent(QHideEvent* event)
{
    dropPress();
    QWidget::hideEvent(event);
}

void TFreeButton::dropPress()
{
    m_otherDown = {};
    if (!m_leftDown) return;
    m_leftDown = false;
    m_pressedLook = false;
    update();
}

namespace {

void sendLeft(TFreeButton& button, QEvent::Type type)
{
    // Where a click on the button lands: the pixel at its middle.
    const QPointF centre(QPoint(button.width() / 2, button.height() / 2));
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, centre, button.mapToGlobal(centre), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &event);
}

}  // namespace

void sendLeftPress(TFreeButton& button)
{
    sendLeft(button, QEvent::MouseButtonPress);
}

void sendLeftRelease(TFreeButton& button)
{
    sendLeft(button, QEvent::MouseButtonRelease);
}

void sendLeftClick(TFreeButton& button)
{
    QPointer<TFreeButton> alive(&button);
    sendLeftPress(button);
    if (alive) sendLeftRelease(button);
}

bool isReachable(const TFreeButton& button)
{
    if (!button.isVisible()) return false;
    const QWidget* window = button.window();
    return window->childAt(button.mapTo(window, button.rect().center())) == &button;
}

}  // namespace talu::platform::ui
