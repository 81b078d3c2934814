// SPDX-License-Identifier: Apache-2.0
#include "console/SentCalls.h"

#include "calls/CallTexts.h"
#include "decoder/CallCatalog.h"

#include <algorithm>
#include <functional>
#include <string>

namespace talu::console {

using calls::CallModeRow;
using calls::kCallModes;
using calls::ModeName;
using decoder::CallIdentity;
using decoder::Event;
using decoder::EventKind;

namespace {

// The catalogue's entry for a call; an empty event of `kind` if there is none
// (a table row that sends nothing), which then matches nothing heard but its kind.
Event fromCatalog(EventKind kind, const std::function<bool(const CallIdentity&)>& is)
{
    // The kind is set before the search, so a call with no entry still comes back as an event of
    // its kind, with the other fields at their defaults.
    Event e;
    e.kind = kind;
    for (const decoder::CallTemplate& t : decoder::callCatalog()) {
        if (t.kind != kind || !is(t.identity)) continue;
        e.identity = t.identity;
        // Step lengths are in seconds and lengthMs in milliseconds: steps of 1.5 s and 0.5 s add
        // 2000.
        for (const decoder::CallStep& step : t.steps) e.lengthMs += step.seconds() * 1000.0;
        // The first match wins. Going on would add the steps of a second matching entry to the
        // same length.
        break;
    }
    return e;
}

bool hasMode(const CallIdentity& id, const std::string& mode)
{
    return std::find(id.modes.begin(), id.modes.end(), mode) != id.modes.end();
}

bool modesMeet(const CallIdentity& a, const CallIdentity& b)
{
    // One mode in common is enough. An empty list on either side gives false, unlike the fields
    // compared by agrees(), where a missing value passes.
    return std::any_of(a.modes.begin(), a.modes.end(), [&](const std::string& m) { return hasMode(b, m); });
}

// Equal, or missing from what was heard.
bool agrees(const std::string& sent, const std::string& heard)
{
    return heard.empty() || heard == sent;
}
bool agrees(int32_t sent, int32_t heard)
{
    // Here 0 stands for a missing number, so a heard 0 agrees with any number sent.
    return heard == 0 || heard == sent;
}

}  // namespace

Event sentPairCall(const CallModeRow& mode, int32_t button)
{
    const std::string name(ModeName(mode));
    // A mode without captions looks for an entry whose caption is empty. With captions, `button`
    // indexes them unchecked, so the caller must keep it in range.
    const std::string caption = mode.captions ? (*mode.captions)[size_t(button)] : "";
    Event e = fromCatalog(EventKind::PairCall,
                          [&](const CallIdentity& id) { return hasMode(id, name) && id.caption == caption; });
    // The catalogue numbers a call that several modes share by its first mode.
    e.identity.modes = {name};
    e.identity.button = button;
    return e;
}

Event sentGridCall(int32_t column, int32_t row)
{
    return fromCatalog(EventKind::GridCall,
                       [&](const CallIdentity& id) { return id.column == column && id.row == row; });
}

Event sentCircular(int32_t last)
{
    // Built the way the catalogue spells it: 7 gives "2/7".
    const std::string name = "2/" + std::to_string(last);
    return fromCatalog(EventKind::CircularCall, [&](const CallIdentity& id) { return id.circular == name; });
}

Event sentRoleTone(int32_t role, bool withPilot)
{
    // Roles count from 1 and the table from 0, so role 3 reads kRoleNames[2]. A role outside 1..4
    // gives an empty name instead of a read outside the table.
    const std::string name = role >= 1 && role <= 4 ? calls::kRoleNames[role - 1] : "";
    Event e = fromCatalog(EventKind::RoleTone, [&](const CallIdentity& id) { return id.role == name; });
    e.pilotMix = withPilot;
    return e;
}

Event sentClearing(const CallModeRow* mode)
{
    // The mode is compared by address, so it must point into kCallModes itself: a copy of the
    // first row would give "other", as a null mode does.
    const std::string variant = mode == &kCallModes[0] ? std::string(ModeName(*mode)) : "other";
    Event e = fromCatalog(EventKind::ClearingTone, [&](const CallIdentity& id) { return id.variant == variant; });
    e.pilotMix = mode && mode->dualTones;
    return e;
}

Event sentKeyDown()
{
    return fromCatalog(EventKind::KeyDown, [](const CallIdentity&) { return true; });
}

Event sentKeyUp()
{
    return fromCatalog(EventKind::KeyUp, [](const CallIdentity&) { return true; });
}

Event sentPilot()
{
    Event e;
    e.kind = EventKind::Pilot;
    return e;
}

bool sameCall(const Event& sent, const Event& heard)
{
    if (sent.kind != heard.kind) return false;
    const CallIdentity &s = sent.identity, &h = heard.identity;
    switch (sent.kind) {
    case EventKind::PairCall:
        // A call heard with several modes carries the button number of the first of them, so the
        // number is then left out. Sent as mode B button 3 and heard as modes A and B button 5, it
        // still matches through B and the caption.
        return modesMeet(s, h) && agrees(s.caption, h.caption) && (h.modes.size() > 1 || agrees(s.button, h.button));
    case EventKind::GridCall: return agrees(s.column, h.column) && agrees(s.row, h.row);
    case EventKind::CircularCall: return agrees(s.circular, h.circular);
    case EventKind::RoleTone: return agrees(s.role, h.role);
    case EventKind::ClearingTone: return agrees(s.variant, h.variant);
    case EventKind::KeyDown:
    case EventKind::KeyUp:
    case EventKind::Pilot: return true;
    // No sent...() function makes a plain tone, so one that is heard never counts as a sent call.
    case EventKind::Tone: return false;
    }
    return false;
}

}  // namespace talu::console
