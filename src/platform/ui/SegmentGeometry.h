// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/SegmentShapes.h"

#include <QPolygonF>
#include <QRectF>

#include <vector>

namespace talu::platform::ui {

// Cell settings as fractions of a cell: widths and horizontal distances of
// the cell's width, vertical distances of its height.
struct TSegmentSettings {
    double Gap = 0.01;    // space between neighbouring segments
    double Width = 0.13;  // thickness of a segment
};

struct TIndents {
    double Left = 0.1;
    double Right = 0.1;
    double Top = 0.1;
    double Bottom = 0.1;
};

struct TDecimalPoint {
    bool Visible = true;
    double Size = 0.13;         // diameter
    double OffsetRight = 0.04;  // from the cell's right edge
    double OffsetBottom = 0.1;  // from the cell's bottom edge
};

struct CellGeometrySettings {
    TSegmentSettings segments;
    TIndents indents;
    TDecimalPoint decimalPoint;
};

// Where each mark of one cell lies. segments[i] is the outline of segment
// bit i of the cell type; the decimal point is empty when it is not visible.
struct CellOutlines {
    std::vector<QPolygonF> segments;
    QRectF decimalPoint;
    QRectF colonUpper;
    QRectF colonLower;
};

CellOutlines cellOutlines(TSegmentsType type, const QRectF& cell, const CellGeometrySettings& s);

}  // namespace talu::platform::ui
