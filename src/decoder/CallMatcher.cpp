// SPDX-License-Identifier: Apache-2.0
#include "decoder/CallMatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talu::decoder {

namespace {

// A common scale within +-2 % (offsets of a line or sound card), and each
// tone within 0.2 % of where that scale puts it: the tables' closest pairs
// of different meaning lie 0.6 % apart, a measured tone within 0.05 %.
const double kMaxScale = std::log(1.02);
constexpr double kMaxResidual = 0.002;
// Within that gate a residual weighs against the measure's own spread: the
// ratio of a pair's tones tells buttons apart whose tones lie nearer
// another button's one by one (1581/1683 heard 1.5 % low is closer to
// 1547/1649, whose ratio is 0.13 % off). The common scale only breaks ties
// and names single tones.
constexpr double kResidualUnit = 0.0003;
// Two calls whose costs lie closer than this are not told apart.
constexpr double kMinSeparation = 2.0;
// A weak tone much shorter than a call's shortest step (0.1 s), inside
// another weak tone.
constexpr double kMaxBurstSeconds = 0.07;
// Pieces of one tone that touch: a frame or two apart.
constexpr double kTouchGap = 0.035;
// Pieces of one clear tone: a hole a low-rate codec leaves in it lasts a
// few frames (20 to 60 ms), no longer than the pause that still joins two
// tones into one run. No call pauses inside, and the console never starts
// a sequence on the tone it just stopped that soon after.
constexpr double kHoleGap = CallMatcher::kRunGap;
// Its pieces either side are alike in level (a codec's swing, a few dB),
// where a room's echo of a tone that ended fades by far more.
constexpr double kAlikeShare = 0.25;
// A codec's bend of a tone in such a hole, off by a percent or two: the
// closest tones a call switches between lie 2.06 % apart (1649, 1683 Hz).
const double kMaxBend = std::log(1.02);
// Pieces of one weak tone: a short piece's own measure is rougher.
constexpr double kMendResidual = 0.004;
// Voiced speech holds a harmonic steady for up to about 0.4 s: plain tones
// are reported only when one of them lasts longer and stays one steady
// sine; shorter tones beside it are kept as part of what was heard.
constexpr double kMinPlainSeconds = 0.1;
constexpr double kMinPlainLongest = 0.45;
constexpr double kMinSteadyCoherence = 0.8;
constexpr double kMinPlainCoherence = 0.9;
// Voice carries its harmonics beside the one followed, so it never stands
// far out of the rest of the spectrum; a tone that does not may still
// count when it lasts longer than any vowel (a second: a test tone well
// under white noise stands out of nothing, yet holds its phase throughout).
constexpr double kMinPlainSnr = 2.0;  // tone to rest, as a ratio (3 dB)
constexpr double kLongPlainSeconds = 1.0;
// A cut call must have sounded a while, steadily, and the sequence that cut
// it must itself begin like a call.
constexpr double kMinCutSeconds = 0.2;
// A newer tone that has sounded a while right after the run, steady and
// clear, where no call of the run could go on with it, is a newer
// sequence: the call it cut is reported then, not once the newer one is
// over (that may be 20 s). Its frequency is known only roughly before it
// is measured.
constexpr double kSoundingShare = 0.02;
constexpr double kSoundingHz = 15.0;

enum class Fit { None, Short, Full, Long };

bool weak(const HeardTone& t)
{
    return t.toneEnergy < kMinPlainSnr * t.noiseEnergy;
}

bool alikeInLevel(const HeardTone& a, const HeardTone& b)
{
    const double pa = a.toneEnergy / std::max(1.0, a.samples), pb = b.toneEnergy / std::max(1.0, b.samples);
    return pa >= kAlikeShare * pb && pb >= kAlikeShare * pa;
}

// How far a tone's length may be off: its edges within a frame or two, the
// card's clock within a few percent, and a weak tone's edges drowned in
// noise for a frame or two more.
double tolerance(double seconds, bool weakTone)
{
    return 0.045 + 0.04 * seconds + (weakTone ? 0.06 : 0.0);
}

Fit lengthFit(const HeardTone& t, const CallStep& s)
{
    const double d = t.lengthSeconds(), want = s.seconds(), tol = tolerance(want, weak(t));
    if (d > want + tol) return Fit::Long;
    if (d >= want - tol) return Fit::Full;
    return Fit::Short;
}

// Short of a step, but by no more than a damaged line takes off a whole
// tone: a codec's onset or a room's tail taken for the next tone cost up to
// about the tolerance again.
bool nearlyWhole(const HeardTone& t, const CallStep& s)
{
    const double want = s.seconds();
    return lengthFit(t, s) == Fit::Short && t.lengthSeconds() >= want - 2.0 * tolerance(want, weak(t));
}

bool frequencyFits(const HeardTone& t, const CallStep& s)
{
    return std::abs(std::log(t.frequency / s.frequencyHz)) <= kMaxScale;
}

// The cost of the tones fitting the steps with one scale; infinite if not.
double scaleCost(const HeardTone* tones, const std::vector<CallStep>& steps, size_t count)
{
    double mean = 0;
    for (size_t j = 0; j < count; ++j) mean += std::log(tones[j].frequency / steps[j].frequencyHz);
    mean /= double(count);
    if (std::abs(mean) > kMaxScale) return std::numeric_limits<double>::infinity();
    double cost = (mean / kMaxScale) * (mean / kMaxScale);
    for (size_t j = 0; j < count; ++j) {
        const double r = std::log(tones[j].frequency / steps[j].frequencyHz) - mean;
        if (std::abs(r) > kMaxResidual) return std::numeric_limits<double>::infinity();
        cost += (r / kResidualUnit) * (r / kResidualUnit);
    }
    return cost;
}

// Tones i.. that could be the first `count` steps heard so far: every one
// whole but the last, which may have stopped short.
bool prefixFits(const HeardTone* tones, size_t count, const CallTemplate& t)
{
    if (count > t.steps.size()) return false;
    for (size_t j = 0; j < count; ++j) {
        if (!frequencyFits(tones[j], t.steps[j])) return false;
        const Fit f = lengthFit(tones[j], t.steps[j]);
        if (f == Fit::Long || (f == Fit::Short && j + 1 < count)) return false;
    }
    return scaleCost(tones, t.steps, count) < std::numeric_limits<double>::infinity();
}

// A tone still sounding, measured roughly, could be step s.
bool nearStep(double frequency, const CallStep& s)
{
    return std::abs(frequency - s.frequencyHz) <= kSoundingShare * s.frequencyHz + kSoundingHz;
}

HeardTone part(const HeardTone& t, double from, double to)
{
    HeardTone p = t;
    const double share = (to - from) / std::max(1e-9, t.lengthSeconds());
    p.start = from;
    p.end = to;
    p.toneEnergy *= share;
    p.noiseEnergy *= share;
    p.besideEnergy *= share;
    p.sumSquares *= share;
    p.samples *= share;
    return p;
}

double round1(double x)
{
    return std::round(x * 10.0) / 10.0;
}

}  // namespace

