// SPDX-License-Identifier: Apache-2.0
#include "tones/Sequences.h"

#include "calls/CallTables.h"
#include "calls/CallTexts.h"
#include "tones/Audio.h"
#include "tones/SequenceHost.h"
#include "tones/Synthesis.h"

#include <algorithm>
#include <span>
#include <string>

namespace talu::tones {

using calls::CallModeRow;
using calls::DtivFrequency;
using calls::ToneFrequencies;

namespace {

SequenceHost* g_host = nullptr;
// The mode the window chose last (SetModeRow); the window starts in mode 0.
const CallModeRow* g_mode = &calls::kCallModes[0];

struct Switch {
    int32_t block;
    int32_t frequency;
};

enum class Kind { Single, Dual };
enum class Pump { AfterBlock, BeforeBlock };

struct Schedule {
    int32_t blocks;
    int32_t firstFrequency;
    std::span<const Switch> switches;
    Kind kind = Kind::Single;
    Pump pump = Pump::AfterBlock;
};

void pump()
{
    if (g_host) g_host->processMessages();
}

// Holds operator input back for as long as a sequence generates.
class Generating {
public:
    Generating()
    {
        if (g_host) g_host->beginSequence();
    }
    ~Generating()
    {
        if (g_host) g_host->endSequence();
    }
    Generating(const Generating&) = delete;
    Generating& operator=(const Generating&) = delete;
};

void runBlock(const Schedule& s, int32_t i)
{
    for (const Switch& sw : s.switches)
        if (sw.block == i) CurrentFrequency = sw.frequency;
    if (s.kind == Kind::Dual)
        FillDualToneBlock(i);
    else
        FillToneBlock(i);
    SubmitToneBlock(i);
    SampleCounter += calls::kBlockSamples;
}

// Blocks the output must hold, not yet played, before the window's messages
// are pumped. A pump can take long (it repaints what a handler changed, and a
// loaded machine stretches that), and the output pads the line with silence
// once less than 40 ms of it are left: with one 50 ms block in hand that was
// about 10 ms, a gap after the first block; with three it is about 110 ms.
// Counted in blocks still held, not blocks queued: a pump adds only one
// block, so pumps a little slower than a block each used to eat the lead
// until the line ran dry half a second in. The first block still goes out
// at once; a sequence whose pumps are quick pumps after every block from the
// third on.
constexpr int32_t kBlocksAheadOfAPump = 3;

bool aheadOfAPump()
{
    return ToneBlocksInFlight() >= kBlocksAheadOfAPump;
}

// Whether the window's messages are pumped before (or after) block i.
bool pumpsBefore(const Schedule& s, int32_t i)
{
    return s.pump == Pump::BeforeBlock && (i == 0 || aheadOfAPump());
}

// After the last block nothing more is queued, so it pumps whatever is held.
bool pumpsAfter(const Schedule& s, int32_t i, int32_t blocks)
{
    return s.pump == Pump::AfterBlock && (aheadOfAPump() || (i + 1 == blocks && i + 1 >= kBlocksAheadOfAPump));
}

// The common block step over blocks 0 .. blocks-1.
void run(const Schedule& s)
{
    BeginToneSequence();
    Generating generating;
    CurrentFrequency = s.firstFrequency;
    SampleCounter = 0;
    // The pool bounds every sequence; no caller asks for more.
    const int32_t blocks = std::min(s.blocks, kToneBlockCount);
    for (int32_t i = 0; i < blocks; ++i) {
        if (pumpsBefore(s, i)) pump();
        runBlock(s, i);
        if (pumpsAfter(s, i, blocks)) pump();
    }
}

void show(const std::string& text)
{
    if (g_host) g_host->setDisplayText(text);
}

bool dualTones()
{
    return g_mode && g_mode->dualTones;
}

// Two tones of equal kind: f1 for `split` blocks, then f2.
void runPair(int32_t blocks, int32_t split, int32_t f1, int32_t f2)
{
    const Switch sw[] = {{split, f2}};
    run({blocks, f1, sw});
}

}  // namespace

void SetSequenceHost(SequenceHost* host)
{
    g_host = host;
}
SequenceHost* CurrentSequenceHost()
{
    return g_host;
}

void SetModeRow(const CallModeRow* mode)
{
    g_mode = mode;
}

void PlayPairCall(int32_t n)
{
    const CallModeRow* mode = g_mode;
    if (!mode || !mode->codesFirst) return;
    const int32_t f1 = ToneFrequencies[size_t((*mode->codesFirst)[size_t(n)])];
    const int32_t f2 = ToneFrequencies[size_t((*mode->codesSecond)[size_t(n)])];
    runPair(mode->pairBlocks, mode->pairSwitchBlock, f1, f2);
    show(calls::PairCallText(n, f1, f2));
}

void PlayDtivCall(int32_t first, int32_t second)
{
    runPair(calls::kDtivCallBlocks, calls::kDtivSwitchBlock, DtivFrequency(first), DtivFrequency(second));
}

void PlayCircular(int32_t a)
{
    CurrentFrequency = DtivFrequency(0);
    SampleCounter = 0;
    if (calls::kCircularStepBlocks * (a + 1) < 0) return;
    Switch switches[calls::kCircularLastNumber];
    for (int32_t k = 1; k <= calls::kCircularLastNumber; ++k)
        switches[k - 1] = {calls::CircularSwitchBlock(k), DtivFrequency(k)};
    run({calls::CircularBlocks(a), DtivFrequency(0), switches, Kind::Single, Pump::BeforeBlock});
}

void PlayRoleTone(int32_t role)
{
    const int32_t f = role >= 1 && role <= 4 ? calls::kRoleFrequencies[size_t(role - 1)] : CurrentFrequency;
    run({calls::kRoleToneBlocks, f, {}, dualTones() ? Kind::Dual : Kind::Single});
}

void PlayPttKeyDown()
{
    runPair(calls::kPttBlocks, calls::kPttSwitchBlock, calls::kPttLowFrequency, calls::kPttHighFrequency);
}
void PlayPttKeyUp()
{
    runPair(calls::kPttBlocks, calls::kPttSwitchBlock, calls::kPttHighFrequency, calls::kPttLowFrequency);
}

void PlayClearTone()
{
    const calls::ModeTone& tone = calls::ClearingTone(g_mode);
    const Switch sw[] = {{tone.switchBlock, tone.second}};
    run({tone.blocks, tone.first, sw, dualTones() ? Kind::Dual : Kind::Single});
}

}  // namespace talu::tones
