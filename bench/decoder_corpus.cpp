// SPDX-License-Identifier: Apache-2.0
// The decoder's benchmark: renders every call family with the console's own
// sequences, damages the line in one way per condition, has talu-decode
// name what it hears, and prints per condition how many calls it named
// right and wrong, how many it missed, the false events, the frequency
// error and how fast it decoded. Also the latency of a paced run, the false
// events on an hour of speech and noise, and the audio of the speed race
// against multimon-ng (scripts/decoder-bench.sh runs it all).
//
//   decoder_corpus --decoder build/talu-decode --work DIR [--speech DIR]
//                  [--repeats N] [--only CONDITION|latency|"speech hour"] [--hour-minutes M]
//                  [--keep]
//   decoder_corpus --speed-audio FILE.raw [--minutes M]

#include "decoder/CorpusCalls.h"
#include "decoder/DecoderRun.h"
#include "decoder/LineDamage.h"
#include "decoder/Scoring.h"
#include "decoder/SoxChannel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace talu::bench;
namespace fs = std::filesystem;

enum class Noise { None, White, Band };
enum class Speech { None, InGaps, UnderTones };
// Which line a condition damages: calls with gaps between them (wide ones
// for speech in the gaps), or every family twice, back to back.
enum class Corpus { Calls, Twins };

const SoxChannel kMuLaw{"wav", {"-r", "8000", "-e", "u-law"}, {}};
const SoxChannel kALaw{"wav", {"-r", "8000", "-e", "a-law"}, {}};
const SoxChannel kGsm{"gsm", {"-r", "8000"}, {}};
const SoxChannel kAmr{"amr-nb", {"-r", "8000", "-C", "0"}, {}};  // 4.75 kbit/s, its lowest
const SoxChannel kVorbis{"ogg", {"-C", "-1"}, {}};               // its lowest quality
const SoxChannel kMp3{"mp3", {"-C", "16"}, {}};                  // 16 kbit/s, a low-rate stream
// Opus at its lowest rate, decoded at its own 48 kHz.
const SoxChannel kOpus{"opus", {}, {}, {"opusenc", "--quiet", "--bitrate", "6"}, {"opusdec", "--quiet"}};
const SoxChannel kReverb{"wav", {}, {"gain", "-6", "reverb", "50"}};

struct Condition {
    const char* name = "";
    Noise noise = Noise::None;
    double snrDb = 0;
    double offset = 0;  // relative frequency offset
    std::optional<double> peakDbfs = std::nullopt;
    bool lineFilter = false;
    int rate = kLineRate;
    Speech speech = Speech::None;
    const SoxChannel* channel = nullptr;  // last, as a codec at the far end would
    double clipGainDb = 0;                // gain before clipping to full scale
    double echoDb = 0;                    // a copy 150 ms later at this level (0: none)
    Corpus corpus = Corpus::Calls;
};

