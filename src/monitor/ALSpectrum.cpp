// SPDX-License-Identifier: Apache-2.0
#include "monitor/ALSpectrum.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talu::monitor {

using platform::components::OutputPin;
using platform::components::StreamBuffer;
using platform::components::StreamFormat;

namespace {

constexpr int kMaxChannels = 64;

// The first of several equal maxima wins; 0 when no bin exceeds m[0].
size_t strongestBin(std::span<const double> m)
{
    double best = m[0];
    size_t peak = 0;
    for (size_t k = 1; k < m.size(); ++k) {
        if (m[k] > best) {
            best = m[k];
            peak = k;
        }
    }
    return peak;
}

// The stream kinds the measurement understands, at a rate that gives bins a
// width: a rate of 0, below 0 or not a number would put 0, negative or NaN
// hertz on the readout.
bool measurable(const StreamFormat& format)
{
    const bool rate = std::isfinite(format.sampleRate) && format.sampleRate > 0;
    return rate && (format.bitsPerSample == 16 || format.bitsPerSample == 64);
}

}  // namespace

TALSpectrum::TALSpectrum(QObject* parent) : QObject(parent)
{
    m_outputPins.push_back(std::make_unique<OutputPin>());
    m_frequencyPins.push_back(std::make_unique<OutputPin>());
}

TALSpectrum::~TALSpectrum()
{
    {
        std::lock_guard lock(m_mutex);
        m_dying = true;
        try {
            stopStream();
        } catch (...) {
            // A sink that fails on the stop notice must not end the program.
        }
    }
    OnFrequencyResult = nullptr;
}

// --- settings ---------------------------------------------------------------

int TALSpectrum::Order() const
{
    std::lock_guard lock(m_mutex);
    return m_order;
}

void TALSpectrum::setOrder(int order)
{
    if (order < 1 || order > 20) throw std::invalid_argument("TALSpectrum: Order must be 1..20");
    std::lock_guard lock(m_mutex);
    m_order = order;
}

int TALSpectrum::SamplingWindowStep() const
{
    std::lock_guard lock(m_mutex);
    return m_samplingWindowStep;
}

void TALSpectrum::setSamplingWindowStep(int step)
{
    if (step != 0) throw std::invalid_argument("TALSpectrum: only SamplingWindowStep 0 is supported");
    std::lock_guard lock(m_mutex);
    m_samplingWindowStep = step;
}

TALSpectrum::NormalizationMode TALSpectrum::Normalization() const
{
    std::lock_guard lock(m_mutex);
    return m_normalization;
}

void TALSpectrum::setNormalization(NormalizationMode mode)
{
    std::lock_guard lock(m_mutex);
    m_normalization = mode;
}

TALSpectrum::DecibelMode TALSpectrum::ModedB() const
{
    std::lock_guard lock(m_mutex);
    return m_modedB;
}

void TALSpectrum::setModedB(DecibelMode mode)
{
    std::lock_guard lock(m_mutex);
    m_modedB = mode;
}

int TALSpectrum::CountChannels() const
{
    std::lock_guard lock(m_mutex);
    return m_countChannels;
}

void TALSpectrum::setCountChannels(int count)
{
    if (count < 1 || count > kMaxChannels) throw std::invalid_argument("TALSpectrum: CountChannels must be 1..64");
    std::lock_guard lock(m_mutex);
    m_countChannels = count;
    while (m_outputPins.size() < size_t(count)) {
        m_outputPins.push_back(std::make_unique<OutputPin>());
        m_frequencyPins.push_back(std::make_unique<OutputPin>());
    }
}

double TALSpectrum::MaxFrequency() const
{
    std::lock_guard lock(m_resultMutex);
    return m_maxFrequency;
}

OutputPin& TALSpectrum::outputPin(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_countChannels) throw std::out_of_range("TALSpectrum: no such output pin");
    return *m_outputPins[size_t(index)];
}

OutputPin& TALSpectrum::frequencyOutputPin(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_countChannels) throw std::out_of_range("TALSpectrum: no such frequency output pin");
    return *m_frequencyPins[size_t(index)];
}

// --- the input stream --------------------------------------------------------

void TALSpectrum::Input::streamStart(const StreamFormat& format)
{
    std::lock_guard lock(m_owner.m_mutex);
    if (!m_owner.m_dying) m_owner.startStream(format);
}

