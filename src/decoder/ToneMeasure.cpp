// SPDX-License-Identifier: Apache-2.0
#include "decoder/ToneMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace talu::decoder {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kPilotShare = 0.6;  // of the frames, for a dual tone
// A tone that lasts is judged steady piece by piece as well: a low-rate
// codec lets its phase wander over the seconds (Opus at 6 kbit/s moves a
// 2100 Hz tone with 3300 Hz beside it by a few hertz to and fro), which no
// single sine explains, yet each piece of it is one. Only a tone twice as
// long as a piece; a plain tone must still be one sine throughout.
constexpr size_t kSteadyPieceFrames = 16;
constexpr double kSteadyThroughout = 0.9;  // a tone this steady throughout needs no second look

// The share of a Hann-squared window's weight that lies before u (0..1) of
// its length: what a frame holds of a tone that ends there.
double windowShare(double u)
{
    return u - std::sin(kTwoPi * u) * (2.0 / (3.0 * std::numbers::pi))
           + std::sin(2.0 * kTwoPi * u) / (12.0 * std::numbers::pi);
}

double inverseWindowShare(double share)
{
    share = std::clamp(share, 0.0, 1.0);
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        (windowShare(mid) < share ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

double wrap(double x)
{
    x = std::fmod(x + std::numbers::pi, kTwoPi);
    if (x < 0) x += kTwoPi;
    return x - std::numbers::pi;
}

struct Slope {
    double perSample = 0.0;
    double coherence = 0.0;
    int used = 0;
};

// Weighted straight line through the unwrapped phases of bin k relative to
// a reference angular frequency (radians per sample).
Slope phaseSlope(std::span<const TrackPoint> points, int k, double omega)
{
    double sw = 0, st = 0, sp = 0, stt = 0, stp = 0, prev = 0;
    bool first = true;
    int used = 0;
    for (const TrackPoint& p : points) {
        const int j = k - p.peak.bin + 1;
        if (j < 0 || j > 2) continue;
        const std::complex<float> z = p.peak.values[size_t(j)];
        const double w = std::abs(z);
        if (w <= 0) continue;
        const double t = double(p.frame) * kFrameHop;
        double phi = wrap(std::arg(std::complex<double>(z)) - std::fmod(omega * t, kTwoPi));
        if (!first) phi = prev + wrap(phi - prev);
        first = false;
        prev = phi;
        sw += w;
        st += w * t;
        sp += w * phi;
        stt += w * t * t;
        stp += w * t * phi;
        ++used;
    }
    Slope s;
    s.used = used;
    if (used < 3) return s;
    const double den = sw * stt - st * st;
    if (den <= 0) return s;
    s.perSample = (sw * stp - st * sp) / den;
    // How well one sine explains every frame: the residual phasors' mean length.
    const double fitOmega = omega + s.perSample;
    std::complex<double> sum = 0;
    double weight = 0;
    for (const TrackPoint& p : points) {
        const int j = k - p.peak.bin + 1;
        if (j < 0 || j > 2) continue;
        const std::complex<double> z = p.peak.values[size_t(j)];
        const double t = double(p.frame) * kFrameHop;
        sum += z * std::polar(1.0, -std::fmod(fitOmega * t, kTwoPi));
        weight += std::abs(z);
    }
    s.coherence = weight > 0 ? std::abs(sum) / weight : 0.0;
    return s;
}

// How steady a long tone is piece by piece: its pieces' coherence, each
// with a sine of its own, weighted by their frames.
double piecewiseCoherence(std::span<const TrackPoint> points, double coarseHz, double rate)
{
    double sum = 0;
    size_t frames = 0;
    for (size_t at = 0; at + kSteadyPieceFrames <= points.size(); at += kSteadyPieceFrames) {
        const size_t n = points.size() - at < 2 * kSteadyPieceFrames ? points.size() - at : kSteadyPieceFrames;
        sum += fitPhase(points.subspan(at, n), coarseHz, rate).coherence * double(n);
        frames += n;
    }
    return frames ? sum / double(frames) : 0.0;
}

}  // namespace

PhaseFit fitPhase(std::span<const TrackPoint> points, double coarseHz, double rate)
{
    const double binHz = rate / kFrameSize;
    const int k = int(std::lround(coarseHz / binHz));
    double omega = kTwoPi * coarseHz / rate;
    PhaseFit fit{coarseHz, 0.0};
    // Twice: the second pass unwraps against the first pass's frequency.
    for (int pass = 0; pass < 2; ++pass) {
        const Slope s = phaseSlope(points, k, omega);
        if (s.used < 3) return fit;
        omega += s.perSample;
        fit.coherence = s.coherence;
    }
    fit.frequency = omega * rate / kTwoPi;
    return fit;
}

ToneMeasure::ToneMeasure(double rate, double delaySeconds) : m_rate(rate), m_delay(delaySeconds) {}

double ToneMeasure::frameCentre(double frame) const
{
    return (frame * kFrameHop + kFrameSize / 2.0) / m_rate - m_delay;
}

double ToneMeasure::frameStart(double frame) const
{
    return frame * kFrameHop / m_rate - m_delay;
}

HeardTone ToneMeasure::measure(const TrackSegment& s) const
{
    HeardTone tone;
    const std::span<const TrackPoint> pts(s.points);
    // The tone's own energy in each frame: what its five bins hold above
    // the noise that lies in them too.
    m_energy.clear();
    for (const TrackPoint& p : pts) m_energy.push_back(std::max(0.0f, p.peak.energy - 5.0f * p.noisePerBin));
    const std::vector<float>& e = m_energy;
    m_scratch.assign(e.begin(), e.end());
    const size_t mid = m_scratch.size() / 2;
    std::nth_element(m_scratch.begin(), m_scratch.begin() + std::ptrdiff_t(mid), m_scratch.end());
    const double half = 0.5 * m_scratch[mid];
    const double hopSeconds = double(kFrameHop) / m_rate;

    // Where the tone rose out of silence, how much of its full energy a
    // frame holds tells where in the frame it began; where it followed
    // another tone directly, the change of peak marks the boundary.
    size_t a = 0;
    while (a + 1 < pts.size() && e[a] < half) ++a;
    const double whole = 2.0 * half;
    if (a > 0 && pts[a - 1].frame + 1 == pts[a].frame) {
        // The frame nearer half full tells where in it the tone began.
        const size_t k = std::abs(e[a - 1] - half) < std::abs(e[a] - half) ? a - 1 : a;
        const double u = inverseWindowShare(1.0 - e[k] / whole);
        tone.start = frameStart(double(pts[k].frame) + u * kFrameSize / kFrameHop);
    } else {
        tone.start = frameCentre(double(pts[a].frame)) - hopSeconds / 2;
    }
    size_t b = pts.size() - 1;
    while (b > a && e[b] < half) --b;
    if (b + 1 < pts.size() && pts[b + 1].frame == pts[b].frame + 1) {
        const size_t k = std::abs(e[b + 1] - half) < std::abs(e[b] - half) ? b + 1 : b;
        const double u = inverseWindowShare(e[k] / whole);
        tone.end = frameStart(double(pts[k].frame) + u * kFrameSize / kFrameHop);
    } else {
        tone.end = frameCentre(double(pts[b].frame)) + hopSeconds / 2;
    }
    if (s.lastFrame > pts.back().frame)  // longer than the points kept
        tone.end = frameCentre(double(s.lastFrame)) + hopSeconds / 2;

    // The frames at the edges hold part of a neighbour: fit the inside.
    size_t lo = a, hi = b + 1;
    if (hi - lo > 6) {
        ++lo;
        --hi;
    }
    const PhaseFit fit = fitPhase(pts.subspan(lo, hi - lo), s.meanFrequency(), m_rate);
    tone.frequency = fit.frequency;
    tone.coherence = tone.steadiness = fit.coherence;
    if (fit.coherence < kSteadyThroughout && hi - lo >= 2 * kSteadyPieceFrames)
        tone.steadiness = std::max(fit.coherence, piecewiseCoherence(pts.subspan(lo, hi - lo), fit.frequency, m_rate));
    // Signal against noise inside the tone: the edge frames hold the step
    // of its start or end, which is no noise of the line.
    // The level too, from the frames wholly inside.
    double toneEnergy = 0, noiseEnergy = 0, squares = 0, beside = 0;
    for (size_t i = lo; i < hi; ++i) {
        toneEnergy += e[i];
        beside += pts[i].besideEnergy;
        noiseEnergy += pts[i].noiseEnergy + (pts[i].peak.energy - e[i]);
        squares += pts[i].hopEnergy;
    }
    const double scale = double(s.frames) / double(hi - lo);
    tone.toneEnergy = toneEnergy * scale;
    tone.noiseEnergy = noiseEnergy * scale;
    tone.besideEnergy = beside * scale;
    tone.sumSquares = squares * scale;
    tone.samples = double(s.frames) * kFrameHop;
    tone.pilotMix = double(s.pilotFrames) >= kPilotShare * double(s.frames);
    return tone;
}

}  // namespace talu::decoder
