// SPDX-License-Identifier: Apache-2.0
#include "decoder/ToneTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace talu::decoder {

namespace {

void clear(TrackSegment& s)
{
    s.points.clear();  // keeps its capacity: no allocation in the steady state
    s.frames = 0;
    s.frequencySum = s.toneEnergy = s.noiseEnergy = s.hopEnergy = 0.0;
    s.pilotFrames = 0;
}

}  // namespace

ToneTracker::ToneTracker(double matchHz, Closed closed) : m_matchHz(matchHz), m_closed(std::move(closed)) {}

void ToneTracker::add(TrackSegment& s, const TrackPoint& p)
{
    if (s.frames == 0) s.firstFrame = p.frame;
    s.lastFrame = p.frame;
    ++s.frames;
    s.frequencySum += p.peak.frequency;
    s.toneEnergy += p.peak.energy;
    s.noiseEnergy += p.noiseEnergy;
    s.hopEnergy += p.hopEnergy;
    if (p.withPilot) ++s.pilotFrames;
    if (s.points.size() < kMaxPoints) s.points.push_back(p);
}

void ToneTracker::dropLast(TrackSegment& s) const
{
    const TrackPoint& p = s.points.back();
    --s.frames;
    s.frequencySum -= p.peak.frequency;
    s.toneEnergy -= p.peak.energy;
    s.noiseEnergy -= p.noiseEnergy;
    s.hopEnergy -= p.hopEnergy;
    if (p.withPilot) --s.pilotFrames;
    s.points.pop_back();
    s.lastFrame = s.points.back().frame;
}

// What was only carried on at the end is noise that happened to lie at the
// tone's frequency after it stopped; so are a point or two standing alone
// after a gap longer than a tone that lasts is allowed inside it.
void ToneTracker::trimEnd()
{
    TrackSegment& s = m_current;
    while (s.points.size() > 1 && s.points.size() == size_t(s.frames)) {
        if (s.points.back().carried) {
            dropLast(s);
            continue;
        }
        // The last cluster of points, and how many of them were the frame's
        // strongest tone.
        size_t cluster = 1, strongest = 1;
        for (size_t i = s.points.size() - 1;
             i > 0 && s.points[i].frame - s.points[i - 1].frame <= kMaxMissFramesLong + 1; --i) {
            ++cluster;
            if (!s.points[i - 1].carried) ++strongest;
        }
        if (strongest > kMaxStrayPoints || cluster == s.points.size()) break;
        for (size_t i = 0; i < cluster; ++i) dropLast(s);
    }
}

void ToneTracker::close()
{
    trimEnd();
    if (m_open && m_current.lastFrame - m_current.firstFrame + 1 >= kMinFrames) m_closed(m_current);
    m_open = false;
    m_miss = 0;
    m_quiet = 0;
    clear(m_current);
}

void ToneTracker::promoteCandidate()
{
    std::swap(m_current, m_candidate);
    clear(m_candidate);
    m_lastHeard = m_current.lastFrame;
    m_open = true;
    m_miss = 0;
    m_quiet = 0;
}

bool ToneTracker::matches(const TrackPoint* p) const
{
    return p && std::abs(p->peak.frequency - m_current.meanFrequency()) <= m_matchHz;
}

double ToneTracker::meanEnergy() const
{
    return m_current.toneEnergy / double(std::max<int64_t>(1, m_current.frames));
}

bool ToneTracker::sustains(const TrackPoint& continuation) const
{
    return continuation.peak.energy >= kSustainShare * meanEnergy();
}

bool ToneTracker::holds(const TrackPoint& continuation) const
{
    return continuation.peak.energy >= kHoldShare * meanEnergy()
           && std::abs(m_candidate.points.back().peak.bin - continuation.peak.bin) >= kHoldApartBins;
}

void ToneTracker::push(const TrackPoint* point, const TrackPoint* continuation, int64_t frame)
{
    const bool own = m_open && matches(point);
    if (own && sustains(*point)) {
        add(m_current, *point);
        m_lastHeard = point->frame;
        m_miss = m_quiet = 0;
        clear(m_candidate);
        return;
    }
    // A faint peak at the tone's frequency, far below it, is carried like
    // a weaker one: it neither starts a tone of its own nor ends this one.
    const TrackPoint* carry = own ? point : continuation;
    const bool carried = m_open && matches(carry);
    if (carried) {
        TrackPoint p = *carry;
        p.carried = true;
        add(m_current, p);
    }
    if (point && !own) {
        const bool continues = m_candidate.frames > 0 && point->frame - m_candidate.lastFrame <= 2
                               && std::abs(point->peak.frequency - m_candidate.meanFrequency()) <= m_matchHz;
        if (!continues) clear(m_candidate);
        add(m_candidate, *point);
    } else if (m_candidate.frames > 0 && frame - m_candidate.lastFrame > 2) {
        clear(m_candidate);
    }
    if (m_open) m_miss = carried && sustains(*carry) ? 0 : m_miss + 1;
    // Quiet: next to nothing left where the tone was, nor anywhere else in
    // the band (speech over a tone may hide its peak, but is loud itself).
    const auto faint = [&](const TrackPoint* p) { return !p || p->peak.energy < kQuietShare * meanEnergy(); };
    const bool quiet = faint(point) && (!carried || faint(carry));
    if (m_open) m_quiet = m_miss > 0 && quiet ? m_quiet + 1 : 0;
    if (m_candidate.frames >= 2 && carried && holds(*carry)) {
        // Only its newest frame is kept: should the tone stop, the other
        // peak must show itself once more, alone, to take over.
        const TrackPoint last = m_candidate.points.back();
        clear(m_candidate);
        add(m_candidate, last);
    }
    if (m_candidate.frames >= 2) {
        close();
        promoteCandidate();
        return;
    }
    const bool noisy = m_current.toneEnergy < m_current.noiseEnergy;
    const int limit = m_current.frames < kLongFrames ? kMaxMissFrames
                      : noisy                        ? kMaxMissFramesNoisy
                                                     : kMaxMissFramesLong;
    if (m_open && (m_miss > limit || (!noisy && m_quiet > kMaxQuietFrames))) close();
}

void ToneTracker::finish()
{
    close();
    clear(m_candidate);
}

}  // namespace talu::decoder
