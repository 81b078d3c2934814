// SPDX-License-Identifier: Apache-2.0
#include "decoder/CorpusCalls.h"

#include "calls/CallTables.h"
#include "platform/audio/SoundBackend.h"
#include "platform/audio/VirtualSoundCard.h"
#include "tones/Audio.h"
#include "tones/Sequences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace talu::bench {

namespace {

using platform::audio::SoundBackend;
using platform::audio::VirtualSoundCard;

// Renders synthetic lines of audio for measuring a decoder, each with the list of calls it holds.
// A press pairs a deferred console action with the call the decoder should report. The console
// class runs that action against a virtual card and returns the recorded samples, and the line
// builder appends them, shifts the call's times to their place on the line and adds the gap.
// Presses act on the tone module's shared mode row and output, so each selects its own row first
// and is played only while a console object exists.
constexpr const char* kModeNames[] = {"TALU", "SR34sip1", "SR34sip2"};
// Indexed by role number 1 to 4, in step with the frequencies below; entry 0 only fills the place
// of a role that does not exist.
constexpr const char* kRoleNames[] = {"", "DSP", "DNC", "LOK", "REM"};
constexpr double kRoleFrequencies[] = {0, 1400, 700, 1000, 2100};
constexpr int32_t kBlock = calls::kBlockSamples;

// A call to play: what the console does, and what the decoder should say.
struct Press {
    // Runs later, and perhaps several times, so it captures its arguments by value and depends on
    // no mode left behind by an earlier press.
    std::function<void()> play;
    // Kind, label and tones are set on creation. Start and end stay open until the sound is
    // recorded and its length known.
    TruthCall truth;
};

std::string twoDigits(int n)
{
    char s[8];
    std::snprintf(s, sizeof s, "%02d", n);
    return s;
}

double tone(int32_t code)
{
    return calls::ToneFrequencies[size_t(code)];
}

const char* caption(int32_t mode, int32_t button)
{
    // Any mode other than 0 or 1 reads the mode 2 captions, so callers keep to modes 0 to 2.
    const auto& captions = mode == 0 ? calls::Mode0Captions : mode == 1 ? calls::Mode1Captions : calls::Mode2Captions;
    return captions[size_t(button)];
}

// clang-format off
Press pairCall(int32_t mode, int32_t button)
{
    // Modes 0 and 1 share one pair of code tables and differ here only in mode row and label; mode
    // 2 has its own pair.
    const bool sip2 = mode == 2;
    const double f1 = tone(sip2 ? calls::Sip2CodesFirst[size_t(button)] : calls::PairCodesFirst[size_t(button)]);
    const double f2 = tone(sip2 ? calls::Sip2CodesSecond[size_t(button)] : calls::PairCodesSecond[size_t(button)]);
    return {[=] { tones::SetModeRow(calls::FindModeRow(mode)); tones::PlayPairCall(button); },
            {"pair-call", std::string(kModeNames[mode]) + " " + twoDigits(button), {f1, f2}}};
}

Press gridCall(int32_t a, int32_t b)
{
    return {[=] { tones::SetModeRow(calls::FindModeRow(3)); tones::PlayDtivCall(a, b); },
            {"grid-call", std::to_string(a) + " - " + std::to_string(b),
             {double(calls::DtivFrequency(a)), double(calls::DtivFrequency(b))}}};
}

Press circularCall(int32_t a)
{
    // DTIV number k from block 32 k - 1 on (0 from the start), to the end
    // of 32 a + 33 blocks: 2/7 ends with two blocks of number 8.
    std::vector<double> heard;
    // Number k counts as heard only if its first block comes before the end. For a = 7 the end is
    // block 257: number 8 starts at 255 and is listed, number 9 would start at 287 and is not. For
    // a = 11 the end is block 385, and the cap at 11 stops the list before a number 12 that would
    // start at 383.
    for (int32_t k = 0; k <= 11 && (k == 0 ? 0 : 32 * k - 1) < 32 * a + 33; ++k)
        heard.push_back(calls::DtivFrequency(k));
    return {[=] { tones::SetModeRow(calls::FindModeRow(3)); tones::PlayCircular(a); },
            {"circular-call", "2/" + std::to_string(a), heard}};
}

Press roleTone(int32_t mode, int32_t role)
{
    // In mode 0 the label gains "+3300", but the expected tones still hold the role frequency
    // alone.
    const bool dual = mode == 0;
    return {[=] { tones::SetModeRow(calls::FindModeRow(mode)); tones::PlayRoleTone(role); },
            {"role-tone", std::string(kRoleNames[role]) + (dual ? "+3300" : ""), {kRoleFrequencies[role]}}};
}

Press clearingTone(int32_t mode)
{
    if (mode == 0)
        return {[] { tones::SetModeRow(calls::FindModeRow(0)); tones::PlayClearTone(); }, {"clearing-tone", "TALU", {1139}}};
    return {[=] { tones::SetModeRow(calls::FindModeRow(mode)); tones::PlayClearTone(); },
            {"clearing-tone", "other", {tone(1), tone(2)}}};
}

Press keyBurst(bool down)
{
    // Key-down and key-up use the same two frequencies in opposite order, so only the order of the
    // tones tells them apart.
    if (down) return {[] { tones::SetModeRow(calls::FindModeRow(1)); tones::PlayPttKeyDown(); }, {"key-down", "", {2227, 2295}}};
    return {[] { tones::SetModeRow(calls::FindModeRow(1)); tones::PlayPttKeyUp(); }, {"key-up", "", {2295, 2227}}};
}
// clang-format on

// The console's sound of one press, on a card of its own clock.
class Console {
public:
    Console() : m_card(VirtualSoundCard::create(kLineRate))
    {
        // The card must be installed before the tone output opens, so that the output opens on it
        // and not on another backend.
        SoundBackend::install(m_card);
        tones::InitToneFormat();
        if (tones::OpenToneOutput() != 0) throw std::runtime_error("tone output did not open on the virtual card");
    }
    ~Console()
    {
        // The output is closed while its card is still installed, the reverse of the constructor's
        // order.
        tones::CloseToneOutput();
        SoundBackend::install(nullptr);
    }
    // A copy would close the shared tone output and remove the card a second time.
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    std::vector<float> play(const std::function<void()>& press)
    {
        return capture([&] {
            press();
            // Passes 60 s of frames, well above the longest press, a role tone of about 20 s.
            m_card->stepUntilIdle(uint64_t(kLineRate) * 60);
        });
    }
    // `first` sounds for `blocks` blocks, then `second` cuts it off.
    std::vector<float> playCut(const std::function<void()>& first, int32_t blocks, const std::function<void()>& second)
    {
        return capture([&] {
            first();
            // Advances the card by exactly the given number of blocks, so the second press arrives
            // on a block boundary. That lets the cut time be computed instead of searched for in
            // the sound.
            m_card->step(uint64_t(blocks) * kBlock);
            second();
            m_card->stepUntilIdle(uint64_t(kLineRate) * 60);
        });
    }

private:
    std::vector<float> capture(const std::function<void()>& run)
    {
        // Taken before the press, so that the copy starts at the press's first sample and holds
        // nothing of earlier presses.
        const uint64_t from = m_card->now();
        run();
        std::vector<float> out;
        // Dividing by 32768 maps 16-bit samples to -1.0 up to just under 1.0, the scale the pilot
        // and test tones use too.
        for (int16_t s : m_card->line(from)) out.push_back(float(s) / 32768.0f);
        m_card->clearRecordings();
        return out;
    }

