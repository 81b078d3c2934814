// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/components/CoalescedCall.h"
#include "platform/components/Stream.h"
#include "platform/thread/ThreadSafety.h"
#include "platform/ui/ScopePainter.h"
#include "platform/ui/ScopeSettings.h"

#include <QBasicTimer>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

namespace talu::platform::ui {

// A plotting control with one channel, "Channel0", drawn as a line over a
// graticule and a zero line.
//
// Threads: the input pin may be fed from any thread (the capture thread).
// Each buffer is copied under a short lock and at most one repaint is
// pending on the UI thread at a time; the delivering thread never touches
// the widget. Everything else is UI thread only. Stop the sender before
// destroying the scope (the pin contract).
//
// Drawing: the background, graticule and axis labels are painted once per
// size, scale, sample rate and Y range into an image that each repaint only
// copies before drawing the trace over it. Repaints follow the screen's
// refresh: at most one per frame of the screen the scope is on (60 Hz where
// the screen does not tell); a delivery that comes sooner is shown at the
// end of that frame. The waveform's steady 21.5 a second are never held
// back and need no timer; only bursts are merged. A delivery equal to what
// the last whole paint drew (a silent line) is not repainted.
class TSLScope : public QWidget {
    Q_OBJECT

public:
    static constexpr int kChannels = 1;
    static constexpr double kDefaultRefreshHz = 60;

    explicit TSLScope(QWidget* parent = nullptr);
    ~TSLScope() override;

    const TScopeSettings& Settings() const { return m_settings; }
    void setSettings(const TScopeSettings& settings);

    // The input of a channel; 0 is "Channel0". Takes int16 buffers (raw
    // sample values, unscaled) and double buffers; of a buffer with several
    // channels only the first is shown. A start notice clears the channel
    // and records the stream's sample rate. Throws std::out_of_range for an
    // unknown channel. The scope owns the pin.
    components::InputPin& inputPin(int channel = 0);

    // The values last delivered to a channel. Any thread.
    std::vector<double> channelData(int channel = 0) const;
    // The sample rate of the last start notice, 0 before any. Any thread.
    double sampleRate() const;

    // Repaints requested by deliveries and run on the UI thread so far; a
    // burst of deliveries between two runs of the event loop counts once.
    int deliveryRepaints() const { return m_repaintCall.calls(); }
    bool isRepaintPending() const { return m_repaintCall.isPending(); }
    // Paint events run and backgrounds painted so far (UI thread).
    int paints() const { return m_paints; }
    int backgroundPaints() const { return m_backgroundPaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    class ChannelPin;
    friend class ChannelPin;

    void takeStart(int channel, const components::StreamFormat& format);
    void takeBuffer(int channel, const components::StreamBuffer& buffer);
    bool showsNewest() const;
    void repaintWithinCap();
    bool paintOverCachedBackground(QPainter& painter, double rate);

    // What the cached background was painted for.
    struct BackgroundKey {
        QSize size;
        qreal scale = 0;
        double rate = 0;
        AxisRange y;
        int settings = -1;
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const BackgroundKey&) const = default;
    };

    TScopeSettings m_settings;
    std::vector<std::unique_ptr<ChannelPin>> m_pins;

    mutable thread::Mutex m_mutex;  // a leaf: taken by deliveries and paints, nothing inside
    std::vector<std::vector<double>> m_data GUARDED_BY(m_mutex);
    double m_sampleRate GUARDED_BY(m_mutex) = 0;

    // UI thread:
    std::vector<double> m_paintCopy;  // what the last paint drew
    double m_paintedRate = 0;
    bool m_paintedWhole = false;  // that paint covered the whole control
    int m_settingsGeneration = 0;
    BackgroundKey m_backgroundKey;
    ScopeLayout m_layout;
    QImage m_background;
    int m_paints = 0;
    int m_backgroundPaints = 0;
    std::chrono::steady_clock::time_point m_lastPaint;
    QBasicTimer m_capTimer;
    // Last: a repaint still queued is dropped before anything it reads goes.
    components::CoalescedCall m_repaintCall{[this] { repaintWithinCap(); }};
};

}  // namespace talu::platform::ui
