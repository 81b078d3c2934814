// SPDX-License-Identifier: Apache-2.0
#include "support/PulseSignal.h"

#include "support/PulseDaemon.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace talu::test {

// Makes 16-bit test signals, turns them into bytes and back, and looks for them in recordings.
// findSequence() and longestMatchedPrefix() both rest on matchLength(), so they skip the same
// leading samples. playThroughPacat() sends a signal the other way: toBytes() fills a file, and a
// pacat child plays it.
std::vector<int16_t> sineSamples(double frequency, double amplitude, size_t count, uint32_t rate, size_t first,
                                 double phase)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        // Counting from `first` lets a signal be made in pieces: a call with first = 1024
        // continues one that made 1024 samples from 0 at the same phase.
        const double t = double(first + i) / rate;
        out[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * frequency * t + phase)));
    }
    return out;
}

std::vector<char> toBytes(std::span<const int16_t> samples)
{
    std::vector<char> out(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Going through uint16_t keeps the bit pattern and makes the shift one of a non-negative
        // value: -2 becomes 0xFFFE, stored as FE, FF.
        const auto u = uint16_t(samples[i]);
        out[2 * i] = char(u & 0xFF);
        out[2 * i + 1] = char(u >> 8);
    }
    return out;
}

std::vector<int16_t> fromBytes(const char* data, size_t bytes)
{
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> out(bytes / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(uint16_t(uint8_t(data[2 * i]) | (uint8_t(data[2 * i + 1]) << 8)));
    return out;
}

namespace {

// Counts equal samples from `skip` on and stops at the first difference or at either end; the
// skipped samples are not in the result.
size_t matchLength(std::span<const int16_t> recording, size_t at, std::span<const int16_t> sequence, size_t skip)
{
    size_t n = 0;
    while (skip + n < sequence.size() && at + skip + n < recording.size()
           && recording[at + skip + n] == sequence[skip + n])
        ++n;
    return n;
}

}  // namespace

std::optional<size_t> findSequence(std::span<const int16_t> recording, std::span<const int16_t> sequence,
                                   size_t ignoreLeading, size_t from)
{
    // With nothing left to compare, every position would count as a match.
    if (ignoreLeading >= sequence.size()) return std::nullopt;
    const size_t need = sequence.size() - ignoreLeading;
    // The whole sequence must fit, its ignored samples included, so `at` can be returned as the
    // place of sequence[0].
    for (size_t at = from; at + sequence.size() <= recording.size(); ++at)
        if (matchLength(recording, at, sequence, ignoreLeading) == need) return at;
    return std::nullopt;
}

size_t longestMatchedPrefix(std::span<const int16_t> recording, std::span<const int16_t> sequence, size_t ignoreLeading)
{
    size_t best = 0;
    // Unlike in findSequence(), the sequence may run past the end here, so a recording that was
    // cut off still reports how much of it matched.
    for (size_t at = 0; at + ignoreLeading < recording.size(); ++at)
        best = std::max(best, matchLength(recording, at, sequence, ignoreLeading));
    return best;
}

std::optional<size_t> firstNonZero(std::span<const int16_t> samples, size_t from)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (samples[i] != 0) return i;
    return std::nullopt;
}

std::optional<size_t> lastNonZero(std::span<const int16_t> samples)
{
    // The test comes before the decrement, so index 0 is still looked at and an empty span ends at
    // once without wrapping around.
    for (size_t i = samples.size(); i-- > 0;)
        if (samples[i] != 0) return i;
    return std::nullopt;
}

std::string auxChannelMap(int channels)
{
    std::string map;
    for (int c = 0; c < channels; ++c) map += (c ? ",aux" : "aux") + std::to_string(c);
    return map;
}

PulseChild playThroughPacat(const PulseDaemon& daemon, std::span<const int16_t> samples, const std::string& sink,
                            int channels)
{
    static int counter = 0;
    const std::string file = daemon.runtimeDir() + "/pacat-" + std::to_string(++counter) + ".raw";
    {
        const auto bytes = toBytes(samples);
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string map = channels == 1 ? std::string("mono") : auxChannelMap(channels);
    PulseChild child;
    child.start({"pacat", "--playback", "-d", sink.empty() ? std::string(PulseDaemon::kSinkName) : sink,
                 "--format=s16le", "--rate=22050", "--channels=" + std::to_string(channels), "--raw", "--volume=65536",
                 "--channel-map=" + map, file},
                daemon.environment(), daemon.runtimeDir() + "/pacat.log");
    return child;
}

}  // namespace talu::test
