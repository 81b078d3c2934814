// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/SegmentText.h"

#include "platform/ui/SegmentCells.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace talu::platform::ui {

namespace {

// Keeps a grid of characters in step with the text and the grid size, and paints each one as
// segment outlines. Changes to the text, rows or columns rebuild the grid through refill(); the
// cell type and geometry setters only schedule a repaint, because the grid does not depend on
// them. At paint time segmentShape() gives the lit bits of a cell and cellOutlines() the places to
// draw them.
const QColor kFace(0, 0, 0);
const QColor kLit(60, 255, 60);
const QColor kGlow(0, 255, 0);
const QColor kUnlit(0, 255, 0, 26);  // faint, over the black face

void paintMark(QPainter& p, const QPainterPath& path, bool lit, qreal thickness)
{
    if (!lit) {
        p.fillPath(path, kUnlit);
        return;
    }
    // The glow: wide, faint strokes under the bright segment.
    for (const auto& [width, alpha] : {std::pair{1.4, 40}, std::pair{0.7, 80}}) {
        QColor glow = kGlow;
        glow.setAlpha(alpha);
        // The pen is centred on the outline, so half its width falls outside: at thickness 10 the
        // strokes are 14 and 7 wide and reach 7 and 3.5 beyond the edge.
        p.strokePath(path, QPen(glow, thickness * width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.fillPath(path, kLit);
}

QPainterPath pathOf(const QPolygonF& polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    // addPolygon() leaves the path open; without closing it the glow stroke could miss one side.
    path.closeSubpath();
    return path;
}

QPainterPath pathOf(const QRectF& dot)
{
    QPainterPath path;
    path.addEllipse(dot);
    return path;
}

}  // namespace

TILSegmentText::TILSegmentText(QWidget* parent) : QWidget(parent)
{
    // Qt no longer erases the background, so paintEvent() must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Sizes m_cells to the default grid before cellChar() can index it.
    refill();
}

void TILSegmentText::setText(const QString& text)
{
    // The readout is written some twenty times a second, mostly with the
    // same text; only a change needs a repaint.
    if (text == m_text) return;
    m_text = text;
    refill();
    // Comes after the assignment because the announcer reads m_text through its callback.
    m_announcer.changed();
}

void TILSegmentText::setRows(int rows)
{
    // At least 1, since cellRect() divides by it.
    m_rows = std::max(rows, 1);
    refill();
}

void TILSegmentText::setCols(int cols)
{
    m_cols = std::max(cols, 1);
    refill();
}

void TILSegmentText::setSegmentsType(TSegmentsType type)
{
    m_type = type;
    update();
}

void TILSegmentText::setSegments(const TSegmentSettings& segments)
{
    m_geometry.segments = segments;
    update();
}

void TILSegmentText::setIndents(const TIndents& indents)
{
    m_geometry.indents = indents;
    update();
}

void TILSegmentText::setDecimalPoint(const TDecimalPoint& point)
{
    m_geometry.decimalPoint = point;
    update();
}

void TILSegmentText::refill()
{
    m_cells = fillCells(m_text, m_rows, m_cols);
    update();
}

QChar TILSegmentText::cellChar(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) return u' ';
    // Row-major: with 8 columns, row 1, column 2 is index 10.
    const QChar ch = m_cells[size_t(row) * size_t(m_cols) + size_t(col)];
    return hasShape(m_type, ch) ? ch : QChar(u' ');
}

bool TILSegmentText::hasShape(TSegmentsType type, QChar ch)
{
    return segmentShape(type, ch) != 0;
}

QRectF TILSegmentText::cellRect(int row, int col) const
{
    // Fractional sizes leave no strip at the edge: 100 pixels over 8 columns give 12.5 each.
    const qreal w = qreal(width()) / m_cols;
    const qreal h = qreal(height()) / m_rows;
    return QRectF(col * w, row * h, w, h);
}

void TILSegmentText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kFace);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int row = 0; row < m_rows; ++row) {
        for (int col = 0; col < m_cols; ++col) {
            const CellOutlines cell = cellOutlines(m_type, cellRect(row, col), m_geometry);
            const uint32_t lit = segmentShape(m_type, cellChar(row, col));
            const qreal t = m_geometry.segments.Width * cellRect(row, col).width();
            for (size_t i = 0; i < cell.segments.size(); ++i) {
                // Outline i belongs to bit i; the marks from bit 16 up are handled below.
                if (!cell.segments[i].isEmpty()) paintMark(p, pathOf(cell.segments[i]), lit & (1u << i), t);
            }
            if (m_geometry.decimalPoint.Visible) paintMark(p, pathOf(cell.decimalPoint), lit & kDecimalPoint, t);
            // Colon dots are not segments of their own: drawn only when lit.
            if (lit & kColonUpper) paintMark(p, pathOf(cell.colonUpper), true, t);
            if (lit & kColonLower) paintMark(p, pathOf(cell.colonLower), true, t);
        }
    }
}

}  // namespace talu::platform::ui
