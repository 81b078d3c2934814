// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Scope.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <cmath>

#include <stdexcept>

namespace talu::platform::ui {

class TSLScope::ChannelPin final : public components::InputPin {
public:
    ChannelPin(TSLScope& scope, int channel) : m_scope(scope), m_channel(channel) {}
    void streamStart(const components::StreamFormat& format) override { m_scope.takeStart(m_channel, format); }
    void streamBuffer(const components::StreamBuffer& buffer) override { m_scope.takeBuffer(m_channel, buffer); }
    void streamStop() override {}

private:
    TSLScope& m_scope;
    int m_channel;
};

TSLScope::TSLScope(QWidget* parent) : QWidget(parent), m_data(kChannels)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < kChannels; ++i) m_pins.push_back(std::make_unique<ChannelPin>(*this, i));
}

TSLScope::~TSLScope() = default;

void TSLScope::setSettings(const TScopeSettings& settings)
{
    m_settings = settings;
    ++m_settingsGeneration;
    update();
}

components::InputPin& TSLScope::inputPin(int channel)
{
    if (channel < 0 || channel >= kChannels) throw std::out_of_range("TSLScope: no such channel");
    return *m_pins[size_t(channel)];
}

std::vector<double> TSLScope::channelData(int channel) const
{
    if (channel < 0 || channel >= kChannels) throw std::out_of_range("TSLScope: no such channel");
    thread::MutexLock lock(m_mutex);
    return m_data[size_t(channel)];
}

double TSLScope::sampleRate() const
{
    thread::MutexLock lock(m_mutex);
    return m_sampleRate;
}

void TSLScope::takeStart(int channel, const components::StreamFormat& format)
{
    {
        thread::MutexLock lock(m_mutex);
        m_sampleRate = format.sampleRate;
        m_data[size_t(channel)].clear();
    }
    // While a repaint is queued, further deliveries only update what it shows.
    m_repaintCall.post();
}

void TSLScope::takeBuffer(int channel, const components::StreamBuffer& buffer)
{
    const size_t frames = buffer.frames();
    const size_t stride = buffer.channels();
    {
        thread::MutexLock lock(m_mutex);
        std::vector<double>& trace = m_data[size_t(channel)];
        trace.resize(frames);  // keeps its capacity: no allocation once warmed up
        if (buffer.isDouble()) {
            const auto in = buffer.doubles();
            for (size_t i = 0; i < frames; ++i) trace[i] = in[i * stride];
        } else {
            const auto in = buffer.int16();
            for (size_t i = 0; i < frames; ++i) trace[i] = double(in[i * stride]);
        }
    }
    m_repaintCall.post();
}

// A silent line delivers the same buffer again and again: what the last
// whole paint drew is then on screen already.
bool TSLScope::showsNewest() const
{
    if (!m_paintedWhole) return false;
    thread::MutexLock lock(m_mutex);
    return m_sampleRate == m_paintedRate && m_data[0] == m_paintCopy;
}

void TSLScope::repaintWithinCap()
{
    if (showsNewest()) return;
    using namespace std::chrono;
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : kDefaultRefreshHz;
    const auto frame = duration_cast<steady_clock::duration>(duration<double>(1.0 / hz));
    const auto wait = m_lastPaint + frame - steady_clock::now();
    if (wait <= steady_clock::duration::zero()) {
        update();
    } else if (!m_capTimer.isActive()) {
        m_capTimer.start(int(ceil<milliseconds>(wait).count()), Qt::PreciseTimer, this);
    }
}

void TSLScope::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_capTimer.timerId()) return QWidget::timerEvent(event);
    m_capTimer.stop();
    if (!showsNewest()) update();
}

void TSLScope::paintEvent(QPaintEvent* event)
{
    double rate = 0;
    {
        thread::MutexLock lock(m_mutex);
        m_paintCopy.assign(m_data[0].begin(), m_data[0].end());
        rate = m_sampleRate;
    }
    m_paintedRate = rate;
    // (QRegion::contains(QRect) only says whether they overlap.)
    m_paintedWhole = (QRegion(rect()) - event->region()).isEmpty();
    m_lastPaint = std::chrono::steady_clock::now();
    ++m_paints;
    QPainter painter(this);
    if (!paintOverCachedBackground(painter, rate)) paintScope(painter, rect(), m_settings, m_paintCopy, rate);
}

namespace {

bool isWhole(qreal v)
{
    return v == std::floor(v);
}

// The target's own pixel format, where it is one of the 32-bit ones a
// painter draws into directly: text and lines are then blended as if they
// were painted on the target.
QImage::Format backgroundFormat(QPaintDevice& target)
{
    if (target.devType() == QInternal::Image) {
        const QImage::Format f = static_cast<QImage&>(target).format();
        if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied)
            return f;
    }
    return QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

// False when the painter maps the widget onto the device other than by a
// whole-pixel offset and a whole scale: a copied image would then be
// resampled, so the caller paints everything instead.
bool TSLScope::paintOverCachedBackground(QPainter& painter, double rate)
{
    const QTransform t = painter.deviceTransform();
    const qreal scale = t.m11();
    QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!target || t.type() > QTransform::TxScale || t.m22() != scale || scale <= 0 || !isWhole(scale)
        || !isWhole(t.dx()) || !isWhole(t.dy()))
        return false;

    const QImage::Format format = backgroundFormat(*target);
    const BackgroundKey key{size(), scale, rate, yRange(m_settings.YAxis, m_paintCopy), m_settingsGeneration, format};
    if (!(key == m_backgroundKey) || m_background.isNull()) {
        m_layout = layoutScope(rect(), m_settings, key.y, rate);
        m_background = QImage(size() * int(scale), format);
        m_background.setDevicePixelRatio(scale);
        QPainter p(&m_background);
        paintScopeBackground(p, rect(), m_settings, m_layout, rate);
        m_backgroundKey = key;
        ++m_backgroundPaints;
    }
    painter.drawImage(QPointF(0, 0), m_background);
    paintScopeTrace(painter, m_settings, m_layout, m_paintCopy, rate);
    return true;
}

}  // namespace talu::platform::ui
