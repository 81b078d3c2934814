// SPDX-License-Identifier: Apache-2.0
#pragma once

// Follows one steady tone from frame to frame and cuts the line into
// segments: a segment holds the frames in which a peak stayed at one
// frequency. A peak elsewhere for two frames in a row starts the next
// segment (a call switching tones), unless the tone followed is still as
// strong where it was (speech or another sound beside a tone that holds);
// more than a few frames without the tone end it (the call is over). Short
// dropouts inside a tone, as noise makes them, are bridged; stray noise
// peaks at its frequency after it ended are not part of it.

#include "decoder/FrameAnalyzer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace talu::decoder {

struct TrackPoint {
    int64_t frame = 0;
    FramePeak peak;
    float noiseEnergy = 0.0f;
    float noisePerBin = 0.0f;
    float hopEnergy = 0.0f;
    bool withPilot = false;     // the 3300 Hz peak was there in the same frame
    bool carried = false;       // taken at the lower margin, not as the frame's strongest tone
    float besideEnergy = 0.0f;  // the other zone's tone in the same frame (call band or pilot), above the noise
};

struct TrackSegment {
    std::vector<TrackPoint> points;  // in frame order; at most kMaxPoints kept
    int64_t firstFrame = 0;
    int64_t lastFrame = 0;
    int64_t frames = 0;  // frames that joined, kept or not
    double frequencySum = 0.0;
    double toneEnergy = 0.0, noiseEnergy = 0.0, hopEnergy = 0.0;
    int64_t pilotFrames = 0;

    double meanFrequency() const { return frames ? frequencySum / double(frames) : 0.0; }
};

class ToneTracker {
public:
    using Closed = std::function<void(const TrackSegment&)>;

    // Frames without the tone that end a segment: few while it is young (a
    // short burst ends promptly), more once it has lasted (noise may hide
    // a long tone for a moment), and more again when it is barely above
    // the noise, where only a long gap is a real end.
    static constexpr int kMaxMissFrames = 3;
    static constexpr int kMaxMissFramesLong = 4;
    static constexpr int kMaxMissFramesNoisy = 12;
    static constexpr int kLongFrames = 40;
    static constexpr int kMinFrames = 4;
    static constexpr std::size_t kMaxPoints = 8192;
    // A tone still holding at this share of its mean energy keeps a peak
    // elsewhere from taking over; the peak must lie outside its main lobe
    // (a Hann window's spans two bins either side), where a tone switching
    // to a close neighbour could not be mistaken for one that holds.
    static constexpr double kHoldShare = 0.5;
    static constexpr int kHoldApartBins = 3;
    // At most this many points after a longer gap at the very end are noise
    // that happened to peak at the tone's frequency.
    static constexpr std::size_t kMaxStrayPoints = 2;
    // A weaker peak carried on at the tone's frequency puts its end off only
    // when it holds this share of the tone's mean energy: far below a clear
    // tone it is the line's noise, and waiting on it would only hold the
    // event back.
    static constexpr double kSustainShare = 0.1;
    // A clear tone whose frequency holds less than this share of its mean
    // energy, with nothing as strong anywhere else, has stopped: noise well
    // below it cannot cancel it that far, so a few such frames end it without
    // waiting out the whole miss allowance (the event comes a frame sooner;
    // a dropout of a server buffer or two is still bridged).
    static constexpr double kQuietShare = 0.03;
    static constexpr int kMaxQuietFrames = 3;

    // matchHz: how far a frame's peak may lie from the segment's frequency.
    ToneTracker(double matchHz, Closed closed);

    // One frame; `point` (the frame's strongest tone) null when it has
    // none; `continuation` null, or a weaker peak at the open segment's
    // frequency that carries the segment on when `point` does not.
    void push(const TrackPoint* point, const TrackPoint* continuation, int64_t frame);
    // The open segment's frequency so far.
    double frequency() const { return m_current.meanFrequency(); }
    // Closes what is open (end of input).
    void finish();

    bool isOpen() const { return m_open; }
    int64_t openSince() const { return m_current.firstFrame; }
    // The open segment's last frame where it was the frame's strongest tone
    // (noise carried on at its frequency after that does not count).
    int64_t lastHeard() const { return m_lastHeard; }
    // The open segment as far as it goes.
    const TrackSegment& current() const { return m_current; }

private:
    bool matches(const TrackPoint* p) const;
    bool holds(const TrackPoint& continuation) const;
    bool sustains(const TrackPoint& continuation) const;
    double meanEnergy() const;
    void dropLast(TrackSegment& s) const;
    void trimEnd();
    void add(TrackSegment& s, const TrackPoint& p);
    void close();
    void promoteCandidate();

    double m_matchHz;
    Closed m_closed;
    bool m_open = false;
    int m_miss = 0;
    int m_quiet = 0;  // frames in a row with the open tone gone quiet
    int64_t m_lastHeard = 0;
    TrackSegment m_current;
    TrackSegment m_candidate;  // a new tone seen, not yet confirmed
};

}  // namespace talu::decoder