    std::shared_ptr<VirtualSoundCard> m_card;
};

// The pilot as its generator makes it: a 3300 Hz cosine of peak 20000 in
// whole 1024-frame buffers.
std::vector<float> pilot(int32_t buffers)
{
    // The phase follows the sample index over the whole vector, so it does not jump at buffer
    // edges. Truncation gives whole 16-bit steps, as a generator writing integers would.
    std::vector<float> out(size_t(buffers) * 1024);
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = float(std::trunc(20000.0 * std::cos(2 * std::numbers::pi * 3300.0 * double(n) / kLineRate)) / 32768.0);
    return out;
}

// A plain test tone a little off any table value.
std::vector<float> testTone(double frequency, double seconds)
{
    std::vector<float> out(size_t(seconds * kLineRate));
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = float(0.7 * std::sin(2 * std::numbers::pi * frequency * double(n) / kLineRate));
    return out;
}

class LineBuilder {
public:
    explicit LineBuilder(double gapSeconds) : m_gap(int64_t(gapSeconds * kLineRate)) {}

    // Appends exact zeros, the same value the search for a sound's end treats as silence.
    void gap(int64_t samples) { m_line.samples.resize(m_line.samples.size() + size_t(samples), 0.0f); }
    int64_t now() const { return int64_t(m_line.samples.size()); }

