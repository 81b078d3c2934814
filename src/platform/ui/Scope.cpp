#include "platform/ui/Scope.h"

#include "platform/ui/ScopePainter.h"

#include <QPainter>

#include <stdexcept>

namespace talu::platform::ui {

class TSLScope::ChannelPin final : public components::InputPin {
public:
    ChannelPin(TSLScope& scope, int channel) : m_scope(scope), m_channel(channel) {}
    void streamStart(const components::StreamFormat& format) override
    {
        m_scope.takeStart(m_channel, format);
    }
    void streamBuffer(const components::StreamBuffer& buffer) override
    {
        m_scope.takeBuffer(m_channel, buffer);
    }
    void streamStop() override {}

private:
    TSLScope& m_scope;
    int m_channel;
};

TSLScope::TSLScope(QWidget* parent) : QWidget(parent), m_data(kChannels)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Made here, on the UI thread: a delivery only emits, so no functor of
    // ours is built on the capture thread and handed across by Qt.
    connect(this, &TSLScope::repaintDue, this, [this] {
        m_repaintPending.store(false);
        ++m_deliveryRepaints;
        update();
    }, Qt::QueuedConnection);
    for (int i = 0; i < kChannels; ++i) m_pins.push_back(std::make_unique<ChannelPin>(*this, i));
}

TSLScope::~TSLScope() = default;

void TSLScope::setSettings(const TScopeSettings& settings)
{
    m_settings = settings;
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
    std::lock_guard lock(m_mutex);
    return m_data[size_t(channel)];
}

double TSLScope::sampleRate() const
{
    std::lock_guard lock(m_mutex);
    return m_sampleRate;
}

void TSLScope::takeStart(int channel, const components::StreamFormat& format)
{
    {
        std::lock_guard lock(m_mutex);
        m_sampleRate = format.sampleRate;
        m_data[size_t(channel)].clear();
    }
    scheduleRepaint();
}

void TSLScope::takeBuffer(int channel, const components::StreamBuffer& buffer)
{
    const size_t frames = buffer.frames();
    const size_t stride = buffer.channels();
    {
        std::lock_guard lock(m_mutex);
        std::vector<double>& data = m_data[size_t(channel)];
        data.resize(frames);  // keeps its capacity: no allocation once warmed up
        if (buffer.isDouble()) {
            const auto in = buffer.doubles();
            for (size_t i = 0; i < frames; ++i) data[i] = in[i * stride];
        } else {
            const auto in = buffer.int16();
            for (size_t i = 0; i < frames; ++i) data[i] = double(in[i * stride]);
        }
    }
    scheduleRepaint();
}

// Coalesced: while one repaint is queued, further deliveries only update the
// data it will show.
void TSLScope::scheduleRepaint()
{
    if (m_repaintPending.exchange(true)) return;
    emit repaintDue();
}

void TSLScope::paintEvent(QPaintEvent*)
{
    double rate = 0;
    {
        std::lock_guard lock(m_mutex);
        m_paintCopy.assign(m_data[0].begin(), m_data[0].end());
        rate = m_sampleRate;
    }
    QPainter painter(this);
    paintScope(painter, rect(), m_settings, m_paintCopy, rate);
}

}  // namespace talu::platform::ui
