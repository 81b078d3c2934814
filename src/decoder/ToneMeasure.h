// SPDX-License-Identifier: Apache-2.0
#pragma once

// Turns a tracked segment into a measured tone: where it starts and ends
// (to a few ms, from the rise and fall of its energy over the frames), its
// frequency to a small fraction of a hertz (from how the phase of its
// spectrum bin advances from frame to frame over the whole segment), how
// steady that phase was, and its energies.

#include "decoder/ToneTracker.h"

#include <cstdint>
#include <span>
#include <vector>

namespace talu::decoder {

struct HeardTone {
    double start = 0.0;       // s from the start of the input
    double end = 0.0;         // s
    double frequency = 0.0;   // Hz
    double coherence = 0.0;   // 1: one steady sine throughout; noise and speech fall well below
    double steadiness = 0.0;  // the same, or more where a tone that lasts is one sine piece by piece
    double toneEnergy = 0.0;  // spectral units, summed over frames
    double noiseEnergy = 0.0;
    double besideEnergy = 0.0;  // of the tone in the other zone while it sounded
    double sumSquares = 0.0;    // of the line's samples while it lasted
    double samples = 0.0;       // how many samples sumSquares covers
    bool pilotMix = false;      // 3300 Hz sounded with it throughout

    double lengthSeconds() const { return end - start; }
};

struct PhaseFit {
    double frequency = 0.0;
    double coherence = 0.0;
};

// The frequency that best explains the phases of bin round(coarseHz / bin
// width) over the given frames; points whose stored bins do not include it
// are skipped. Returns coarseHz and coherence 0 with fewer than 3 usable
// points.
PhaseFit fitPhase(std::span<const TrackPoint> points, double coarseHz, double rate);

class ToneMeasure {
public:
    // rate: the analysis rate; delaySeconds: how far the analysis lags the input.
    ToneMeasure(double rate, double delaySeconds);

    HeardTone measure(const TrackSegment& segment) const;

private:
    double frameCentre(double frame) const;
    double frameStart(double frame) const;

    double m_rate;
    double m_delay;
    mutable std::vector<float> m_energy;
    mutable std::vector<float> m_scratch;
};

}  // namespace talu::decoder
