#include "decoder/CallCatalog.h"

#include "console/CallTables.h"
#include "tones/SequenceTiming.h"

#include <string>

namespace talu::decoder {

using console::DtivFrequency;
using console::ToneFrequencies;

namespace {

bool sameSteps(const std::vector<CallStep>& a, const std::vector<CallStep>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].frequencyHz != b[i].frequencyHz || a[i].blocks != b[i].blocks) return false;
    return true;
}

void addPairCall(std::vector<CallTemplate>& out, int32_t mode, int32_t button, int32_t firstCode,
                 int32_t secondCode, const char* caption, int32_t blocks)
{
    const std::vector<CallStep> steps = {
        {double(ToneFrequencies[size_t(firstCode)]), blocks / 2},
        {double(ToneFrequencies[size_t(secondCode)]), blocks - blocks / 2},
    };
    for (CallTemplate& t : out) {
        if (t.kind == EventKind::PairCall && sameSteps(t.steps, steps)) {
            t.identity.modes.push_back(kModeNames[mode]);
            return;
        }
    }
    CallTemplate t{EventKind::PairCall, {}, steps};
    t.identity.modes = {kModeNames[mode]};
    t.identity.button = button;
    t.identity.caption = caption;
    out.push_back(std::move(t));
}

void addPairCalls(std::vector<CallTemplate>& out)
{
    for (int32_t n = 1; n <= 30; ++n) {
        const size_t i = size_t(n);
        // A button whose caption is " - " is disabled in that mode and sends nothing.
        if (std::string(console::Mode0Captions[i]) != " - ")
            addPairCall(out, 0, n, console::PairCodesFirst[i], console::PairCodesSecond[i],
                        console::Mode0Captions[i], tones::kTaluPairBlocks);
        if (std::string(console::Mode1Captions[i]) != " - ")
            addPairCall(out, 1, n, console::PairCodesFirst[i], console::PairCodesSecond[i],
                        console::Mode1Captions[i], tones::kSipPairBlocks);
        if (std::string(console::Mode2Captions[i]) != " - ")
            addPairCall(out, 2, n, console::Sip2CodesFirst[i], console::Sip2CodesSecond[i],
                        console::Mode2Captions[i], tones::kSipPairBlocks);
    }
}

void addGridCalls(std::vector<CallTemplate>& out)
{
    for (int32_t a = 1; a <= 11; ++a) {
        for (int32_t b = 1; b <= 11; ++b) {
            if (a == b) continue;
            CallTemplate t{EventKind::GridCall, {}, {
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
            if (tones::CircularSwitchBlock(k) == i && DtivFrequency(k) != frequency) {
                t.steps.push_back({double(frequency), i - runStart});
                frequency = DtivFrequency(k);
                runStart = i;
            }
        }
    }
    t.steps.push_back({double(frequency), blocks - runStart});
    out.push_back(std::move(t));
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
    CallTemplate talu{EventKind::ClearingTone, {}, {{double(tones::kTaluClearFrequency), tones::kTaluClearBlocks}}};
    talu.identity.variant = "TALU";
    out.push_back(std::move(talu));
    CallTemplate other{EventKind::ClearingTone, {}, {
        {double(ToneFrequencies[1]), tones::kClearSwitchBlock},
        {double(ToneFrequencies[2]), tones::kClearBlocks - tones::kClearSwitchBlock},
    }};
    other.identity.variant = "other";
    out.push_back(std::move(other));
    const double lo = tones::kPttLowFrequency, hi = tones::kPttHighFrequency;
    const int32_t first = tones::kPttSwitchBlock, second = tones::kPttBlocks - tones::kPttSwitchBlock;
    out.push_back({EventKind::KeyDown, {}, {{lo, first}, {hi, second}}});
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
    return double(blocks) * tones::kBlockSamples / tones::kToneSampleRate;
}

const std::vector<CallTemplate>& callCatalog()
{
    static const std::vector<CallTemplate> catalog = buildCatalog();
    return catalog;
}

}  // namespace talu::decoder
