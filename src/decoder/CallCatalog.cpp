// SPDX-License-Identifier: Apache-2.0
#include "decoder/CallCatalog.h"

#include "console/CallTables.h"
#include "console/ModeTable.h"
#include "tones/SequenceTiming.h"

#include <algorithm>
#include <string>

namespace talu::decoder {

using console::CallModeRow;
using console::DtivFrequency;
using console::ToneFrequencies;

namespace {

// Turns the console's call tables into one list of templates, each holding frequency steps and the
// identity to report for them. buildCatalog runs the builders in turn, all appending to the same
// vector. Pair calls get their steps from toneSteps and are merged through sameSteps, while the
// other families are appended without a search. The matcher walks the finished list through
// callCatalog and takes step lengths from CallStep::seconds.
bool sameSteps(const std::vector<CallStep>& a, const std::vector<CallStep>& b)
{
    if (a.size() != b.size()) return false;
    // Exact comparison is enough: the frequencies are converted straight from table entries, not
    // measured.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].frequencyHz != b[i].frequencyHz || a[i].blocks != b[i].blocks) return false;
    return true;
}

std::vector<CallStep> toneSteps(const console::ModeTone& tone)
{
    std::vector<CallStep> steps = {{double(tone.first), tone.switchBlock}};
    // A tone whose switch block is not before its end stays one step, so no empty second step is
    // added.
    if (tone.switchBlock < tone.blocks) steps.push_back({double(tone.second), tone.blocks - tone.switchBlock});
    return steps;
}

void addPairCall(std::vector<CallTemplate>& out, const CallModeRow& mode, int32_t button)
{
    // The mode's tables are indexed by the button number itself, without a shift to zero.
    const size_t i = size_t(button);
    const console::ModeTone tone = {ToneFrequencies[size_t((*mode.codesFirst)[i])],
                                    ToneFrequencies[size_t((*mode.codesSecond)[i])], mode.pairBlocks,
                                    mode.pairSwitchBlock};
    const std::vector<CallStep> steps = toneSteps(tone);
    const std::string name(console::ModeName(mode));
    for (CallTemplate& t : out) {
        // Only the mode's name is added on a match; button and caption stay those of the first
        // call found with these steps.
        if (t.kind == EventKind::PairCall && sameSteps(t.steps, steps)) {
            t.identity.modes.push_back(name);
            return;
        }
    }
    CallTemplate t{EventKind::PairCall, {}, steps};
    t.identity.modes = {name};
    t.identity.button = button;
    t.identity.caption = (*mode.captions)[i];
    out.push_back(std::move(t));
}

void addPairCalls(std::vector<CallTemplate>& out)
{
    // With buttons in the outer loop, a merged template keeps the lowest button number that sends
    // its steps.
    for (int32_t n = 1; n <= 30; ++n)
        for (const CallModeRow& mode : console::kCallModes)
            if (console::ButtonSends(mode, n)) addPairCall(out, mode, n);
}

void addGridCalls(std::vector<CallTemplate>& out)
{
    for (int32_t a = 1; a <= 11; ++a) {
        for (int32_t b = 1; b <= 11; ++b) {
            // Order matters, so 3 - 5 and 5 - 3 are separate calls; without the equal pairs that
            // leaves 11 * 11 - 11 = 110 templates.
            if (a == b) continue;
            CallTemplate t{EventKind::GridCall,
                           {},
                           {
                               {double(DtivFrequency(a)), tones::kDtivSwitchBlock},
                               {double(DtivFrequency(b)), tones::kDtivCallBlocks - tones::kDtivSwitchBlock},
                           }};
            t.identity.column = a;
            t.identity.row = b;
            t.identity.caption = std::to_string(a) + " - " + std::to_string(b);
            out.push_back(std::move(t));
        }
    }
}

// The circular call's frequency block by block, run-length coded.
void addCircular(std::vector<CallTemplate>& out, int32_t a)
{
    CallTemplate t{EventKind::CircularCall, {}, {}};
    t.identity.circular = "2/" + std::to_string(a);
    int32_t frequency = DtivFrequency(0);
    int32_t runStart = 0;
    const int32_t blocks = tones::CircularBlocks(a);
    for (int32_t i = 0; i < blocks; ++i) {
        for (int32_t k = 1; k <= tones::kCircularLastNumber; ++k) {
            // A switch to the frequency already sounding does not end the run. With changes at
            // blocks 10 and 20 of 30, the steps would be 10, 10 and 10 blocks long.
            if (tones::CircularSwitchBlock(k) == i && DtivFrequency(k) != frequency) {
                t.steps.push_back({double(frequency), i - runStart});
                frequency = DtivFrequency(k);
                runStart = i;
            }
        }
    }
    // No switch closes the last run, so it is added here and the steps add up to `blocks`.
    t.steps.push_back({double(frequency), blocks - runStart});
    out.push_back(std::move(t));
}

// Each clearing tone once: mode 0's is named after it, the one the other
// modes share is "other".
void addClearingTones(std::vector<CallTemplate>& out)
{
    std::vector<const console::ModeTone*> added;
    for (const CallModeRow& mode : console::kCallModes) {
        // Tones are compared by address, so modes count as sharing one only when they point to the
        // same object.
        if (std::find(added.begin(), added.end(), mode.clearing) != added.end()) continue;
        added.push_back(mode.clearing);
        CallTemplate t{EventKind::ClearingTone, {}, toneSteps(*mode.clearing)};
        // This address test needs the loop to take its rows by reference; a copy would never equal
        // row 0.
        t.identity.variant = &mode == &console::kCallModes[0] ? std::string(console::ModeName(mode)) : "other";
        out.push_back(std::move(t));
    }
}

void addFixedTones(std::vector<CallTemplate>& out)
{
    for (int32_t r = 1; r <= 4; ++r) {
        const int32_t f = tones::kRoleFrequencies[size_t(r - 1)];
        CallTemplate t{EventKind::RoleTone, {}, {{double(f), tones::kRoleToneBlocks}}};
        t.identity.role = kRoleNames[r - 1];
        t.identity.roleFrequency = f;
        out.push_back(std::move(t));
    }
    addClearingTones(out);
    const double lo = tones::kPttLowFrequency, hi = tones::kPttHighFrequency;
    const int32_t first = tones::kPttSwitchBlock, second = tones::kPttBlocks - tones::kPttSwitchBlock;
    // Key down and key up switch after the same number of blocks, so only the order of the two
    // tones tells them apart.
    out.push_back({EventKind::KeyDown, {}, {{lo, first}, {hi, second}}});
    out.push_back({EventKind::KeyUp, {}, {{hi, first}, {lo, second}}});
}

std::vector<CallTemplate> buildCatalog()
{
    // The order counts: between single-step templates that fit equally well, the matcher keeps the
    // earlier one.
    std::vector<CallTemplate> out;
    addPairCalls(out);
    addGridCalls(out);
    addCircular(out, 7);
    addCircular(out, 11);
    addFixedTones(out);
    return out;
}

}  // namespace

double CallStep::seconds() const
{
    return double(blocks) * tones::kBlockSamples / tones::kToneSampleRate;
}

const std::vector<CallTemplate>& callCatalog()
{
    // Built on the first call and unchanged afterwards, so the matcher can hold pointers to its
    // templates.
    static const std::vector<CallTemplate> catalog = buildCatalog();
    return catalog;
}

}  // namespace talu::decoder