void TALSpectrum::Input::streamBuffer(const StreamBuffer& buffer)
{
    std::lock_guard lock(m_owner.m_mutex);
    if (m_owner.m_dying || !m_owner.m_plan) return;
    for (size_t c = 0; c < m_owner.m_channels.size(); ++c) m_owner.gather(buffer, c);
}

void TALSpectrum::Input::streamStop()
{
    std::lock_guard lock(m_owner.m_mutex);
    if (!m_owner.m_dying) m_owner.stopStream();
}

void TALSpectrum::startStream(const StreamFormat& format)
{
    m_plan.reset();
    m_channels.clear();
    if (!measurable(format)) return;

    m_format = format;
    // The handler is the UI thread's to read, so whether it is set cannot
    // decide here which channels to measure: every channel up to
    // CountChannels that the stream has is measured.
    const size_t measured = std::min<size_t>(size_t(m_countChannels), format.channels);
    const double blockRate = format.sampleRate / double(size_t(1) << m_order);
    for (size_t c = 0; c < measured; ++c) {
        m_outputPins[c]->sendStart({format.sampleRate, 1, 64});
        m_frequencyPins[c]->sendStart({blockRate, 1, 64});
    }

    m_plan = std::make_unique<platform::dsp::RealFft<double>>(size_t(1) << m_order);
    m_channels.assign(measured, Channel{std::vector<double>(m_plan->size(), 0.0), 0});
    m_transform.assign(m_plan->bins(), {});
    m_magnitudes.assign(m_plan->size() / 2, 0.0);
    std::lock_guard lock(m_resultMutex);
    m_latest.assign(measured, 0.0);
}

void TALSpectrum::stopStream()
{
    if (!m_plan) return;
    for (size_t c = 0; c < m_channels.size(); ++c) {
        m_outputPins[c]->sendStop();
        m_frequencyPins[c]->sendStop();
    }
    m_plan.reset();
    m_channels.clear();
}

// Copies the channel's samples into its block, processing every block that
// fills up; what is left over waits in the block for the next buffer.
void TALSpectrum::gather(const StreamBuffer& buffer, size_t channel)
{
    const uint32_t stride = buffer.channels();
    if (channel >= stride) return;
    Channel& ch = m_channels[channel];
    const size_t n = m_plan->size();
    const uint32_t frames = buffer.frames();
    const bool isDouble = buffer.isDouble();

    uint32_t next = 0;
    while (next < frames) {
        const uint32_t room = uint32_t(n) - ch.fill;
        const uint32_t take = std::min(room, frames - next);
        for (uint32_t i = 0; i < take; ++i) {
            const size_t at = size_t(next + i) * stride + channel;
            ch.block[ch.fill + i] = isDouble ? buffer.doubles()[at] : double(buffer.int16()[at]);
        }
        ch.fill += take;
        next += take;
        if (ch.fill == n) {
            processBlock(channel);
            ch.fill = 0;
        }
    }
}

void TALSpectrum::processBlock(size_t channel)
{
    m_plan->transform(m_channels[channel].block, m_transform);
    platform::dsp::magnitudes<double>(m_transform, m_magnitudes);
    m_magnitudes[0] = 0.0;  // the DC content never decides the reading
    m_outputPins[channel]->sendBuffer(StreamBuffer(std::span<const double>(m_magnitudes), 1));

    const size_t peak = strongestBin(m_magnitudes);
    const double maxFrequency = m_format.sampleRate / 2.0;
    const double frequency = double(peak) * maxFrequency / double(m_magnitudes.size());
    m_frequencyPins[channel]->sendBuffer(StreamBuffer(std::span<const double>(&frequency, 1), 1));
    {
        std::lock_guard lock(m_resultMutex);
        m_latest[channel] = frequency;
        m_maxFrequency = maxFrequency;
    }
    // One notification at a time: results stored while it is pending
    // replace the earlier ones. Posting never waits for the UI thread.
    m_resultsCall.post();
}

void TALSpectrum::deliverResults()
{
    std::vector<double> latest;
    double maxFrequency = 0.0;
    {
        std::lock_guard lock(m_resultMutex);
        latest = m_latest;
        maxFrequency = m_maxFrequency;
    }
    // A handler may delete this component, so nothing of it is touched
    // after the first call but the copy.
    const TALFrequencyEvent handler = OnFrequencyResult;
    if (!handler) return;
    for (size_t c = 0; c < latest.size(); ++c) handler(this, int(c), latest[c], maxFrequency);
}

}  // namespace talu::monitor