struct CallMatcher::Match {
    const CallTemplate* call = nullptr;
    size_t count = 0;
    double cost = std::numeric_limits<double>::infinity();
    bool split = false;  // its last tone ran on into what follows

    // A call heard whole beats one that needs its last tone cut, then the
    // call with more tones, then the closer frequencies.
    bool betterThan(const Match& o) const
    {
        if (!o.call) return true;
        if (split != o.split) return !split;
        if (count != o.count) return count > o.count;
        return cost < o.cost;
    }
};

Event eventFor(EventKind kind, const std::vector<HeardTone>& tones)
{
    Event e;
    e.kind = kind;
    double tone = 0, noise = 0, squares = 0, samples = 0;
    size_t withPilot = 0;
    for (const HeardTone& t : tones) {
        e.tones.push_back({round1(t.frequency), round1(t.lengthSeconds() * 1000.0)});
        tone += t.toneEnergy;
        noise += t.noiseEnergy;
        squares += t.sumSquares;
        samples += t.samples;
        if (t.pilotMix) ++withPilot;
    }
    e.startSeconds = tones.front().start;
    e.lengthMs = round1((tones.back().end - tones.front().start) * 1000.0);
    e.levelDbfs = round1(10.0 * std::log10(std::max(1e-12, squares / std::max(1.0, samples))));
    e.snrDb = round1(10.0 * std::log10(std::max(1e-12, tone) / std::max(1e-12 * tone, noise)));
    e.pilotMix = 2 * withPilot > tones.size();
    return e;
}

