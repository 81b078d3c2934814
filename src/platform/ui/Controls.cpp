// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Controls.h"

#include <QMouseEvent>
#include <QPainter>

namespace talu::platform::ui {

// Stored TColor values go through toQColor just before use, so system colours are resolved on the
// way to the screen. The panel and the static text write theirs into the widget palette and let Qt
// paint; the bevel paints itself, reading shape and style afresh in its paint handler, so its
// setters need just a repaint request.
TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    setColor(m_color);
}

void TPanel::setColor(TColor color)
{
    m_color = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, toQColor(color));
    // Light and Dark are the roles the raised frame draws its edges with, so the edge keeps its
    // look whatever the face colour.
    p.setColor(QPalette::Light, QColor(255, 255, 255));
    p.setColor(QPalette::Dark, toQColor(clBtnShadow));
    setPalette(p);
}

// Accepted, so that a press on the panel does not travel on to the window.
// clang-format off
void TPanel::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TPanel::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void TPanel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
// clang-format on

TBevel::TBevel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::setShape(TBevelShape shape)
{
    m_shape = shape;
    update();
}

void TBevel::setStyle(TBevelStyle style)
{
    m_style = style;
    update();
}

void TBevel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor shadow = toQColor(clBtnShadow);
    const QColor light = toQColor(clBtnHighlight);
    const QColor first = m_style == bsLowered ? shadow : light;
    const QColor second = m_style == bsLowered ? light : shadow;
    const QRect r = rect().adjusted(0, 0, -1, -1);
    if (m_shape == bsFrame) {
        // Etched: one outline, and the other colour one pixel down and right.
        p.setPen(second);
        // For a 10 by 6 widget this outline spans columns 1 to 9 and rows 1 to 5, the next one
        // columns 0 to 8 and rows 0 to 4.
        p.drawRect(r.adjusted(1, 1, 0, 0));
        p.setPen(first);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        p.setPen(first);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so the shared top right and bottom left corner pixels take this colour.
        p.setPen(second);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

TStaticText::TStaticText(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The member's default alone does not reach the palette; this call puts it there.
    setFontColor(m_fontColor);
}

void TStaticText::setFontColor(TColor color)
{
    m_fontColor = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, toQColor(color));
    setPalette(p);
}

}  // namespace talu::platform::ui
