// SPDX-License-Identifier: Apache-2.0
#include "decoder/Decoder.h"

#include "calls/SequenceTiming.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talu::decoder {

namespace {

constexpr double kMatchHz = 15.0;      // half the 34 Hz raster, less noise
constexpr double kMinCoherence = 0.6;  // a steady sine; speech drifts below
constexpr double kMinToneSeconds = 0.04;
// The shortest pilot the console keys is about 0.19 s; a true pilot is one
// steady sine throughout.
constexpr double kMinPilotSeconds = 0.15;
constexpr double kMinPilotCoherence = 0.9;
// A short burst near 3300 Hz must stand clear of the rest (3 dB), as a
// keyed pilot does and a hiss of speech does not.
constexpr double kShortPilotSeconds = 0.3;
constexpr double kMinShortPilotSnr = 2.0;
constexpr double kPilotTolerance = 0.02;
// Of a pilot's length, to be the 3300 Hz of a dual tone: less than all of it,
// for a codec may drop the call-band tone for a few frames now and then.
constexpr double kPilotOverlap = 0.75;
// The two tones of a dual tone start and end together, to a frame or two
// of where each is measured; a pilot keyed under a call does at neither
// end, or by chance at one. Where noise or a codec breaks a dual tone up,
// a piece of its 3300 Hz lies inside a dual tone much longer than itself.
constexpr double kDualEdgeSeconds = 0.045;
constexpr double kDualInsideRatio = 2.0;
constexpr double kDualPilotShare = 0.6;  // of its frames, as ToneMeasure takes a tone for a dual one
// A tone more than 10 dB below the tone of the other zone sounding with it
// is that tone's product, not a tone of its own: a harmonic of a call's
// tone that a compander or codec put near 3300 Hz (G.711 makes 3240 Hz of
// 1080 Hz), or the fold of a clipped pilot's 7th harmonic into the call
// band (1050 Hz at 22050 Hz). A keyed pilot and the two tones of a dual
// tone are alike in level.
constexpr double kProductShare = 0.1;
// A codec breaks the 3300 Hz of a dual tone too, for a few frames: it
// still holds across such a hole.
constexpr double kPilotHoleSeconds = 0.07;
constexpr std::size_t kChunk = 4096;
constexpr double kDualMemorySeconds = 60.0;

double overlap(const HeardTone& a, const HeardTone& b)
{
    return std::max(0.0, std::min(a.end, b.end) - std::max(a.start, b.start));
}

}  // namespace

Decoder::Decoder(double sampleRate, Emit emit)
    : m_rate(sampleRate), m_decimator(sampleRate), m_analyzer(m_decimator.outputRate()),
      m_measure(m_decimator.outputRate(), m_decimator.delaySamples() / sampleRate), m_emit(std::move(emit)),
      m_matcher(m_emit), m_tones(kMatchHz, [this](const TrackSegment& s) { onTone(s); }),
      m_pilots(kMatchHz, [this](const TrackSegment& s) { onPilot(s); }), m_decimated(m_decimator.maxOutput(kChunk)),
      m_frame(kFrameSize)
{
    if (!(sampleRate >= kMinInputRate && sampleRate <= kMaxInputRate))
        throw std::invalid_argument("unsupported sample rate");
}

double Decoder::now() const
{
    return (double(m_frameIndex) * kFrameHop + kFrameSize) / m_analyzer.rate() - m_decimator.delaySamples() / m_rate;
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
    // A tone being followed is looked for where it was, with a lower
    // margin: noise that hides it for a frame does not end it.
    // Each zone's tone notes how strong the other zone's was beside it.
    const auto above = [&o](const FramePeak& p) {
        return p.present ? std::max(0.0f, p.energy - 5.0f * o.noisePerBin) : 0.0f;
    };
    const float toneAbove = above(o.tone), pilotAbove = above(o.pilot);
    const bool pilotThere = o.pilot.present
                            && std::abs(o.pilot.frequency / calls::kPilotFrequency - 1.0) <= kPilotTolerance + 0.01;
    // A product of the call-band tone elsewhere in the pilot's zone (G.711
    // folds the 9th harmonic of 1400 Hz to 3400 Hz) makes no dual tone of it;
    // a low-rate codec may take a dual tone's 3300 Hz well down, so its level
    // does not tell.
    const bool withPilot = pilotThere;
    const TrackPoint tone{o.frame, o.tone, o.noiseEnergy, o.noisePerBin, o.hopEnergy, withPilot, false, pilotAbove};
    TrackPoint toneOn{o.frame, {}, o.noiseEnergy, o.noisePerBin, o.hopEnergy, withPilot, false, pilotAbove};
    if (m_tones.isOpen()) toneOn.peak = m_analyzer.peakNear(m_tones.frequency());
    m_tones.push(o.tone.present ? &tone : nullptr, toneOn.peak.present ? &toneOn : nullptr, o.frame);

    const TrackPoint pilot{o.frame, o.pilot, o.noiseEnergy, o.noisePerBin, o.hopEnergy, false, false, toneAbove};
    TrackPoint pilotOn{o.frame, {}, o.noiseEnergy, o.noisePerBin, o.hopEnergy, false, false, toneAbove};
    if (m_pilots.isOpen()) pilotOn.peak = m_analyzer.peakNear(m_pilots.frequency());
    m_pilots.push(pilotThere ? &pilot : nullptr, pilotOn.peak.present ? &pilotOn : nullptr, o.frame);
    if (m_pilots.isOpen()) m_pilotHeard = now();
    if (m_tones.isOpen()) {
        const double since = frameTime(m_tones.openSince()) - kFrameHop / 2.0 / m_analyzer.rate();
        m_matcher.sounding(m_tones.frequency(), since, now());
        // Measured a while after it began, enough to tell a newer call, and
        // again once it has outlasted a step the matcher was waiting on.
        const bool first = m_soundingMeasured != m_tones.openSince();
        if (now() - since >= (first ? CallMatcher::kNewerLeadSeconds : m_matcher.remeasureAfter())) {
            m_soundingMeasured = m_tones.openSince();
            m_matcher.soundingSoFar(m_measure.measure(m_tones.current()));
        }
    } else {
        m_matcher.idle(now(), now() - m_pilotHeard <= kPilotHoleSeconds);
    }
    settlePilots(false);
    ++m_frameIndex;
}