CallMatcher::CallMatcher(Emit emit) : m_emit(std::move(emit)) {}

void CallMatcher::sounding(double frequency, double start, double now)
{
    if (!m_sounding.valid || start != m_sounding.start) {
        m_sounding.measured = false;
        m_sounding.recheck = std::numeric_limits<double>::infinity();
    }
    m_sounding.valid = true;
    m_sounding.frequency = frequency;
    m_sounding.start = start;
    m_sounding.now = now;
}

void CallMatcher::soundingSoFar(const HeardTone& soFar)
{
    m_sounding.measured = true;
    m_sounding.soFar = soFar;
    m_sounding.recheck = std::numeric_limits<double>::infinity();
    if (!m_run.empty() && newerBegun()) parse(false);
}

bool CallMatcher::soundingFits(const CallStep& s, bool runsOn)
{
    const HeardTone& t = m_sounding.soFar;
    if (!nearStep(t.frequency, s)) return false;
    if (runsOn) return true;
    const double limit = s.seconds() + tolerance(s.seconds(), weak(t));
    if (t.lengthSeconds() > limit) return false;
    m_sounding.recheck = std::min(m_sounding.recheck, limit);
    return true;
}

bool CallMatcher::newerBegun() const
{
    const Sounding& s = m_sounding;
    if (!s.valid || !s.measured || m_run.empty()) return false;
    const HeardTone& newer = s.soFar;
    if (weak(newer) || newer.coherence < kMinSteadyCoherence) return false;
    // A weak tone may go on after a burst of noise elsewhere, and any tone
    // near its own frequency after a dropout (a codec may bend its tail by a
    // percent or two): what follows them tells.
    const HeardTone& last = m_run.back();
    if (weak(last) || newer.start - last.end > kRunGap
        || std::abs(newer.frequency - last.frequency) <= kSoundingShare * last.frequency + kSoundingHz)
        return false;
    for (const CallTemplate& t : callCatalog())
        if (frequencyFits(newer, t.steps.front())) return true;
    return false;
}

bool CallMatcher::growsIntoSounding(size_t i, bool exactly)
{
    // A tone that an echo or a room drew out may still be whole: only one
    // that stopped short cannot go on into the sounding one. The sounding
    // one may run on past a last step only after tones heard exactly (into
    // a newer call on the same tone); otherwise, once it has outlasted the
    // step, it is not that step.
    const size_t avail = m_run.size() - i;
    // Nor when the last may be a longer step that the line shortened a
    // little: what follows tells.
    const HeardTone& last = m_run.back();
    const bool shortened = std::any_of(callCatalog().begin(), callCatalog().end(), [&](const CallTemplate& t) {
        return avail <= t.steps.size() && frequencyFits(last, t.steps[avail - 1])
               && nearlyWhole(last, t.steps[avail - 1]);
    });
    for (const CallTemplate& t : callCatalog()) {
        if (avail + 1 > t.steps.size()) continue;
        bool whole = true, exact = true;
        for (size_t j = 0; j < avail && whole; ++j) {
            const Fit f = lengthFit(m_run[i + j], t.steps[j]);
            whole = frequencyFits(m_run[i + j], t.steps[j]) && (exactly ? f == Fit::Full : f != Fit::Short);
            exact = exact && f == Fit::Full;
        }
        if (whole && scaleCost(m_run.data() + i, t.steps, avail) < std::numeric_limits<double>::infinity()
            && soundingFits(t.steps[avail], (exact && avail + 1 == t.steps.size()) || shortened))
            return true;
    }
    return false;
}

