// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/ScopePainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

namespace talu::platform::ui {

namespace {

// Draws a scope in two passes that share one ScopeLayout. layoutScope first fixes the plot
// rectangle and both axis ranges; the background pass then fills the control and draws the grid,
// zero line and labels, and the trace pass maps the values through the same px and py. Neither
// pass recomputes the layout, so both need the one built for the same settings and rate, or curve
// and graticule no longer agree. paintScope runs all the steps in order for one set of values.
constexpr double kMinLabelGap = 12;  // pixels between neighbouring labels

// Fixed notation makes the precision a count of decimals: 100 with precision 1 reads "100.0".
// Margins are measured on this same text, so a change here moves the plot too.
QString label(double value, const TScopeAxis& axis)
{
    return QString::number(value, 'f', axis.LabelPrecision);
}

// Plot area inside the control once the shown axes have taken their margins.
QRect plotArea(const QRect& area, const TScopeSettings& s, AxisRange y)
{
    QRect plot = area;
    // The 2 extra pixels are the gap that paintXLabels leaves between the plot and its text.
    if (s.XAxis.Visible) plot.setBottom(plot.bottom() - QFontMetrics(s.XAxis.LabelFont).height() - 2);
    if (s.YAxis.Visible) {
        const QFontMetrics fm(s.YAxis.LabelFont);
        // The wider end label sets the margin: for -1000 .. 1000 that is the lower one, because of
        // its minus sign.
        const int w = std::max(fm.horizontalAdvance(label(y.low, s.YAxis)),
                               fm.horizontalAdvance(label(y.high, s.YAxis)));
        plot.setLeft(plot.left() + w + 4);
    }
    return plot;
}

using Mapping = ScopeLayout;

// Needs a drawable layout, since the tick spacing depends on both the X range and the plot width.
std::vector<double> xGridValues(const TScopeSettings& s, const Mapping& m, double rate)
{
    if (s.XAxis.TicksMode == atmFrequency && rate > 0) {
        const QFontMetrics fm(s.XAxis.LabelFont);
        const double labelWidth = fm.horizontalAdvance(label(m.x.high, s.XAxis)) + kMinLabelGap;
        return frequencyTicks(s.XAxis, m.x, m.plot.width(), labelWidth);
    }
    std::vector<double> values;
    // A setting of 0 or less counts as one part, which avoids a division by zero and still yields
    // both ends.
    const int n = std::max(s.XAxis.MajorTicksStep, 1);
    // Gives n + 1 lines, both ends included: 0 .. 1024 in 10 parts yields 0, 102.4, 204.8 and so
    // on. Working from i keeps rounding errors from adding up.
    for (int i = 0; i <= n; ++i) values.push_back(m.x.low + (m.x.high - m.x.low) * i / n);
    return values;
}

std::vector<double> yGridValues(const TScopeSettings& s, const Mapping& m)
{
    std::vector<double> values;
    const int n = std::max(s.YAxis.MajorTicksStep, 1);
    // The parts follow the range, not round numbers: -1000 .. 2000 in 10 parts steps by 300 and
    // passes from -100 to 200, so only the separate zero line marks 0.
    for (int i = 0; i <= n; ++i) values.push_back(m.y.low + (m.y.high - m.y.low) * i / n);
    return values;
}

void paintGrid(QPainter& p, const Mapping& m, const std::vector<double>& xs, const std::vector<double>& ys,
               const QColor& color)
{
    // Width 0 is Qt's cosmetic pen, one pixel wide whatever the painter's scale.
    p.setPen(QPen(color, 0));
    for (double x : xs) p.drawLine(QPointF(m.px(x), m.plot.top()), QPointF(m.px(x), m.plot.bottom()));
    for (double y : ys) p.drawLine(QPointF(m.plot.left(), m.py(y)), QPointF(m.plot.right(), m.py(y)));
}

void paintXLabels(QPainter& p, const TScopeSettings& s, const Mapping& m, const QRect& area,
                  const std::vector<double>& xs)
{
    p.setFont(s.XAxis.LabelFont);
    p.setPen(toQColor(s.XAxis.LabelColor));
    const QFontMetrics fm(s.XAxis.LabelFont);
    for (double x : xs) {
        const QString text = label(x, s.XAxis);
        const int w = fm.horizontalAdvance(text);
        // Keep the first and last label inside the control.
        const int left = std::clamp(int(m.px(x)) - w / 2, area.left(), area.right() - w);
        p.drawText(QRect(left, int(m.plot.bottom()) + 2, w, fm.height()), Qt::AlignCenter, text);
    }
}

void paintYLabels(QPainter& p, const TScopeSettings& s, const Mapping& m, const QRect& area,
                  const std::vector<double>& ys)
{
    p.setFont(s.YAxis.LabelFont);
    p.setPen(toQColor(s.YAxis.LabelColor));
    const QFontMetrics fm(s.YAxis.LabelFont);
    for (double y : ys) {
        const int top = std::clamp(int(m.py(y)) - fm.height() / 2, area.top(), int(m.plot.bottom()) - fm.height());
        // The box ends 2 pixels left of the plot. Of the w + 4 pixels plotArea reserved, w + 2
        // remain for the text.
        p.drawText(QRect(area.left(), top, int(m.plot.left()) - area.left() - 2, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label(y, s.YAxis));
    }
}

void paintChannel(QPainter& p, const TScopeSettings& s, const Mapping& m, std::span<const double> values, double rate)
{
    QPolygonF line;
    line.reserve(qsizetype(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        const double x = xOfValue(i, values.size(), s.XAxis, rate);
        // Values off the X range are left out, so the line joins only the visible ones: on a
        // linear 0 .. 1024 axis, index 1024 is kept and 1025 dropped.
        if (x < m.x.low || x > m.x.high) continue;
        line.append(QPointF(m.px(x), m.py(values[i])));
    }
    p.save();
    // Y values are not filtered, so without the clip a peak beyond a fixed range would run over
    // the labels. The save and restore around it keep the clip from later drawing.
    p.setClipRect(m.plot);
    p.setPen(QPen(toQColor(s.ChannelColor), 0));
    p.drawPolyline(line);
    p.restore();
}

}  // namespace

ScopeLayout layoutScope(const QRect& area, const TScopeSettings& s, AxisRange y, double rate)
{
    ScopeLayout m;
    m.x = xRange(s.XAxis, rate);
    // Must be set before the plot area is computed, because the width of the Y labels decides the
    // left margin.
    m.y = y;
    // Extreme values land on the last pixel row and column, not beyond them.
    m.plot = QRectF(plotArea(area, s, m.y)).adjusted(0, 0, -1, -1);
    // px and py divide by the two spans, so an empty or reversed range must never reach them.
    m.drawable = m.x.high > m.x.low && m.y.high > m.y.low && m.plot.width() >= 2 && m.plot.height() >= 2;
    return m;
}

void paintScopeBackground(QPainter& p, const QRect& area, const TScopeSettings& s, const ScopeLayout& m, double rate)
{
    p.fillRect(area, toQColor(s.Background));
    if (!m.drawable) return;
    const auto xs = xGridValues(s, m, rate);
    const auto ys = yGridValues(s, m);
    paintGrid(p, m, xs, ys, toQColor(s.GridColor));
    // Drawn after the grid, so it covers a grid line at the same height.
    if (m.y.low <= 0 && 0 <= m.y.high) {
        p.setPen(QPen(toQColor(s.ZeroLineColor), 0));
        p.drawLine(QPointF(m.plot.left(), m.py(0)), QPointF(m.plot.right(), m.py(0)));
    }
    // The labels take the same values as the grid, which keeps each one at its line.
    if (s.XAxis.Visible) paintXLabels(p, s, m, area, xs);
    if (s.YAxis.Visible) paintYLabels(p, s, m, area, ys);
}

void paintScopeTrace(QPainter& p, const TScopeSettings& s, const ScopeLayout& m, std::span<const double> values,
                     double rate)
{
    if (m.drawable && !values.empty()) paintChannel(p, s, m, values, rate);
}

void paintScope(QPainter& p, const QRect& area, const TScopeSettings& s, std::span<const double> values, double rate)
{
    // The Y range is taken from the values on every call, so an auto-scaled axis follows the
    // current data and shrinks back after a peak.
    const ScopeLayout m = layoutScope(area, s, yRange(s.YAxis, values), rate);
    paintScopeBackground(p, area, s, m, rate);
    paintScopeTrace(p, s, m, values, rate);
}

}  // namespace talu::platform::ui
