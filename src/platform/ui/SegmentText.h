// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/Accessibility.h"
#include "platform/ui/SegmentGeometry.h"
#include "platform/ui/SegmentShapes.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace talu::platform::ui {

// A segment display: Text shown on Rows × Cols character cells, black face,
// lit segments bright green with a glow, unlit segments faint. Cells are
// filled as fillCells() says; a character without a shape in the cell
// type's set shows as a blank cell. UI thread only.
class TILSegmentText : public QWidget {
    Q_OBJECT

public:
    explicit TILSegmentText(QWidget* parent = nullptr);

    // Assigning schedules a repaint; the text shows at the next repaint.
    QString Text() const { return m_text; }
    void setText(const QString& text);

    int Rows() const { return m_rows; }
    void setRows(int rows);
    int Cols() const { return m_cols; }
    void setCols(int cols);

    TSegmentsType SegmentsType() const { return m_type; }
    void setSegmentsType(TSegmentsType type);

    TSegmentSettings Segments() const { return m_geometry.segments; }
    void setSegments(const TSegmentSettings& segments);
    TIndents Indents() const { return m_geometry.indents; }
    void setIndents(const TIndents& indents);
    TDecimalPoint DecimalPoint() const { return m_geometry.decimalPoint; }
    void setDecimalPoint(const TDecimalPoint& point);

    // Screen readers hear every change of Text at once; a display written
    // many times a second (the readout) tells them at most once per interval.
    void setAnnounceInterval(std::chrono::milliseconds interval) { m_announcer.setMinInterval(interval); }

    // The character cell (row, col) shows, or a space when it is blank or out
    // of range.
    QChar cellChar(int row, int col) const;

    // Whether the character set of the cell type has a shape for ch.
    static bool hasShape(TSegmentsType type, QChar ch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refill();
    QRectF cellRect(int row, int col) const;

    QString m_text;
    int m_rows = 1;
    int m_cols = 8;
    TSegmentsType m_type = stSixteen;
    CellGeometrySettings m_geometry;
    std::vector<QChar> m_cells;
    TextAnnouncer m_announcer{*this, [this] { return m_text.trimmed(); }};
};

}  // namespace talu::platform::ui