void CallMatcher::add(const HeardTone& tone)
{
    m_sounding.valid = false;  // that was this tone
    // Tones barely out of the noise come apart across a longer gap; a clear
    // one breaks where a louder sound beside it (speech) pulled its peak
    // away for a frame or two, or a codec dropped it for a few. So does a
    // dual tone whose balance a codec swings (its call-band tone gone for
    // a while as its 3300 Hz holds).
    const auto mends = [&](const HeardTone& before) {
        const double gap = tone.start - before.end;
        const bool dual = tone.pilotMix && before.pilotMix;
        const bool apart = weak(tone) || weak(before) || dual;
        const bool held = dual && m_pilotLostAt < before.end && gap <= kDualHoleGap;
        const bool hole = gap <= kHoleGap && (gap <= kTouchGap || alikeInLevel(tone, before));
        return (hole || (gap <= kMendGap && apart) || held)
               && std::abs(std::log(tone.frequency / before.frequency)) <= kMendResidual;
    };
    // A burst much shorter than any step of a call, inside a hole of the
    // tone before it: noise at any frequency in a weak tone, the codec's
    // bend of the tone itself in a clear one.
    const auto burstAfter = [](const HeardTone& burst, const HeardTone& before) {
        return burst.lengthSeconds() < kMaxBurstSeconds
               && (weak(burst) || std::abs(std::log(burst.frequency / before.frequency)) <= kMaxBend);
    };
    if (m_run.empty() && !m_plain.empty() && mends(m_plain.back())) {
        m_run.push_back(m_plain.back());  // its run was given up too soon
        m_plain.pop_back();
    }
    // The pieces either side of such a burst mend across it.
    if (m_run.size() >= 2 && burstAfter(m_run.back(), m_run[m_run.size() - 2]) && mends(m_run[m_run.size() - 2]))
        m_run.pop_back();
    if (!m_run.empty() && mends(m_run.back())) {
        HeardTone& last = m_run.back();
        const double w0 = last.lengthSeconds(), w1 = tone.lengthSeconds();
        last.frequency = (last.frequency * w0 + tone.frequency * w1) / (w0 + w1);
        last.coherence = std::min(last.coherence, tone.coherence);
        last.end = tone.end;
        last.toneEnergy += tone.toneEnergy;
        last.noiseEnergy += tone.noiseEnergy;
        last.besideEnergy += tone.besideEnergy;
        last.sumSquares += tone.sumSquares;
        last.samples += tone.samples;
        parse(false);
        return;
    }
    // The edges of tones barely out of the noise are placed a few frames
    // off: a weak tone may follow the last one after a longer gap.
    const double gap = weak(tone) || (!m_run.empty() && weak(m_run.back())) ? kWeakRunGap
                       : !m_run.empty() && alikeInLevel(tone, m_run.back()) ? kAlikeRunGap
                                                                            : kRunGap;
    if (!m_run.empty() && tone.start - m_run.back().end > gap) {
        parse(true);
        m_run.clear();
        flushPlain();
    }
    m_run.push_back(tone);
    // A burst may lie inside a tone that goes on: what follows tells.
    if ((weak(tone) && tone.lengthSeconds() < kMaxBurstSeconds)
        || (m_run.size() >= 2 && burstAfter(tone, m_run[m_run.size() - 2])))
        return;
    parse(false);
}

