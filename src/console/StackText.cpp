// SPDX-License-Identifier: Apache-2.0
#include "console/StackText.h"

#include "calls/CallTexts.h"
#include "calls/ModeTable.h"

#include <cmath>
#include <cstdio>

namespace talu::console {

using decoder::Event;
using decoder::EventKind;

namespace {

// Builds the call stack's texts from decoded events, without keeping any state. The kind of the
// event picks a helper in kindText(), which joins whatever identity fields are present with the
// display texts of the calls tables; stackCallText() then adds the mark of a cut call. Numbers go
// through one printf-style helper, so each format passed to it must take exactly one double.
std::string printed(const char* format, double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    // The slash goes in front of each part but the first: "A" and "B" give "A/B".
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string pairCallText(const decoder::CallIdentity& id)
{
    std::string s = joined(id.modes);
    // Button 0 means that no number is known and is left out; 5 is padded to " 05".
    if (id.button > 0) s += printed(" %02.0f", double(id.button));
    if (!id.caption.empty()) s += " \"" + id.caption + "\"";
    return s;
}

std::string roleText(const decoder::CallIdentity& id)
{
    // The identity holds the role's name while RoleText() takes its number, so the name is
    // searched for. A missing or unknown name ends in the plain text below.
    for (int32_t role = 1; role <= 4; ++role)
        if (id.role == calls::kRoleNames[role - 1]) return calls::RoleText(role);
    return "Role tone";
}

std::string clearingText(const decoder::CallIdentity& id)
{
    // Any variant but "TALU", a missing one included, reads as the clearing tone of the code
    // modes.
    return calls::ClearingText(id.variant == "TALU" ? calls::kTaluClearing : calls::kCodeClearing);
}

std::string toneText(const Event& e)
{
    std::string s = "Tone";
    for (size_t i = 0; i < e.tones.size(); ++i) s += (i ? "/" : " ") + printed("%.0f", e.tones[i].frequencyHz);
    return s + " Hz";
}

std::string kindText(const Event& e)
{
    const decoder::CallIdentity& id = e.identity;
    switch (e.kind) {
    case EventKind::PairCall: return pairCallText(id);
    case EventKind::GridCall: return id.caption.empty() ? std::string("DTIV") : "DTIV " + id.caption;
    case EventKind::CircularCall: return id.circular.empty() ? std::string("Circular") : "Circular " + id.circular;
    case EventKind::RoleTone: return roleText(id);
    case EventKind::ClearingTone: return clearingText(id);
    // The bursts' texts, whatever mode the window is in now.
    case EventKind::KeyDown: return calls::TransmitText(nullptr);
    case EventKind::KeyUp: return calls::ReceiveText(nullptr);
    case EventKind::Pilot:
        // The length is added only once it is known: 2400 ms gives " 2.4 s", and 0 adds nothing.
        return "PRD-" + calls::PilotText() + (e.lengthMs > 0 ? printed(" %.1f s", e.lengthMs / 1000.0) : std::string());
    case EventKind::Tone: return toneText(e);
    }
    return {};
}

}  // namespace

std::string stackCallText(const Event& e)
{
    std::string s = kindText(e);
    if (!e.complete) s += ", cut";
    return s;
}

std::string stackLevelText(double db)
{
    // NaN and both infinities count as not measured.
    if (!std::isfinite(db)) return {};
    return printed("%.1f", db);
}

}  // namespace talu::console