    // Appends a sound and the calls it holds (their times relative to it).
    void add(const std::vector<float>& sound, std::vector<TruthCall> calls)
    {
        // Read before the insert, as it is the offset of the sound's first sample. With 5000
        // samples already on the line, a call at 0 to 3000 becomes 5000 to 8000.
        const int64_t at = now();
        m_line.samples.insert(m_line.samples.end(), sound.begin(), sound.end());
        for (TruthCall& c : calls) {
            c.start += at;
            c.end += at;
            m_line.calls.push_back(std::move(c));
        }
        // The gap follows each sound and none goes before it, so the render functions add one
        // themselves at the start of the line.
        gap(m_gap);
    }
    void addPress(Console& console, const Press& p)
    {
        const std::vector<float> sound = console.play(p.play);
        TruthCall t = p.truth;
        t.start = 0;
        // Silence recorded after the last tone stays in the samples but is not counted as part of
        // the call.
        t.end = soundEnd(sound);
        add(sound, {t});
    }
    // `first` cut off after `blocks` blocks by `second`.
    void addCut(Console& console, const Press& first, int32_t blocks, const Press& second)
    {
        const std::vector<float> sound = console.playCut(first.play, blocks, second.play);
        TruthCall a = first.truth;
        a.complete = false;
        a.start = 0;
        a.end = int64_t(blocks) * kBlock;
        // Keeps at most the first tone, since the call was cut short. The minimum also keeps an
        // empty list empty, where a plain resize to 1 would add a tone of 0 Hz.
        a.tones.resize(size_t(std::min<int64_t>(int64_t(a.tones.size()), 1)));
        TruthCall b = second.truth;
        b.start = a.end;
        b.end = soundEnd(sound);
        add(sound, {a, b});
    }
    // Two calls back to back with no gap between them.
    void addBackToBack(Console& console, const Press& first, const Press& second)
    {
        const std::vector<float> s1 = console.play(first.play);
        const std::vector<float> s2 = console.play(second.play);
        TruthCall a = first.truth, b = second.truth;
        a.start = 0;
        // Uses the full recorded length, not the trimmed one, because the second sound is joined
        // right there. If the first has 9000 samples and the second's last non-zero sample is its
        // 8000th, the calls run 0 to 9000 and 9000 to 17000.
        a.end = int64_t(s1.size());
        b.start = a.end;
        b.end = a.end + soundEnd(s2);
        std::vector<float> both = s1;
        both.insert(both.end(), s2.begin(), s2.end());
        add(both, {a, b});
    }
    // Moves the line out, so this is the builder's last use.
    Line take() { return std::move(m_line); }

private:
    static int64_t soundEnd(const std::vector<float>& s)
    {
        // Steps back over exact zeros only; a sound that is all zeros gives 0, a call of no
        // length.
        size_t n = s.size();
        while (n > 0 && s[n - 1] == 0.0f) --n;
        return int64_t(n);
    }

