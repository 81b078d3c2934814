#include "decoder/Decoder.h"

#include "tones/SequenceTiming.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talu::decoder {

namespace {

constexpr double kMatchHz = 15.0;        // half the 34 Hz raster, less noise
constexpr double kMinCoherence = 0.6;    // a steady sine; speech drifts below
constexpr double kMinToneSeconds = 0.04;
constexpr double kMinPilotSeconds = 0.1;
constexpr double kPilotTolerance = 0.02;
constexpr double kPilotOverlap = 0.7;    // of a pilot's length, to be the 3300 Hz of a dual tone
constexpr std::size_t kChunk = 4096;

double overlap(const HeardTone& a, const HeardTone& b)
{
    return std::max(0.0, std::min(a.end, b.end) - std::max(a.start, b.start));
}

}  // namespace

Decoder::Decoder(double sampleRate, Emit emit)
    : m_rate(sampleRate),
      m_decimator(sampleRate),
      m_analyzer(m_decimator.outputRate()),
      m_measure(m_decimator.outputRate(), m_decimator.delaySamples() / sampleRate),
      m_emit(std::move(emit)),
      m_matcher(m_emit),
      m_tones(kMatchHz, [this](const TrackSegment& s) { onTone(s); }),
      m_pilots(kMatchHz, [this](const TrackSegment& s) { onPilot(s); }),
      m_decimated(m_decimator.maxOutput(kChunk)),
      m_frame(kFrameSize)
{
    if (!(sampleRate >= kMinInputRate && sampleRate <= kMaxInputRate))
        throw std::invalid_argument("unsupported sample rate");
}

double Decoder::now() const
{
    return (double(m_frameIndex) * kFrameHop + kFrameSize) / m_analyzer.rate() -
           m_decimator.delaySamples() / m_rate;
}

void Decoder::push(const float* samples, std::size_t count)
{
    m_inputSamples += int64_t(count);
    while (count > 0) {
        const std::size_t take = std::min(count, kChunk);
        const std::size_t made = m_decimator.process(samples, take, m_decimated.data());
        takeAnalysisSamples(m_decimated.data(), made);
        samples += take;
        count -= take;
    }
}

void Decoder::takeAnalysisSamples(const float* samples, std::size_t count)
{
    while (count > 0) {
        const std::size_t take = std::min(count, m_frame.size() - m_fill);
        std::copy(samples, samples + take, m_frame.begin() + std::ptrdiff_t(m_fill));
        m_fill += take;
        samples += take;
        count -= take;
        if (m_fill == m_frame.size()) {
            onFrame();
            std::copy(m_frame.begin() + kFrameHop, m_frame.end(), m_frame.begin());
            m_fill -= kFrameHop;
        }
    }
}

void Decoder::onFrame()
{
    FrameObservation& o = m_observation;
    m_analyzer.analyze(m_frame.data(), m_frameIndex, o);
    TrackPoint tone{o.frame, o.tone, o.noiseEnergy, o.hopEnergy, o.pilot.present};
    m_tones.push(o.tone.present ? &tone : nullptr, o.frame);
    TrackPoint pilot{o.frame, o.pilot, o.noiseEnergy, o.hopEnergy, false};
    const bool pilotThere = o.pilot.present &&
        std::abs(o.pilot.frequency / tones::kPilotFrequency - 1.0) <= kPilotTolerance + 0.01;
    m_pilots.push(pilotThere ? &pilot : nullptr, o.frame);
    if (!m_tones.isOpen()) m_matcher.idle(now());
    settlePilots(false);
    ++m_frameIndex;
}

void Decoder::onTone(const TrackSegment& segment)
{
    const HeardTone t = m_measure.measure(segment);
    if (t.coherence < kMinCoherence || t.lengthSeconds() < kMinToneSeconds) return;
    if (t.pilotMix) {
        m_recentDual.push_back(t);
        if (m_recentDual.size() > 8) m_recentDual.erase(m_recentDual.begin());
    }
    m_matcher.add(t);
}

void Decoder::onPilot(const TrackSegment& segment)
{
    const HeardTone t = m_measure.measure(segment);
    if (t.coherence < kMinCoherence || t.lengthSeconds() < kMinPilotSeconds) return;
    if (std::abs(t.frequency / tones::kPilotFrequency - 1.0) > kPilotTolerance) return;
    m_pendingPilots.push_back(t);
}

// A pilot is reported once the call-band tone it may belong to has been
// measured: a dual tone's 3300 Hz is part of that tone, not a keyed pilot.
void Decoder::settlePilots(bool final)
{
    while (!m_pendingPilots.empty()) {
        const HeardTone& p = m_pendingPilots.front();
        const double openedAt = (double(m_tones.openSince()) * kFrameHop) / m_analyzer.rate();
        if (!final && m_tones.isOpen() && openedAt < p.end) return;
        bool dual = false;
        for (const HeardTone& t : m_recentDual) dual = dual || overlap(t, p) >= kPilotOverlap * p.lengthSeconds();
        if (!dual) {
            Event e = eventFor(EventKind::Pilot, {p});
            e.pilotMix = false;
            m_emit(e);
        }
        m_pendingPilots.erase(m_pendingPilots.begin());
    }
}

void Decoder::finish()
{
    // Flush the filter and the last frames with silence, so that a tone
    // running to the very end is measured whole.
    const std::vector<float> silence(std::size_t(m_rate * 0.1), 0.0f);
    const int64_t taken = m_inputSamples;
    push(silence.data(), silence.size());
    m_inputSamples = taken;
    m_tones.finish();
    m_pilots.finish();
    m_matcher.finish();
    settlePilots(true);
}

}  // namespace talu::decoder