const std::vector<Condition>& conditions()
{
    static const std::vector<Condition> all = {
        {"clean"},
        {"white +20 dB", Noise::White, 20},
        {"white +10 dB", Noise::White, 10},
        {"white +6 dB", Noise::White, 6},
        {"white 0 dB", Noise::White, 0},
        {"white -6 dB", Noise::White, -6},
        {"band +20 dB", Noise::Band, 20},
        {"band +10 dB", Noise::Band, 10},
        {"band +6 dB", Noise::Band, 6},
        {"band 0 dB", Noise::Band, 0},
        {"band -6 dB", Noise::Band, -6},
        {"offset -1.5 %, white +10 dB", Noise::White, 10, -0.015},
        {"offset +1 %, white +10 dB", Noise::White, 10, 0.01},
        {"offset 0, white +10 dB", Noise::White, 10, 0.0},
        {"level -40 dBFS", Noise::None, 0, 0, -40.0},
        {"level -20 dBFS", Noise::None, 0, 0, -20.0},
        {"level -1 dBFS", Noise::None, 0, 0, -1.0},
        {"line 300-3400 Hz, white +10 dB", Noise::White, 10, 0, std::nullopt, true},
        {"48 kHz, white +10 dB", Noise::White, 10, 0, std::nullopt, false, 48000},
        {"8 kHz, white +10 dB", Noise::White, 10, 0, std::nullopt, false, 8000},
        {"8 kHz, line, band +6 dB", Noise::Band, 6, 0, std::nullopt, true, 8000},
        {"speech in the gaps (0 dB)", Noise::White, 20, 0, std::nullopt, false, kLineRate, Speech::InGaps},
        {"speech under the tones (-10 dB)", Noise::White, 20, 0, std::nullopt, false, kLineRate, Speech::UnderTones},
        {.name = "G.711 u-law 8 kHz", .channel = &kMuLaw},
        {.name = "G.711 A-law 8 kHz", .channel = &kALaw},
        {.name = "GSM 06.10", .channel = &kGsm},
        {.name = "GSM 06.10, white +10 dB", .noise = Noise::White, .snrDb = 10, .channel = &kGsm},
        {.name = "AMR-NB 4.75 kbit/s", .channel = &kAmr},
        {.name = "Vorbis, lowest quality", .channel = &kVorbis},
        {.name = "MP3 16 kbit/s", .channel = &kMp3},
        {.name = "Opus 6 kbit/s", .channel = &kOpus},
        {.name = "Opus 6 kbit/s, white +10 dB", .noise = Noise::White, .snrDb = 10, .channel = &kOpus},
        {.name = "clipped +12 dB", .clipGainDb = 12},
        {.name = "echo 150 ms at -6 dB", .echoDb = -6},
        {.name = "reverb 50 %", .channel = &kReverb},
        {.name = "back-to-back identical calls", .corpus = Corpus::Twins},
        {.name = "back-to-back identical, white +10 dB", .noise = Noise::White, .snrDb = 10, .corpus = Corpus::Twins},
    };
    return all;
}

struct Options {
    std::string decoder;
    std::string work;
    std::string speechDir;
    std::string only;
    // When set, main() only writes this file and runs no decoder.
    std::string speedAudio;
    bool keep = false;  // leaves each condition's WAV in the work folder, to look into its faults
    int repeats = 4;
    double hourMinutes = 60;
    double speedMinutes = 10;
};

// Brings every clip to the line rate, so the rest of the program can mix clips in without looking
// at their rates. No folder means no clips, and the speech parts are then skipped.
std::vector<std::vector<float>> loadSpeech(const std::string& dir)
{
    std::vector<std::vector<float>> clips;
    if (dir.empty()) return clips;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".wav") files.push_back(e.path());
    // Directory order is unspecified; sorting makes each run use the clips in the same sequence.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        int rate = 0;
        std::vector<float> s = readSound(p.string(), rate);
        // A clip at twice the line rate gives a step of 2 and comes out with half the samples.
        if (rate != kLineRate) s = resample(s, double(rate) / kLineRate);
        if (!s.empty()) clips.push_back(std::move(s));
    }
    return clips;
}

