// SPDX-License-Identifier: Apache-2.0
#pragma once

// The whole detection chain for one input: decimation, frame analysis, two
// trackers (the call band and the 3300 Hz pilot), measurement and call
// recognition. Feed it mono samples in [-1, 1] at the rate it was made for;
// events come out through the callback, on the caller's thread, as soon as
// each is decided. Allocates only while a tone is being followed.

#include "decoder/CallMatcher.h"
#include "decoder/Decimator.h"
#include "decoder/Event.h"
#include "decoder/FrameAnalyzer.h"
#include "decoder/ToneMeasure.h"
#include "decoder/ToneTracker.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace talu::decoder {

inline constexpr double kMinInputRate = 8000.0;
inline constexpr double kMaxInputRate = 192000.0;

class Decoder {
public:
    using Emit = std::function<void(const Event&)>;

    // sampleRate: kMinInputRate .. kMaxInputRate.
    Decoder(double sampleRate, Emit emit);

    void push(const float* samples, std::size_t count);
    // End of input: what is still sounding is closed and reported.
    void finish();

    // Seconds of input taken so far.
    double seconds() const { return double(m_inputSamples) / m_rate; }

private:
    void takeAnalysisSamples(const float* samples, std::size_t count);
    void onFrame();
    void onTone(const TrackSegment& segment);
    void onPilot(const TrackSegment& segment);
    void settlePilots(bool final);
    bool partOfDualTone(const HeardTone& pilot) const;
    bool insideOpenDualTone(const HeardTone& pilot) const;
    bool mayEndWith(const HeardTone& pilot) const;
    double frameTime(int64_t frame) const;  // s of the input at the frame's centre
    double now() const;

    double m_rate;
    Decimator m_decimator;
    FrameAnalyzer m_analyzer;
    ToneMeasure m_measure;
    Emit m_emit;
    CallMatcher m_matcher;
    ToneTracker m_tones;
    ToneTracker m_pilots;

    std::vector<float> m_decimated;
    std::vector<float> m_frame;
    std::size_t m_fill = 0;
    int64_t m_frameIndex = 0;
    int64_t m_inputSamples = 0;
    FrameObservation m_observation;

    int64_t m_soundingMeasured = -1;  // the first frame of the open tone measured so far
    std::vector<HeardTone> m_pendingPilots;
    std::vector<HeardTone> m_recentDual;  // call-band tones heard with 3300 Hz
    double m_dualPilotEnd = -1.0;         // where the last 3300 Hz found part of a dual tone ended
    double m_pilotHeard = -1.0;           // the line time 3300 Hz was last followed
};

}  // namespace talu::decoder
