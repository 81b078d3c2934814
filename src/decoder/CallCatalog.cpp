// SPDX-License-Identifier: Apache-2.0
#include "decoder/CallCatalog.h"

#include "calls/CallTables.h"
#include "calls/CallTexts.h"
#include "calls/SequenceTiming.h"

#include <algorithm>
#include <string>

namespace talu::decoder {

using calls::CallModeRow;
using calls::DtivFrequency;
using calls::ToneFrequencies;

namespace {

// Steps match only when their number, order, frequencies and block counts all agree. Comparing the
// doubles with != is exact, which suits frequencies that come from the same table through the same
// conversion.
bool sameSteps(const std::vector<CallStep>& a, const std::vector<CallStep>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].frequencyHz != b[i].frequencyHz || a[i].blocks != b[i].blocks) return false;
    return true;
}

// Splits a two-part tone at its switch block: with 10 blocks and a switch at 4, the steps are 4
// blocks of the first frequency and 6 of the second. A tone whose switch block equals its length
// becomes a single step, so no empty second step is added.
std::vector<CallStep> toneSteps(const calls::ModeTone& tone)
{
    std::vector<CallStep> steps = {{double(tone.first), tone.switchBlock}};
    if (tone.switchBlock < tone.blocks) steps.push_back({double(tone.second), tone.blocks - tone.switchBlock});
    return steps;
}

// Keeps one template per distinct sound. When an earlier pair call already has the same steps,
// only the mode's name is added to it, and its button and caption stay those of the first one
// found.
void addPairCall(std::vector<CallTemplate>& out, const CallModeRow& mode, int32_t button)
{
    const size_t i = size_t(button);
    const calls::ModeTone tone = {ToneFrequencies[size_t((*mode.codesFirst)[i])],
                                  ToneFrequencies[size_t((*mode.codesSecond)[i])], mode.pairBlocks,
                                  mode.pairSwitchBlock};
    const std::vector<CallStep> steps = toneSteps(tone);
    const std::string name(calls::ModeName(mode));
    for (CallTemplate& t : out) {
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
    // With the buttons outside and the modes inside, a template shared by several modes of one
    // button lists them in kCallModes order.
    for (int32_t n = 1; n <= 30; ++n)
        for (const CallModeRow& mode : calls::kCallModes)
            if (calls::ButtonSends(mode, n)) addPairCall(out, mode, n);
}

void addGridCalls(std::vector<CallTemplate>& out)
{
    for (int32_t a = 1; a <= 11; ++a) {
        for (int32_t b = 1; b <= 11; ++b) {
            // The diagonal has no call, which leaves 11 * 11 - 11 = 110 templates. Cells (a, b)
            // and (b, a) are both kept, as their frequencies come in opposite order.
            if (a == b) continue;
            CallTemplate t{EventKind::GridCall,
                           {},
                           {
                               {double(DtivFrequency(a)), calls::kDtivSwitchBlock},
                               {double(DtivFrequency(b)), calls::kDtivCallBlocks - calls::kDtivSwitchBlock},
                           }};
            t.identity.column = a;
            t.identity.row = b;
            t.identity.caption = calls::GridCaption(a, b);
            out.push_back(std::move(t));
        }
    }
}

// The circular call's frequency block by block, run-length coded.
void addCircular(std::vector<CallTemplate>& out, int32_t a)
{
    CallTemplate t{EventKind::CircularCall, {}, {}};
    t.identity.circular = calls::CircularName(a);
    int32_t frequency = DtivFrequency(0);
    int32_t runStart = 0;
    const int32_t blocks = calls::CircularBlocks(a);
    for (int32_t i = 0; i < blocks; ++i) {
        // Switches at blocks 5 and 9 of a 12-block call give runs of 5, 4 and 3 blocks. A number
        // whose frequency is already sounding does not end the run.
        for (int32_t k = 1; k <= calls::kCircularLastNumber; ++k) {
            if (calls::CircularSwitchBlock(k) == i && DtivFrequency(k) != frequency) {
                t.steps.push_back({double(frequency), i - runStart});
                frequency = DtivFrequency(k);
                runStart = i;
            }
        }
    }
    // No switch closes the last run, so it is added here and the steps add up to the full length.
    t.steps.push_back({double(frequency), blocks - runStart});
    out.push_back(std::move(t));
}

// Each clearing tone once: mode 0's is named after it, the one the other
// modes share is "other".
void addClearingTones(std::vector<CallTemplate>& out)
{
    std::vector<const calls::ModeTone*> added;
    for (const CallModeRow& mode : calls::kCallModes) {
        // Tones are told apart by address, not by content: modes pointing to the same ModeTone
        // share one template.
        if (std::find(added.begin(), added.end(), mode.clearing) != added.end()) continue;
        added.push_back(mode.clearing);
        CallTemplate t{EventKind::ClearingTone, {}, toneSteps(*mode.clearing)};
        // Comparing addresses works because the loop takes each row by reference; a copied row
        // would never match mode 0.
        t.identity.variant = &mode == &calls::kCallModes[0] ? std::string(calls::ModeName(mode)) : "other";
        out.push_back(std::move(t));
    }
}

void addFixedTones(std::vector<CallTemplate>& out)
{
    for (int32_t r = 1; r <= 4; ++r) {
        const int32_t f = calls::kRoleFrequencies[size_t(r - 1)];
        CallTemplate t{EventKind::RoleTone, {}, {{double(f), calls::kRoleToneBlocks}}};
        t.identity.role = calls::kRoleNames[r - 1];
        t.identity.roleFrequency = f;
        out.push_back(std::move(t));
    }
    addClearingTones(out);
    const double lo = calls::kPttLowFrequency, hi = calls::kPttHighFrequency;
    const int32_t first = calls::kPttSwitchBlock, second = calls::kPttBlocks - calls::kPttSwitchBlock;
    out.push_back({EventKind::KeyDown, {}, {{lo, first}, {hi, second}}});
    // Same split as the key-down tone with the frequencies swapped, so only their order
    // distinguishes the two.
    out.push_back({EventKind::KeyUp, {}, {{hi, first}, {lo, second}}});
}

std::vector<CallTemplate> buildCatalog()
{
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
    // Converting to double first keeps the fraction that an integer division would drop.
    return double(blocks) * calls::kBlockSamples / calls::kToneSampleRate;
}

const std::vector<CallTemplate>& callCatalog()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<CallTemplate> catalog = buildCatalog();
    return catalog;
}

}  // namespace talu::decoder