double rms(const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

std::vector<std::pair<int64_t, int64_t>> callSpans(const Line& line)
{
    std::vector<std::pair<int64_t, int64_t>> spans;
    spans.reserve(line.calls.size());
    for (const TruthCall& c : line.calls) spans.emplace_back(c.start, c.end);
    return spans;
}

// Speech clips in every gap between calls, as loud (RMS) as the calls.
void speechInGaps(std::vector<float>& x, const Line& line, const std::vector<std::vector<float>>& clips)
{
    // Taken before any speech is mixed in, so that the calls alone set the loudness.
    const double callRms = std::sqrt(signalPower(x, callSpans(line)));
    // Keeps a fifth of a second clear on each side of the speech, so that it doesn't touch the
    // calls. Gaps with no room beyond that stay empty.
    const int64_t margin = kLineRate / 5;
    size_t k = 0;
    int64_t from = 0;
    // Runs once more than there are calls, to fill the stretch after the last one.
    for (size_t i = 0; i <= line.calls.size() && !clips.empty(); ++i) {
        const int64_t to = i < line.calls.size() ? line.calls[i].start : int64_t(x.size());
        if (to - from > 2 * margin) {
            std::vector<float> clip = clips[k++ % clips.size()];
            clip.resize(std::min<size_t>(clip.size(), size_t(to - from - 2 * margin)));
            // k has already moved on, hence k - 1. The gain follows the RMS of the whole clip, not
            // of the part that fits, and the floor of 1e-9 avoids dividing by zero for a silent
            // clip.
            addInto(x, clip, callRms / std::max(rms(clips[(k - 1) % clips.size()]), 1e-9), size_t(from + margin));
        }
        // The maximum keeps `from` from moving back when a call ends before an earlier one does.
        if (i < line.calls.size()) from = std::max(from, line.calls[i].end);
    }
}

// Speech all along the line, 10 dB below the calls.
void speechUnder(std::vector<float>& x, const Line& line, const std::vector<std::vector<float>>& clips)
{
    const double callRms = std::sqrt(signalPower(x, callSpans(line)));
    size_t at = 0, k = 0;
    while (at < x.size() && !clips.empty()) {
        const std::vector<float>& clip = clips[k++ % clips.size()];
        // -10 dB is a factor of about 0.316 in amplitude. Speech runs on through calls and gaps
        // alike, and addInto() cuts the last clip at the line's end.
        addInto(x, clip, callRms * std::pow(10.0, -10.0 / 20) / std::max(rms(clip), 1e-9), at);
        // The quarter second of pause also makes the loop advance whatever the clip's length.
        at += clip.size() + size_t(kLineRate / 4);
    }
}

std::vector<float> damage(const Condition& c, const Line& line, const std::vector<std::vector<float>>& speech,
                          uint32_t seed)
{
    std::vector<float> x = line.samples;
    if (c.speech == Speech::InGaps) speechInGaps(x, line, speech);
    if (c.speech == Speech::UnderTones) speechUnder(x, line, speech);
    if (c.peakDbfs) setPeak(x, *c.peakDbfs);
    if (c.lineFilter) lineFilter(x, kLineRate);
    if (c.echoDb != 0) addEcho(x, size_t(0.15 * kLineRate), c.echoDb);
    if (c.clipGainDb != 0) clip(x, c.clipGainDb);
    if (c.noise != Noise::None) {
        std::mt19937 rng(seed);
        const double power = signalPower(line.samples, callSpans(line)) / std::pow(10.0, c.snrDb / 10);
        addInto(x, c.noise == Noise::White ? whiteNoise(x.size(), power, rng) : bandNoise(x.size(), power, rng), 1.0);
    }
    if (c.offset != 0) x = resample(x, 1 + c.offset);
    if (c.rate != kLineRate) x = resample(x, double(kLineRate) / c.rate);
    return x;
}

// The columns have to match the format in printRow(), one for one.
void printHeader()
{
    std::printf("| condition | calls | named right | named wrong | missed | extra | false | f rms Hz | decode s | x "
                "real time | goals |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
}

// The goals that apply at the condition's signal-to-noise ratio: named
// right 99.9 % from 0 dB up (99 % below), none named wrong from 0 dB up,
// no false event, frequency error 0.5 Hz rms from +10 dB up.
std::string goals(const Condition& c, const Score& s)
{
    // A line without noise counts as 99 dB, so that all the goals apply to it.
    const double snr = c.noise == Noise::None ? 99 : c.snrDb;
    std::string missed;
    // Meeting the limit exactly is enough: 999 of 1000 calls passes at 99.9 %, 499 of 500 doesn't.
    // The floor of 1 avoids dividing by zero when there are no calls.
    if (100.0 * s.right / std::max(s.calls, 1) < (snr >= 0 ? 99.9 : 99.0)) missed += " right";
    if (snr >= 0 && s.wrong > 0) missed += " wrong";
    if (s.falseEvents > 0) missed += " false";
    if (snr >= 10 && s.frequencyRms > 0.5) missed += " f-rms";
    return missed.empty() ? "met" : "missed:" + missed;
}

void printRow(const Condition& c, const Score& s, double audioSeconds, double decodeSeconds)
{
    std::printf("| %s | %d | %.2f %% | %d | %d | %d | %d | %.3f | %.2f | %.0f | %s |\n", c.name, s.calls,
                100.0 * s.right / std::max(s.calls, 1), s.wrong, s.missed, s.extra, s.falseEvents, s.frequencyRms,
                decodeSeconds, audioSeconds / std::max(decodeSeconds, 1e-9), goals(c, s).c_str());
    // Shows each row as soon as its condition is done, even when the output goes to a pipe or a
    // file.
    std::fflush(stdout);
}

// "band -6 dB" -> "band_-6_dB.wav"
std::string fileName(const std::string& condition)
{
    std::string out;
    // isalnum() is undefined for negative values, which a plain char can hold, hence the cast.
    for (char ch : condition) out += std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '+' ? ch : '_';
    return out + ".wav";
}

int runConditions(const Options& o, const std::vector<std::vector<float>>& speech, std::vector<std::string>& faults)
{
    const Line tight = renderCorpus({o.repeats, 0.6, 1});
    const Line wide = renderCorpus({0, 3.5, 2});
    const Line twins = renderTwinsCorpus(0.6);
    printHeader();
    int failures = 0;
    // Each condition's noise has its own seed, so that a condition run
    // alone (--only) hears what it hears in the whole run.
    uint32_t seed = 99;
    for (const Condition& c : conditions()) {
        ++seed;
        if (!o.only.empty() && o.only != c.name) continue;
        if (c.speech != Speech::None && speech.empty()) continue;
        const Line& line = c.corpus == Corpus::Twins ? twins : c.speech == Speech::InGaps ? wide : tight;
        std::vector<float> x = damage(c, line, speech, seed);
        int rate = c.rate;
        if (c.channel) x = throughSox(*c.channel, x, rate, o.work);
        const std::string file = o.work + "/" + (o.keep ? fileName(c.name) : std::string("condition.wav"));
        writeWav(file, x, rate);
        const DecoderResult r = decodeFile(o.decoder, file);
        if (r.status != 0) {
            std::fprintf(stderr, "decoder_corpus: %s: talu-decode exited with %d\n", c.name, r.status);
            ++failures;
        }
        // A condition run alone is being looked into: every fault of it.
        const Score s = score(line.calls, r.events, 1 + c.offset, o.only.empty() ? 3 : 1000);
        printRow(c, s, double(x.size()) / rate, r.seconds);
        for (const std::string& f : s.faults) faults.push_back(std::string(c.name) + ": " + f);
        if (!o.keep) fs::remove(file);
    }
    return failures;
}

// Latency of a paced run: calls 1 s apart on the clean line and with white
// noise at +10 dB, and calls 0.6 s apart (a busy line).
void runLatency(const Options& o)
{
    const Line line = renderLatencyCorpus(1.0);
    const Line busy = renderLatencyCorpus(0.6);
    const Condition noisy{"latency", Noise::White, 10};
    // The entries of a, b and c point into line.calls and busy.calls, so both lines must live
    // until the table is printed.
    const auto a = latencies(line.calls, decodePaced(o.decoder, line.samples, kLineRate).events);
    const auto b = latencies(line.calls, decodePaced(o.decoder, damage(noisy, line, {}, 5), kLineRate).events);
    const auto c = latencies(busy.calls, decodePaced(o.decoder, busy.samples, kLineRate).events);
    std::printf("\nlatency after the call's end (paced raw input in 10 ms writes, real time), ms:\n");
    std::printf("| call | 1 s gaps, clean | 1 s gaps, white +10 dB | 0.6 s gaps, clean |\n|---|---:|---:|---:|\n");
    auto find = [](const auto& l, const TruthCall& call) {
        // Finds a call by address, so `call` must be a reference into the same vector that was
        // given to latencies(), not a copy. 0.0234 s prints as 23.
        for (const auto& [named, seconds] : l)
            if (named == &call) return std::to_string(int(std::lround(1000 * seconds)));
        return std::string("not named");
    };
    for (size_t i = 0; i < line.calls.size(); ++i) {
        const TruthCall& t = line.calls[i];
        // The last column takes the call with the same index on the busy line, which relies on
        // both lines holding the same calls in the same order.
        std::printf("| %s %s | %s | %s | %s |\n", t.kind.c_str(), t.identity.c_str(), find(a, t).c_str(),
                    find(b, t).c_str(), find(c, busy.calls[i]).c_str());
    }
}

// An hour (by default) of speech with pauses over faint noise: nothing of
// it is a call.
void runSpeechHour(const Options& o, const std::vector<std::vector<float>>& speech)
{
    if (speech.empty() || o.hourMinutes <= 0) return;
    // One generator drives the gains, the pauses and both noises, so a change in the order of the
    // draws changes all the audio after it.
    std::mt19937 rng(7);
    std::vector<float> x(size_t(o.hourMinutes * 60 * kLineRate));
    std::uniform_real_distribution<double> gainDb(-30, -10), pause(0.2, 2.0);
    size_t at = 0, k = 0;
    while (at < x.size()) {
        const std::vector<float>& clip = speech[k++ % speech.size()];
        // Dividing by the clip's RMS brings every clip to the same loudness before the drawn level
        // applies: -20 dB gives an RMS of 0.1.
        addInto(x, clip, std::pow(10.0, gainDb(rng) / 20) / std::max(rms(clip), 1e-9), at);
        at += clip.size() + size_t(pause(rng) * kLineRate);
    }
    addInto(x, whiteNoise(x.size(), std::pow(10.0, -55.0 / 10), rng), 1.0);
    // The two noises add up: white at -55 dB and, on top, band-limited at -50 dB relative to a
    // power of 1.
    std::vector<float> band = bandNoise(x.size(), std::pow(10.0, -50.0 / 10), rng);
    addInto(x, band, 1.0);
    const std::string file = o.work + "/speech-hour.wav";
    writeWav(file, x, kLineRate);
    const DecoderResult r = decodeFile(o.decoder, file);
    fs::remove(file);
    // No call was sent, so every event counts as false. The exit status is only printed here and
    // doesn't affect the program's own.
    std::printf("\nfalse events on %.0f min of speech (English and Russian, -30..-10 dBFS RMS) over noise: %zu "
                "(decoded in %.2f s, exit %d)\n",
                o.hourMinutes, r.events.size(), r.seconds, r.status);
    for (size_t i = 0; i < r.events.size() && i < 5; ++i) std::printf("  %s\n", r.events[i].dump().c_str());
}

int writeSpeedAudio(const Options& o)
{
    const Line line = renderCorpus({8, 0.6, 3});
    Condition c{"speed", Noise::White, 10};
    std::vector<float> x = damage(c, line, {}, 11);
    // Sets the exact length: a longer line is cut, a shorter one is filled up with silence.
    x.resize(size_t(o.speedMinutes * 60 * kLineRate));
    writeRaw(o.speedAudio, x);
    return 0;
}

// Returns false for an unknown argument or when neither mode has what it needs, and main() then
// prints the usage.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves i past it, so the loop doesn't read a value as an
        // option. At the end of the list it gives an empty string, which atoi() and atof() turn
        // into 0.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        // clang-format off
        if (a == "--decoder") o.decoder = next();
        else if (a == "--work") o.work = next();
        else if (a == "--speech") o.speechDir = next();
        else if (a == "--only") o.only = next();
        else if (a == "--keep") o.keep = true;
        else if (a == "--repeats") o.repeats = std::atoi(next().c_str());
        else if (a == "--hour-minutes") o.hourMinutes = std::atof(next().c_str());
        else if (a == "--speed-audio") o.speedAudio = next();
        else if (a == "--minutes") o.speedMinutes = std::atof(next().c_str());
        else return false;
        // clang-format on
    }
    // --speed-audio is enough by itself; the benchmark needs both the decoder and the work folder.
    return !o.speedAudio.empty() || (!o.decoder.empty() && !o.work.empty());
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a benchmark that cannot go on may end there
int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: decoder_corpus --decoder PROGRAM --work DIR [--speech DIR] [--repeats N] "
                             "[--only CONDITION] [--hour-minutes M] [--keep]\n"
                             "       decoder_corpus --speed-audio FILE.raw [--minutes M]\n");
        return 2;
    }
    if (!o.speedAudio.empty()) return writeSpeedAudio(o);
    const std::vector<std::vector<float>> speech = loadSpeech(o.speechDir);
    std::vector<std::string> faults;
    // With --only set to "latency" or "speech hour" no condition matches, so this prints just the
    // table's header.
    const int failures = runConditions(o, speech, faults);
    if (!faults.empty()) {
        std::printf("\nfirst faults per condition:\n");
        for (const std::string& f : faults) std::printf("  %s\n", f.c_str());
    }
    if (o.only.empty() || o.only == "latency") runLatency(o);
    if (o.only.empty() || o.only == "speech hour") runSpeechHour(o, speech);
    // Exit status 1 means that the decoder failed in some condition. Missed goals, the latency run
    // and the speech hour don't change it.
    return failures ? 1 : 0;
}
