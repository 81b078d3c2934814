// SPDX-License-Identifier: Apache-2.0
#pragma once

// Names what a run of measured tones was. Tones that follow one another
// without a pause form a run; the run is read left to right against the
// call catalogue. A call is reported as soon as its last tone has ended;
// a call whose tones stop short and are followed at once by another call
// is reported as cut (as soon as the newer one has begun, unless the two
// could still be one call), and so is a role tone heard with its 3300 Hz that
// stops short with nothing after it (the console closed, the key let go:
// its two tones name it, and a plain tone it is not); tones that fit no
// call are reported as plain tones once the run is over.
//
// Frequencies must fit the table values with one common scale (a line or
// sound card that runs fast or slow moves every tone of a call alike), so
// two tones 8 Hz apart still name different calls.

#include "decoder/CallCatalog.h"
#include "decoder/Event.h"
#include "decoder/ToneMeasure.h"

#include <functional>
#include <limits>
#include <vector>

namespace talu::decoder {

class CallMatcher {
public:
    using Emit = std::function<void(const Event&)>;

    // How far apart two tones may be and still belong to one run, s.
    static constexpr double kRunGap = 0.08;
    // The same for tones alike in level: a low-rate codec's hole where a
    // call switches tones takes a frame or two of each.
    static constexpr double kAlikeRunGap = 0.12;
    // The same for tones barely out of the noise: noise hides the first
    // frames of a tone, so that it seems to begin up to a few frames late.
    static constexpr double kWeakRunGap = 0.2;
    // Two pieces of one tone that noise split apart, s.
    static constexpr double kMendGap = 0.15;
    // Two pieces of a dual tone whose 3300 Hz held on between them: a
    // low-rate codec drops the call-band tone of a role tone for up to a
    // quarter of a second now and then, s.
    static constexpr double kDualHoleGap = 0.3;

    explicit CallMatcher(Emit emit);

    // A measured tone; tones arrive in time order.
    void add(const HeardTone& tone);
    // No tone is sounding or starting; the line time is `now` (s);
    // `pilot`: 3300 Hz is sounding.
    void idle(double now, bool pilot);
    // A tone is sounding, not yet measured: since `start` (s), at about
    // `frequency` (Hz, to a few Hz); the line time is `now`.
    void sounding(double frequency, double start, double now);
    // The same tone measured as far as it has sounded, once it has lasted
    // kNewerLeadSeconds: a newer sequence that cuts the run's last call
    // when it is steady and clear.
    static constexpr double kNewerLeadSeconds = 0.05;
    void soundingSoFar(const HeardTone& soFar);
    // How long the sounding tone must have lasted (s) before measuring it
    // again may tell more: once it outlasts a step it could be, what it
    // cuts or ends need not wait for it to end; infinite when nothing does.
    double remeasureAfter() const { return m_sounding.recheck; }
    // End of input: report everything still held.
    void finish();

private:
    struct Match;

    void parse(bool final);
    bool fullMatch(size_t i, Match& best) const;
    // A call stopped short at i, cut off by a newer sequence that is itself
    // a call (whole or cut in turn); `wait` turns true when that newer one
    // is still arriving.
    bool cutMatch(size_t i, Match& best, std::vector<const CallTemplate*>& alike, bool final, bool& wait);
    bool confirmsNewer(size_t j, bool final, bool& wait);
    bool acceptedFull(size_t i, Match& full, bool final, bool& wait);
    bool couldGrow(size_t i) const;
    // Tone i is a call's first tone run on into a newer call that begins on
    // the same tone (the line holds them as one): splits it in two when what
    // follows makes that newer call whole, or could (`mayLater`).
    bool splitFirstTone(size_t i, bool final, bool& mayLater);
    // The tone sounding now began right after the run, like a call, a while ago.
    bool newerBegun() const;
    // Tones i.. and the one sounding now could be the start of one call;
    // `exactly`: each of them as long as its step, none drawn out.
    bool growsIntoSounding(size_t i, bool exactly = false);
    // The sounding tone, as far as measured, could be step s; `runsOn`: it
    // may also run on past it (a last step).
    bool soundingFits(const CallStep& s, bool runsOn);
    // The role tone that tone i, the run's last, began and did not finish.
    const CallTemplate* endedRoleTone(size_t i, bool final) const;
    void report(const CallTemplate& t, size_t i, size_t count, bool complete, const CallIdentity& id, EventKind kind);
    void flushPlain();

    Emit m_emit;
    std::vector<HeardTone> m_run;
    std::vector<HeardTone> m_plain;
    HeardTone m_lastReported;    // the last tone of the call named last
    double m_pilotLostAt = 0.0;  // the line time 3300 Hz was last missed with no tone sounding

    struct Sounding {
        bool valid = false;
        double frequency = 0.0, start = 0.0, now = 0.0;
        bool measured = false;
        HeardTone soFar;
        double recheck = std::numeric_limits<double>::infinity();
    };
    Sounding m_sounding;
};

// The event for tones heard together (level, SNR and tone list filled in).
Event eventFor(EventKind kind, const std::vector<HeardTone>& tones);

}  // namespace talu::decoder