void CallMatcher::idle(double now, bool pilot)
{
    m_sounding.valid = false;
    if (!pilot) m_pilotLostAt = now;
    // Complete calls went out when their last tone ended; what is held
    // here waits for a next tone, a weak tone for a piece of it to come
    // back, and a dual tone for its call-band tone while its 3300 Hz holds.
    const auto wait = [&](const HeardTone& t) {
        const double gap = t.pilotMix && m_pilotLostAt < t.end ? kDualHoleGap : weak(t) ? kWeakRunGap : kAlikeRunGap;
        return gap + 0.03;
    };
    if (m_run.empty() || now - m_run.back().end <= wait(m_run.back())) {
        if (m_run.empty() && !m_plain.empty() && now - m_plain.back().end > wait(m_plain.back())) flushPlain();
        return;
    }
    parse(true);
    m_run.clear();
    flushPlain();
}

void CallMatcher::finish()
{
    parse(true);
    m_run.clear();
    flushPlain();
}

bool CallMatcher::fullMatch(size_t i, Match& best) const
{
    const HeardTone* tones = m_run.data() + i;
    const size_t avail = m_run.size() - i;
    Match second;
    for (const CallTemplate& t : callCatalog()) {
        const size_t n = t.steps.size();
        if (n > avail) continue;
        bool ok = true;
        for (size_t j = 0; j < n && ok; ++j) {
            const Fit f = lengthFit(tones[j], t.steps[j]);
            ok = frequencyFits(tones[j], t.steps[j]) && (f == Fit::Full || (f == Fit::Long && j + 1 == n));
        }
        if (!ok) continue;
        const double cost = scaleCost(tones, t.steps, n);
        if (cost == std::numeric_limits<double>::infinity()) continue;
        const Match m{&t, n, cost, lengthFit(tones[n - 1], t.steps[n - 1]) == Fit::Long};
        if (m.betterThan(best)) {
            second = best;
            best = m;
        } else if (m.betterThan(second)) {
            second = m;
        }
    }
    // A call of several tones that another fits almost as well is named
    // neither: a wrong name is worse than none.
    if (best.call && second.call && best.count > 1 && second.count == best.count && second.split == best.split
        && second.cost - best.cost < kMinSeparation)
        best = Match{};
    return best.call != nullptr;
}

bool CallMatcher::acceptedFull(size_t i, Match& full, bool final, bool& wait)
{
    if (!fullMatch(i, full)) return false;
    if (!full.split) return true;
    // A last tone that ran on counts only when what it ran on into is a
    // call of its own (the next call began on the same tone).
    const size_t last = i + full.count - 1;
    const HeardTone whole = m_run[last];
    const double split = whole.start + full.call->steps.back().seconds();
    m_run[last] = part(whole, split, whole.end);
    const bool confirmed = confirmsNewer(last, final, wait);
    m_run[last] = whole;
    return confirmed;
}

bool CallMatcher::confirmsNewer(size_t j, bool final, bool& wait)
{
    if (j == m_run.size()) return !final && newerBegun();
    Match full;
    if (acceptedFull(j, full, final, wait)) return true;
    // Tones j.. each its step's length and the tone sounding now begin a
    // call: as much as a newer sequence that cuts a call must show.
    if (!final && newerBegun() && growsIntoSounding(j, true)) return true;
    if (!final && couldGrow(j)) {
        wait = true;
        return false;
    }
    Match cut;
    std::vector<const CallTemplate*> alike;
    return m_run.size() - j >= 2 && cutMatch(j, cut, alike, final, wait);
}