    int64_t m_gap;
    Line m_line;
};

std::vector<Press> shortCalls()
{
    std::vector<Press> presses;
    for (int32_t mode = 0; mode <= 2; ++mode)
        for (int32_t b = 1; b <= 30; ++b)
            if (std::string(caption(mode, b)) != " - ") presses.push_back(pairCall(mode, b));  // " - ": disabled
    // Ordered pairs of two different numbers, 11 x 11 - 11 = 110 calls; 1 - 2 and 2 - 1 both
    // occur.
    for (int32_t a = 1; a <= 11; ++a)
        for (int32_t b = 1; b <= 11; ++b)
            if (a != b) presses.push_back(gridCall(a, b));
    return presses;
}

void addLongAndSpecial(LineBuilder& line, Console& console)
{
    for (int32_t mode : {0, 1})
        for (int32_t role = 1; role <= 4; ++role) line.addPress(console, roleTone(mode, role));
    line.addPress(console, circularCall(7));
    line.addPress(console, circularCall(11));
    line.addPress(console, clearingTone(0));
    line.addPress(console, clearingTone(1));
    line.addPress(console, keyBurst(true));
    line.addPress(console, keyBurst(false));
    for (int32_t buffers : {10, 47}) {
        const std::vector<float> p = pilot(buffers);
        // Made directly and not played through the console, so it has no trailing silence and the
        // call spans every sample.
        line.add(p, {{"pilot", "", {3300}, true, 0, int64_t(p.size())}});
    }
    for (double f : {1000.0, 1213.0, 1474.5, 2600.0}) {
        const std::vector<float> t = testTone(f, 1.2);
        line.add(t, {{"tone", "", {f}, true, 0, int64_t(t.size())}});
    }
    // The neighbours 1207/1215 and 1470/1479 Hz, a cut-off call and two
    // calls with no gap.
    line.addPress(console, pairCall(0, 5));  // 1207 then 1479
    line.addPress(console, gridCall(9, 6));  // 1215 then 1470
    // Call 5 of mode 0 lasts 30 blocks, so 10 blocks cut it off a third of the way in.
    line.addCut(console, pairCall(0, 5), 10, pairCall(0, 20));
    line.addCut(console, gridCall(9, 6), 25, gridCall(1, 2));
    line.addCut(console, circularCall(11), 100, roleTone(1, 1));
    line.addBackToBack(console, pairCall(1, 5), pairCall(1, 9));
    // The second call begins with the tone the first one ended on, so no change of frequency marks
    // the border.
    line.addBackToBack(console, gridCall(1, 2), gridCall(2, 1));
}

}  // namespace

Line renderCorpus(const CorpusPlan& plan)
{
    Console console;
    LineBuilder line(plan.gapSeconds);
    line.gap(int64_t(plan.gapSeconds * kLineRate));
    std::vector<Press> presses = shortCalls();
    for (const Press& p : presses) line.addPress(console, p);
    addLongAndSpecial(line, console);
    // A fixed seed makes the order repeatable for the same plan and standard library. The first
    // pass above stays in table order, and zero repeats leave just that pass and the special
    // sounds.
    std::mt19937 rng(plan.seed);
    for (int r = 0; r < plan.repeats; ++r) {
        std::shuffle(presses.begin(), presses.end(), rng);
        for (const Press& p : presses) line.addPress(console, p);
    }
    return line.take();
}

Line renderTwinsCorpus(double gapSeconds)
{
    Console console;
    LineBuilder line(gapSeconds);
    line.gap(int64_t(gapSeconds * kLineRate));
    std::vector<Press> twice;
    for (int32_t mode = 0; mode <= 2; ++mode)
        for (int32_t b = 1; b <= 30; b += 4)
            if (std::string(caption(mode, b)) != " - ") twice.push_back(pairCall(mode, b));
    // Pairs each number with the next, and 11 wraps round to 1, so the two numbers always differ.
    for (int32_t a = 1; a <= 11; ++a) twice.push_back(gridCall(a, a % 11 + 1));
    for (Press p : {circularCall(7), roleTone(0, 3), roleTone(1, 2), clearingTone(0), clearingTone(1), keyBurst(true),
                    keyBurst(false)})
        twice.push_back(std::move(p));
    // The same press twice with no gap added: the truth lists two calls, though their labels and
    // tones are identical.
    for (const Press& p : twice) line.addBackToBack(console, p, p);
    return line.take();
}

Line renderLatencyCorpus(double gapSeconds)
{
    Console console;
    LineBuilder line(gapSeconds);
    line.gap(int64_t(gapSeconds * kLineRate));
    for (const Press& p : {pairCall(0, 5), pairCall(1, 5), pairCall(2, 5), gridCall(9, 2), gridCall(1, 11),
                           clearingTone(0), clearingTone(2), keyBurst(true), keyBurst(false)})
        line.addPress(console, p);
    line.addPress(console, circularCall(7));
    line.addPress(console, roleTone(0, 1));
    // 20 buffers of 1024 frames, 20480 samples in all.
    const std::vector<float> p = pilot(20);
    line.add(p, {{"pilot", "", {3300}, true, 0, int64_t(p.size())}});
    return line.take();
}

}  // namespace talu::bench