void Decoder::onTone(const TrackSegment& segment)
{
    const HeardTone t = m_measure.measure(segment);
    if (t.steadiness < kMinCoherence || t.lengthSeconds() < kMinToneSeconds) return;
    if (t.pilotMix && t.toneEnergy < kProductShare * t.besideEnergy) return;
    if (t.pilotMix) {
        // Kept as long as a pilot that sounded with them may still be pending.
        std::erase_if(m_recentDual, [&](const HeardTone& d) { return t.start - d.end > kDualMemorySeconds; });
        m_recentDual.push_back(t);
    }
    m_matcher.add(t);
}

void Decoder::onPilot(const TrackSegment& segment)
{
    const HeardTone t = m_measure.measure(segment);
    if (t.coherence < kMinPilotCoherence || t.lengthSeconds() < kMinPilotSeconds) return;
    if (t.lengthSeconds() < kShortPilotSeconds && t.toneEnergy < kMinShortPilotSnr * t.noiseEnergy) return;
    if (std::abs(t.frequency / calls::kPilotFrequency - 1.0) > kPilotTolerance) return;
    if (t.toneEnergy < kProductShare * t.besideEnergy) return;
    if (!m_pendingPilots.empty() && t.start - m_pendingPilots.back().end <= CallMatcher::kMendGap) {
        HeardTone& last = m_pendingPilots.back();  // one pilot that noise split
        last.end = t.end;
        last.toneEnergy += t.toneEnergy;
        last.noiseEnergy += t.noiseEnergy;
        last.besideEnergy += t.besideEnergy;
        last.sumSquares += t.sumSquares;
        last.samples += t.samples;
        return;
    }
    m_pendingPilots.push_back(t);
}

double Decoder::frameTime(int64_t frame) const
{
    return (double(frame) * kFrameHop + kFrameSize / 2.0) / m_analyzer.rate() - m_decimator.delaySamples() / m_rate;
}

// The call-band tone open now began with the pilot and has not yet been
// heard to outlast it.
bool Decoder::mayEndWith(const HeardTone& p) const
{
    return std::abs(frameTime(m_tones.openSince()) - p.start) <= 2 * kDualEdgeSeconds
           && frameTime(m_tones.lastHeard()) <= p.end + 2 * kDualEdgeSeconds;
}

// A dual tone still sounding, heard with 3300 Hz for most of it so far and
// already much longer than the piece of 3300 Hz inside it.
bool Decoder::insideOpenDualTone(const HeardTone& p) const
{
    if (!m_tones.isOpen()) return false;
    const TrackSegment& s = m_tones.current();
    const double since = frameTime(s.firstFrame);
    return since <= p.start + kDualEdgeSeconds && double(s.pilotFrames) >= kDualPilotShare * double(s.frames)
           && frameTime(m_tones.lastHeard()) - since >= kDualInsideRatio * p.lengthSeconds();
}

bool Decoder::partOfDualTone(const HeardTone& p) const
{
    // The rest of a dual tone's 3300 Hz after noise broke it.
    if (p.start - m_dualPilotEnd <= CallMatcher::kMendGap) return true;
    const double least = kPilotOverlap * p.lengthSeconds();
    double shared = 0;
    bool edge = false;
    for (const HeardTone& t : m_recentDual) {
        shared += overlap(t, p);
        edge = edge || std::abs(t.start - p.start) <= kDualEdgeSeconds || std::abs(t.end - p.end) <= kDualEdgeSeconds;
        if (overlap(t, p) >= least && t.lengthSeconds() >= kDualInsideRatio * p.lengthSeconds()) return true;
    }
    return shared >= least && edge;
}

// A pilot is reported once the call-band tone it may belong to has been
// measured: a dual tone's 3300 Hz is part of that tone, not a keyed pilot.
// Only a tone that began with the pilot can be that tone.
void Decoder::settlePilots(bool final)
{
    while (!m_pendingPilots.empty()) {
        const HeardTone& p = m_pendingPilots.front();
        if (!final && m_tones.isOpen() && mayEndWith(p)) return;
        // A pilot barely above the noise may continue after a gap.
        const bool noisy = p.toneEnergy < p.noiseEnergy;
        if (!final && (m_pilots.isOpen() || (noisy && now() - p.end <= CallMatcher::kMendGap + 0.03))) return;
        if (partOfDualTone(p) || insideOpenDualTone(p)) {
            m_dualPilotEnd = p.end;
        } else {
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