bool CallMatcher::cutMatch(size_t i, Match& best, std::vector<const CallTemplate*>& alike, bool final, bool& wait)
{
    const HeardTone* tones = m_run.data() + i;
    const size_t avail = m_run.size() - i;
    // Only a longer cut than the best one found is worth waiting for.
    size_t waitFor = 0;
    for (const CallTemplate& t : callCatalog()) {
        // The longest prefix heard, with a newer sequence right after it
        // (perhaps the one sounding now, not yet measured).
        const size_t newer = !final && newerBegun() ? 0 : 1;
        for (size_t k = std::min(avail - newer, t.steps.size()); k >= 1; --k) {
            if (!prefixFits(tones, k, t)) continue;
            if (tones[k - 1].end - tones[0].start < kMinCutSeconds) break;
            bool arriving = false;
            if (!confirmsNewer(i + k, final, arriving)) {
                if (arriving) waitFor = std::max(waitFor, k);
                break;
            }
            bool steady = true;
            for (size_t j = 0; j < k; ++j) steady = steady && tones[j].coherence >= kMinSteadyCoherence;
            if (!steady) break;
            const double cost = scaleCost(tones, t.steps, k);
            if (k > best.count || (k == best.count && cost < best.cost - 1e-9)) {
                best = {&t, k, cost};
                alike.assign(1, &t);
            } else if (k == best.count && std::abs(cost - best.cost) <= 1e-9) {
                alike.push_back(&t);
            }
            break;
        }
    }
    if (waitFor > best.count) wait = true;
    return best.call != nullptr;
}

bool CallMatcher::splitFirstTone(size_t i, bool final, bool& mayLater)
{
    const HeardTone whole = m_run[i];
    // Only a tone too long for any call that begins with it.
    for (const CallTemplate& t : callCatalog())
        if (frequencyFits(whole, t.steps[0]) && lengthFit(whole, t.steps[0]) == Fit::Full) return false;
    for (const CallTemplate& t : callCatalog()) {
        if (t.steps.size() < 2 || !frequencyFits(whole, t.steps[0])) continue;
        const double split = whole.end - t.steps[0].seconds();
        if (split - whole.start < kMinCutSeconds) continue;
        if (i + 1 == m_run.size()) {
            // Its second tone is sounding: what it becomes tells.
            // Once it has outlasted that tone, it is not that call's.
            mayLater = mayLater
                       || (!final && m_sounding.valid
                           && (m_sounding.measured ? soundingFits(t.steps[1], false)
                                                   : nearStep(m_sounding.frequency, t.steps[1])));
            continue;
        }
        m_run[i] = part(whole, split, whole.end);
        Match full;
        bool wait = false;
        const bool newer = acceptedFull(i, full, final, wait) && full.call == &t;
        m_run[i] = whole;
        if (!newer) {
            mayLater = mayLater || (!final && wait);
            continue;
        }
        // Two sequences' pieces of one tone join with a jump of phase, which
        // lowers how steady the whole seemed: each piece was one steady sine.
        HeardTone head = part(whole, whole.start, split), tail = part(whole, split, whole.end);
        head.coherence = tail.coherence = std::max(whole.coherence, kMinSteadyCoherence);
        m_run[i] = tail;
        m_run.insert(m_run.begin() + std::ptrdiff_t(i), head);
        return true;
    }
    return false;
}

const CallTemplate* CallMatcher::endedRoleTone(size_t i, bool final) const
{
    // Only the last tone of a run is known to have ended with nothing after it.
    if (!final || i + 1 != m_run.size()) return nullptr;
    const HeardTone& t = m_run[i];
    if (!t.pilotMix || t.lengthSeconds() < kMinCutSeconds || t.coherence < kMinSteadyCoherence) return nullptr;
    // The last piece of a tone that noise broke, after the call it ends was
    // named whole.
    const HeardTone& before = m_lastReported;
    if (t.start - before.end <= kWeakRunGap && std::abs(std::log(t.frequency / before.frequency)) <= kMendResidual)
        return nullptr;
    for (const CallTemplate& c : callCatalog())
        if (c.kind == EventKind::RoleTone && prefixFits(&t, 1, c)) return &c;
    return nullptr;
}

bool CallMatcher::couldGrow(size_t i) const
{
    // Also a prefix as long as the call whose last tone stopped short: the
    // next tone tells whether it was cut off.
    const size_t avail = m_run.size() - i;
    for (const CallTemplate& t : callCatalog())
        if (avail <= t.steps.size() && prefixFits(m_run.data() + i, avail, t)) return true;
    return false;
}

