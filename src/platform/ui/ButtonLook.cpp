// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/ButtonLook.h"

#include <QPainter>
#include <QPainterPath>

namespace talu::platform::ui {

namespace {

// Paints a complete button from a state value, keeping nothing between calls. paintButton works
// from back to front: ground, shadow, face, caption, lamp and selection frame, so the order
// decides what stays visible. The face shades come from one base colour, and faceRect leaves a
// 4-pixel strip at the right and bottom that the shadow and the pressed shift use.
constexpr qreal kCornerRadius = 3.5;
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

QPainterPath roundedFace(const QRectF& r)
{
    QPainterPath path;
    path.addRoundedRect(r, kCornerRadius, kCornerRadius);
    return path;
}

// Three layers, the nearest darkest, so the shadow fades out to the ground.
void paintSoftShadow(QPainter& p, const QRect& face, const QColor& back)
{
    const qreal depth[] = {0.08, 0.16, 0.26};
    // Goes from the farthest layer to the nearest, since a nearer one covers most of the one
    // before. On an 83-pixel-wide button the resting face ends at column 78 and the farthest layer
    // at 81, which leaves column 82 as ground.
    for (int offset = 3; offset >= 1; --offset) {
        p.fillPath(roundedFace(QRectF(face).translated(offset, offset)), mix(back, kBlack, depth[3 - offset]));
    }
}

void paintFace(QPainter& p, const QRect& face, const FaceShades& shades, const QColor& pressedFill, bool pressed)
{
    // The half-pixel inset centres the 1-pixel outline on whole pixels; without it antialiasing
    // would smear the line over two.
    const QRectF outer = QRectF(face).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(roundedFace(outer), pressed ? pressedFill : shades.face);
    if (!pressed) {
        // Inner bevel: light along the top and left, dark along the bottom and right.
        const QRectF in = QRectF(face).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(shades.upperLeft, 1));
        p.drawLine(QPointF(in.left() + 2, in.top()), QPointF(in.right() - 2, in.top()));
        p.drawLine(QPointF(in.left(), in.top() + 2), QPointF(in.left(), in.bottom() - 2));
        p.setPen(QPen(shades.lowerRight, 1));
        p.drawLine(QPointF(in.left() + 2, in.bottom()), QPointF(in.right() - 2, in.bottom()));
        p.drawLine(QPointF(in.right(), in.top() + 2), QPointF(in.right(), in.bottom() - 2));
    }
    p.setPen(QPen(shades.outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedFace(outer));
}

void paintLamp(QPainter& p, const QRect& face, int legs, const QColor& color)
{
    if (legs <= 0) return;
    // Inside the outline and clear of the rounded corner.
    const qreal right = face.right() - 2.0;
    const qreal bottom = face.bottom() - 2.0;
    // QRect::right() is the last pixel, so the 1 added reaches its far edge. A 79 by 27 face at
    // the origin with legs of 8 gives (77, 17), (77, 25) and (69, 25).
    const QPointF corner[] = {{right + 1, bottom + 1 - legs}, {right + 1, bottom + 1}, {right + 1 - legs, bottom + 1}};
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(corner, 3);
}

void paintCaption(QPainter& p, const QRect& face, const ButtonLookState& s, const FaceShades& shades)
{
    if (s.caption.isEmpty()) return;
    p.setFont(s.font);
    if (s.drawDropShadow) {
        p.setPen(shades.captionShadow);
        p.drawText(face.translated(2, 2), Qt::AlignCenter, s.caption);
    }
    p.setPen(toQColor(s.fontColor));
    p.drawText(face, Qt::AlignCenter, s.caption);
}

// Black on the light ground of every button: the clearest contrast there,
// and no colour any face uses. Drawn over the ground and the face's edge so
// that it shows on the smallest grid button too.
void paintSelectionFrame(QPainter& p, QSize size)
{
    constexpr int kWidth = 2;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlack);
    const QRect r(QPoint(0, 0), size);
    p.drawRect(r.left(), r.top(), r.width(), kWidth);
    // bottom() is the last row inside, hence the + 1: at height 31 the strip starts at 29 and
    // fills rows 29 and 30.
    p.drawRect(r.left(), r.bottom() - kWidth + 1, r.width(), kWidth);
    p.drawRect(r.left(), r.top(), kWidth, r.height());
    p.drawRect(r.right() - kWidth + 1, r.top(), kWidth, r.height());
}

}  // namespace

FaceShades faceShades(TColor drawColor)
{
    // Takes the raw bytes, while the pressed fill resolves system colours: 0xFF00000F rests on
    // (15, 0, 0) but is pressed as (240, 240, 240).
    const QColor base = restingColor(drawColor);
    return FaceShades{
        .face = base,
        .outline = mix(base, kWhite, 0.40),
        .upperLeft = mix(base, kWhite, 0.22),
        .lowerRight = mix(base, kBlack, 0.35),
        .lampLit = mix(base, kWhite, 0.70),
        .lampUnlit = mix(base, kBlack, 0.30),
        .captionShadow = mix(base, kBlack, 0.55),
    };
}

QRect faceRect(QSize buttonSize, bool pressed)
{
    QRect face(0, 0, buttonSize.width() - 4, buttonSize.height() - 4);
    return pressed ? face.translated(2, 2) : face;
}

void paintButton(QPainter& p, QSize size, const ButtonLookState& s)
{
    const QColor back = toQColor(s.backColor);
    p.fillRect(QRect(QPoint(0, 0), size), back);
    // At 4 pixels or less the face would have no area, so just the ground is drawn, without even
    // the selection frame.
    if (size.width() <= 4 || size.height() <= 4) return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const FaceShades shades = faceShades(s.drawColor);
    // The shadow uses the resting face even during a press, so the face moves over a shadow that
    // stays put.
    paintSoftShadow(p, faceRect(size, false), back);
    const QRect face = faceRect(size, s.pressed);
    paintFace(p, face, shades, toQColor(s.drawColor), s.pressed);
    paintCaption(p, face, s, shades);
    paintLamp(p, face, s.lightSize, s.lampLit ? shades.lampLit : shades.lampUnlit);
    if (s.selected) paintSelectionFrame(p, size);
}

}  // namespace talu::platform::ui
