// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/SegmentGeometry.h"

#include <algorithm>

namespace talu::platform::ui {

namespace {

// A bar along a centre line, pointed at both ends so neighbours mitre.
QPolygonF horizontalBar(qreal x0, qreal x1, qreal y, qreal t, qreal gap)
{
    const qreal h = t / 2;
    // Both ends give up one gap, so two bars that meet end to end stand 2 * gap apart.
    x0 += gap;
    x1 -= gap;
    // The tips lie on the centre line and the shoulders h further in, which makes 45 degree slopes
    // that fit an upright bar of the same thickness.
    return QPolygonF({{x0, y}, {x0 + h, y - h}, {x1 - h, y - h}, {x1, y}, {x1 - h, y + h}, {x0 + h, y + h}});
}

// The same hexagon turned upright; y0 has to be the upper end, as y grows downwards.
QPolygonF verticalBar(qreal x, qreal y0, qreal y1, qreal t, qreal gap)
{
    const qreal h = t / 2;
    y0 += gap;
    y1 -= gap;
    return QPolygonF({{x, y0}, {x + h, y0 + h}, {x + h, y1 - h}, {x, y1}, {x - h, y1 - h}, {x - h, y0 + h}});
}

// A stroke across a box from its top-left to its bottom-right corner, or
// mirrored ("/"), clipped to the box.
QPolygonF diagonal(const QRectF& box, qreal t, bool rising)
{
    // A box no larger than the stroke has no room for a diagonal. The empty polygon still takes
    // its place in the list, so the later segments keep their bit numbers.
    if (box.width() <= t || box.height() <= t) return {};
    const qreal l = box.left(), r = box.right(), top = box.top(), b = box.bottom();
    // In a 10 × 10 box with t = 2 the points are (0,0), (2,0), (10,8), (10,10), (8,10) and (0,2).
    QPolygonF p({{l, top}, {l + t, top}, {r, b - t}, {r, b}, {r - t, b}, {l, top + t}});
    if (rising) {
        // Mirrors about the box's vertical centre line: in a box from 10 to 30, x = 12 becomes 28.
        for (QPointF& pt : p) pt.setX(l + r - pt.x());
    }
    return p;
}

// left, right, top and bottom are the centre lines of the outer bars, not the edges of the glyph.
// mid is the x of the centre verticals, middle the y of the centre bar.
struct Frame {
    qreal left, right, mid, top, bottom, middle, t, gap;
};

// The list order is the bit order of the sixteen constants, with D2 before D1. Moving an entry
// would light the wrong segment.
std::vector<QPolygonF> sixteenSegments(const Frame& f)
{
    const qreal t = f.t, g = f.gap;
    // Half a bar plus the gap, so the boxes of the diagonals start clear of the bars around them.
    const qreal in = t / 2 + g;
    const QRectF upperLeft(QPointF(f.left + in, f.top + in), QPointF(f.mid - in, f.middle - in));
    const QRectF upperRight(QPointF(f.mid + in, f.top + in), QPointF(f.right - in, f.middle - in));
    const QRectF lowerLeft(QPointF(f.left + in, f.middle + in), QPointF(f.mid - in, f.bottom - in));
    const QRectF lowerRight(QPointF(f.mid + in, f.middle + in), QPointF(f.right - in, f.bottom - in));
    const qreal stroke = t * 0.9;
    return {
        horizontalBar(f.left, f.mid, f.top, t, g),       // A1
        horizontalBar(f.mid, f.right, f.top, t, g),      // A2
        verticalBar(f.right, f.top, f.middle, t, g),     // B
        verticalBar(f.right, f.middle, f.bottom, t, g),  // C
        horizontalBar(f.mid, f.right, f.bottom, t, g),   // D2
        horizontalBar(f.left, f.mid, f.bottom, t, g),    // D1
        verticalBar(f.left, f.middle, f.bottom, t, g),   // E
        verticalBar(f.left, f.top, f.middle, t, g),      // F
        horizontalBar(f.left, f.mid, f.middle, t, g),    // G1
        horizontalBar(f.mid, f.right, f.middle, t, g),   // G2
        diagonal(upperLeft, stroke, false),              // H
        verticalBar(f.mid, f.top, f.middle, t, g),       // I
        diagonal(upperRight, stroke, true),              // J
        diagonal(lowerLeft, stroke, true),               // K
        verticalBar(f.mid, f.middle, f.bottom, t, g),    // L
        diagonal(lowerRight, stroke, false),             // M
    };
}

// Entries follow bits 0 to 6 of the seven constants, and their order matters in the same way.
std::vector<QPolygonF> sevenSegments(const Frame& f)
{
    const qreal t = f.t, g = f.gap;
    return {
        horizontalBar(f.left, f.right, f.top, t, g),     // a
        verticalBar(f.right, f.top, f.middle, t, g),     // b
        verticalBar(f.right, f.middle, f.bottom, t, g),  // c
        horizontalBar(f.left, f.right, f.bottom, t, g),  // d
        verticalBar(f.left, f.middle, f.bottom, t, g),   // e
        verticalBar(f.left, f.top, f.middle, t, g),      // f
        horizontalBar(f.left, f.right, f.middle, t, g),  // g
    };
}

}  // namespace

CellOutlines cellOutlines(TSegmentsType type, const QRectF& cell, const CellGeometrySettings& s)
{
    const qreal cw = cell.width(), ch = cell.height();
    // A segment is never thinner than 1: a cell 5 wide asks for 0.65 and gets 1.
    const qreal t = std::max<qreal>(1.0, s.segments.Width * cw);
    const qreal gap = s.segments.Gap * cw;

    CellOutlines out;
    // This is the limit from the indent alone; a visible point can only move it left. With the
    // default settings and a cell 100 wide, the indent gives 90, the point spans 83 to 96, and the
    // glyph ends at 82.
    qreal glyphRight = cell.right() - s.indents.Right * cw;
    if (s.decimalPoint.Visible) {
        const qreal size = s.decimalPoint.Size * cw;
        const QPointF corner(cell.right() - s.decimalPoint.OffsetRight * cw,
                             cell.bottom() - s.decimalPoint.OffsetBottom * ch);
        out.decimalPoint = QRectF(corner - QPointF(size, size), corner);
        // Keep the glyph clear of the point.
        glyphRight = std::min(glyphRight, out.decimalPoint.left() - gap);
    }
    const qreal glyphLeft = cell.left() + s.indents.Left * cw;
    const qreal glyphTop = cell.top() + s.indents.Top * ch;
    const qreal glyphBottom = cell.bottom() - s.indents.Bottom * ch;
    // Moving the centre lines in by t / 2 puts the outer edges of the bars exactly on the glyph's
    // bounds.
    const Frame f{glyphLeft + t / 2,
                  glyphRight - t / 2,
                  (glyphLeft + glyphRight) / 2,
                  glyphTop + t / 2,
                  glyphBottom - t / 2,
                  (glyphTop + glyphBottom) / 2,
                  t,
                  gap};
    out.segments = type == stSeven ? sevenSegments(f) : sixteenSegments(f);
    const QSizeF dot(t, t);
    // Each dot is centred halfway between the middle bar and an outer one. Both are computed for
    // every cell; the caller decides whether to draw them.
    out.colonUpper = QRectF(QPointF(f.mid - t / 2, (f.top + f.middle) / 2 - t / 2), dot);
    out.colonLower = QRectF(QPointF(f.mid - t / 2, (f.middle + f.bottom) / 2 - t / 2), dot);
    return out;
}

}  // namespace talu::platform::ui
