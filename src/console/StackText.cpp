// SPDX-License-Identifier: Apache-2.0
#include "console/StackText.h"

#include "console/CallTables.h"
#include "console/ModeTable.h"
#include "decoder/CallCatalog.h"
#include "tones/SequenceTiming.h"

#include <cmath>
#include <cstdio>

namespace talu::console {

using decoder::Event;
using decoder::EventKind;

namespace {

std::string printed(const char* format, double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

std::string pairText(int32_t a, int32_t b)
{
    return std::to_string(a) + "/" + std::to_string(b);
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string pairCallText(const decoder::CallIdentity& id)
{
    std::string s = joined(id.modes);
    if (id.button > 0) s += printed(" %02.0f", double(id.button));
    if (!id.caption.empty()) s += " \"" + id.caption + "\"";
    return s;
}

std::string roleText(const decoder::CallIdentity& id)
{
    for (size_t i = 0; i < tones::kRoleFrequencies.size(); ++i)
        if (id.role == decoder::kRoleNames[i]) return id.role + "-" + std::to_string(tones::kRoleFrequencies[i]);
    return "Role tone";
}

std::string clearingText(const decoder::CallIdentity& id)
{
    if (id.variant == "TALU") return "OTB-" + std::to_string(kTaluClearing.first);
    return "OTB-" + pairText(kCodeClearing.first, kCodeClearing.second);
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
    case EventKind::KeyDown: return "PRD-" + pairText(tones::kPttLowFrequency, tones::kPttHighFrequency);
    case EventKind::KeyUp: return "PRM-" + pairText(tones::kPttHighFrequency, tones::kPttLowFrequency);
    case EventKind::Pilot:
        return "PRD-" + std::to_string(tones::kPilotFrequency)
               + (e.lengthMs > 0 ? printed(" %.1f s", e.lengthMs / 1000.0) : std::string());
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
    if (!std::isfinite(db)) return {};
    return printed("%.1f", db);
}

}  // namespace talu::console