void CallMatcher::report(const CallTemplate& t, size_t i, size_t count, bool complete, const CallIdentity& id,
                         EventKind kind)
{
    std::vector<HeardTone> heard(m_run.begin() + std::ptrdiff_t(i), m_run.begin() + std::ptrdiff_t(i + count));
    if (complete) {
        // The last tone ran on: the rest of it belongs to what follows.
        HeardTone& last = heard.back();
        if (lengthFit(last, t.steps[count - 1]) == Fit::Long) {
            const double split = last.start + t.steps[count - 1].seconds();
            m_run[i + count - 1] = part(last, split, last.end);
            last = part(last, last.start, split);
        }
    }
    Event e = eventFor(kind, heard);
    e.identity = id;
    e.complete = complete;
    if (kind != EventKind::RoleTone && kind != EventKind::ClearingTone) e.pilotMix = false;
    m_lastReported = heard.back();
    m_emit(e);
}

void CallMatcher::flushPlain()
{
    std::vector<HeardTone> kept;
    bool steady = false;
    for (const HeardTone& t : m_plain) {
        if (t.lengthSeconds() >= kMinPlainSeconds) kept.push_back(t);
        const bool clear = t.toneEnergy >= kMinPlainSnr * t.noiseEnergy || t.lengthSeconds() >= kLongPlainSeconds;
        steady = steady || (t.lengthSeconds() >= kMinPlainLongest && t.coherence >= kMinPlainCoherence && clear);
    }
    m_plain.clear();
    if (!steady) return;
    Event e = eventFor(EventKind::Tone, kept);
    e.pilotMix = false;
    m_emit(e);
}

void CallMatcher::parse(bool final)
{
    size_t i = 0;
    while (i < m_run.size()) {
        Match full;
        bool wait = false;
        if (acceptedFull(i, full, final, wait)) {
            // A call whose last tone runs on may yet turn out to be the
            // start of a longer one (circular 2/7 within 2/11).
            if (full.split && !final && couldGrow(i)) break;
            flushPlain();
            report(*full.call, i, full.count, true, full.call->identity, full.call->kind);
            i += full.split ? full.count - 1 : full.count;
            continue;
        }
        const bool newer = !final && newerBegun() && !growsIntoSounding(i);
        if (!final && couldGrow(i) && !newer) break;
        if (wait) break;
        bool splitLater = false;
        if (splitFirstTone(i, final, splitLater)) continue;
        if (splitLater) break;
        Match cut;
        std::vector<const CallTemplate*> alike;
        // A longer cut whose newer call is still arriving beats a shorter one now.
        if ((m_run.size() - i >= 2 || newer) && cutMatch(i, cut, alike, final, wait) && !wait) {
            flushPlain();
            // Calls that start alike cannot be told apart from their start:
            // name the kind when they share it, and only what they share.
            const CallTemplate* t = cut.call;
            bool sameKind = true, sameCall = alike.size() == 1;
            for (const CallTemplate* a : alike) sameKind = sameKind && a->kind == t->kind;
            CallIdentity id;
            EventKind kind = EventKind::Tone;
            if (sameCall) {
                id = t->identity;
                kind = t->kind;
            } else if (sameKind) {
                kind = t->kind;
                for (const CallTemplate* a : alike)
                    for (const std::string& m : a->identity.modes)
                        if (std::find(id.modes.begin(), id.modes.end(), m) == id.modes.end()) id.modes.push_back(m);
            }
            report(*t, i, cut.count, false, id, kind);
            i += cut.count;
            continue;
        }
        // What follows may yet show itself a call that cut this one off.
        if (wait || (!final && i + 1 == m_run.size())) break;
        if (const CallTemplate* role = endedRoleTone(i, final)) {
            flushPlain();
            report(*role, i, 1, false, role->identity, role->kind);
            ++i;
            continue;
        }
        m_plain.push_back(m_run[i]);
        ++i;
    }
    m_run.erase(m_run.begin(), m_run.begin() + std::ptrdiff_t(i));
}

}  // namespace talu::decoder
