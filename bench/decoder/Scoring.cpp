// SPDX-License-Identifier: Apache-2.0
#include "decoder/Scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talu::bench {

namespace {

using nlohmann::json;

// Both ends are in seconds of the file the decoder read, so that events and calls can be compared
// directly.
struct Span {
    double start, end;
};

// An event without a length becomes a point, which can't overlap a call by more than zero, so
// score() counts it as false.
Span eventSpan(const json& e)
{
    const double start = e.value("offset_s", 0.0);
    return {start, start + e.value("length_ms", 0.0) / 1000.0};
}

// A file that plays faster reaches each call sooner: with a timeScale of 1.01, a call 101 s into
// the line starts at 100 s.
Span callSpan(const TruthCall& c, double timeScale)
{
    return {double(c.start) / kLineRate / timeScale, double(c.end) / kLineRate / timeScale};
}

// Negative for spans that lie apart and zero for spans that just touch, so callers test for more
// than zero.
double overlap(Span a, Span b)
{
    return std::min(a.end, b.end) - std::max(a.start, b.start);
}

// Writes the event's identity the way the corpus does, so that plain string comparison works. A
// pair call yields one candidate per mode, with button 5 written as "05". An unlisted kind yields
// one empty string, which matches a call with an empty identity.
std::vector<std::string> identities(const json& e)
{
    const std::string kind = e.value("kind", "");
    if (kind == "pair-call") {
        std::vector<std::string> out;
        char b[8];
        std::snprintf(b, sizeof b, "%02d", e.value("button", 0));
        if (e.contains("modes") && e["modes"].is_array())
            for (const json& m : e["modes"])
                if (m.is_string()) out.push_back(m.get<std::string>() + " " + b);
        return out;
    }
    if (kind == "grid-call") return {std::to_string(e.value("column", 0)) + " - " + std::to_string(e.value("row", 0))};
    if (kind == "circular-call") return {e.value("circular", "")};
    if (kind == "role-tone") return {e.value("role", "") + (e.value("pilot_mix", false) ? "+3300" : "")};
    if (kind == "clearing-tone") return {e.value("variant", "")};
    return {""};
}

// Entries that aren't objects are skipped, so the list can be shorter than the event's own.
std::vector<double> tonesOf(const json& e)
{
    std::vector<double> out;
    if (e.contains("tones") && e["tones"].is_array())
        for (const json& t : e["tones"])
            if (t.is_object()) out.push_back(t.value("frequency_hz", 0.0));
    return out;
}

std::string describe(const TruthCall& c, double timeScale)
{
    char at[32];
    std::snprintf(at, sizeof at, "%.3f s", callSpan(c, timeScale).start);
    return c.kind + (c.identity.empty() ? "" : " " + c.identity) + (c.complete ? "" : " (cut)") + " at " + at;
}

}  // namespace

// A cut call is judged without its kind: the event must say it is incomplete and its first tone
// must lie within 1 %. An event without a "complete" field counts as complete. Cut calls and plain
// tones need at least one entry in call.tones, as it is read unchecked.
bool namesRight(const TruthCall& call, const json& e, double timeScale)
{
    const std::vector<double> heard = tonesOf(e);
    if (!call.complete)
        return !e.value("complete", true) && !heard.empty()
               && std::abs(heard[0] - call.tones[0] * timeScale) < 0.01 * call.tones[0];
    if (e.value("kind", "") != call.kind || !e.value("complete", true)) return false;
    // A plain tone is known by frequency alone: 1000 Hz sent at a timeScale of 1.01 must be heard
    // within 5 Hz of 1010 Hz.
    if (call.kind == "tone")
        return !heard.empty() && std::abs(heard[0] - call.tones[0] * timeScale) < 0.005 * call.tones[0];
    const std::vector<std::string> ids = identities(e);
    return std::find(ids.begin(), ids.end(), call.identity) != ids.end();
}

// Works in two passes: each event first goes to the one call it overlaps most, or to the false
// events, and then each call is graded by the events it collected. Every call ends up as right,
// wrong or missed.
Score score(const std::vector<TruthCall>& calls, const std::vector<json>& events, double timeScale, size_t maxFaults)
{
    Score s;
    s.calls = int(calls.size());
    // Holds pointers into `events`, which stays unchanged throughout.
    std::vector<std::vector<const json*>> on(calls.size());
    for (const json& e : events) {
        const Span es = eventSpan(e);
        int best = -1;
        double bestOverlap = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            const double o = overlap(es, callSpan(calls[i], timeScale));
            // The strict comparison gives a tie to the earlier call and ignores events that only
            // touch one.
            if (o > bestOverlap) bestOverlap = o, best = int(i);
        }
        if (best < 0)
            ++s.falseEvents;
        else
            on[size_t(best)].push_back(&e);
    }
    double sum2 = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const TruthCall& c = calls[i];
        const json* right = nullptr;
        for (const json* e : on[i])
            if (!right && namesRight(c, *e, timeScale)) right = e;
        if (right) {
            ++s.right;
            // Every event but the one that named the call is extra, even if it names the call
            // right again: three events give two extras.
            s.extra += int(on[i].size()) - 1;
            for (const json* e : on[i])
                if (e != right && s.faults.size() < maxFaults)
                    s.faults.push_back("extra on " + describe(c, timeScale) + ": " + e->dump());
            const std::vector<double> heard = tonesOf(*right);
            // Tones are paired by position, so the errors are only taken when both lists have the
            // same length. The expected frequency is scaled like the file.
            if (c.complete && heard.size() == c.tones.size())
                for (size_t k = 0; k < heard.size(); ++k) {
                    const double d = heard[k] - c.tones[k] * timeScale;
                    sum2 += d * d;
                    ++s.frequencyCount;
                }
            continue;
        }
        if (on[i].empty()) {
            ++s.missed;
            if (s.faults.size() < maxFaults) s.faults.push_back("missed " + describe(c, timeScale));
        } else {
            ++s.wrong;
            // Several wrong events make one wrong call, and the rest count as extra here too.
            s.extra += int(on[i].size()) - 1;
            if (s.faults.size() < maxFaults)
                s.faults.push_back("wrong " + describe(c, timeScale) + ": " + on[i][0]->dump());
        }
    }
    s.frequencyRms = s.frequencyCount ? std::sqrt(sum2 / s.frequencyCount) : 0;
    return s;
}

// The result points into `calls`, which must outlive it. Cut calls and calls that no event named
// get no entry.
std::vector<std::pair<const TruthCall*, double>> latencies(const std::vector<TruthCall>& calls,
                                                           const std::vector<json>& events)
{
    std::vector<std::pair<const TruthCall*, double>> out;
    for (const TruthCall& c : calls) {
        if (!c.complete) continue;
        const double end = double(c.end) / kLineRate;
        for (const json& e : events)
            if (e.contains("fed_s") && overlap(eventSpan(e), callSpan(c, 1)) > 0 && namesRight(c, e, 1)) {
                // Only the first event that names the call counts. The value is negative if its
                // line arrived before the call had been fully written.
                out.emplace_back(&c, e["fed_s"].get<double>() - end);
                break;
            }
    }
    return out;
}

}  // namespace talu::bench
