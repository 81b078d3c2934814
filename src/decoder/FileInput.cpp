// SPDX-License-Identifier: Apache-2.0
#include "decoder/FileInput.h"

#include "decoder/InputError.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace talu::decoder {

namespace {

// Reads sound from a file or a raw stream and feeds it to a Decoder as mono floats. Both readers
// check the rate, build a decoder of their own, push blocks until the input ends and then call
// finish, which reports what is still held. Events reach the callback during these calls. A read
// error throws InputError before finish, so events already emitted stand but held ones are not
// reported.
constexpr std::size_t kChunkFrames = 8192;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

void checkRate(const std::string& name, double rate)
{
    if (!(rate >= kMinInputRate && rate <= kMaxInputRate)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.10g", rate);
        throw InputError(name + ": unsupported sample rate " + buf + " Hz");
    }
}

namespace {

using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

SoundFile openSoundFile(const std::string& path, SF_INFO& info)
{
    // Open it ourselves first: the system's reason (missing, no permission)
    // says more than the library's.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb"))
        std::fclose(probe);
    else
        throw InputError(path + ": " + std::error_code(errno, std::generic_category()).message());
    SoundFile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw InputError(path + ": unreadable sound file (" + sf_strerror(nullptr) + ")");
    checkRate(path, info.samplerate);
    return file;
}

// One decoded channel of the file.
struct ChannelLine {
    std::size_t index;  // from 0
    FileLine line;
    std::unique_ptr<Decoder> decoder;
};

}  // namespace

SoundFileReport decodeSoundFile(const std::string& path, int channel, const std::function<FileLine(int, int)>& lineFor)
{
    SF_INFO info{};
    const SoundFile file = openSoundFile(path, info);
    if (channel != kAllChannels && (channel < 1 || channel > info.channels))
        throw InputError(path + ": no channel " + std::to_string(channel) + " (the file has "
                         + std::to_string(info.channels) + ")");
    const bool all = channel == kAllChannels;
    std::vector<ChannelLine> lines;
    for (int c = all ? 1 : channel; c <= (all ? info.channels : channel); ++c) {
        FileLine line = lineFor(c, all ? info.channels : 1);
        auto decoder = std::make_unique<Decoder>(info.samplerate, line.emit);
        lines.push_back({std::size_t(c - 1), std::move(line), std::move(decoder)});
    }
    const std::size_t channels = std::size_t(info.channels);
    std::vector<float> interleaved(kChunkFrames * channels);
    std::vector<float> mono(kChunkFrames);
    SoundFileReport report;
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), sf_count_t(kChunkFrames));
        if (got <= 0) break;
        for (ChannelLine& l : lines) {
            for (sf_count_t i = 0; i < got; ++i) {
                const float v = interleaved[size_t(i) * channels + l.index];
                const bool finite = std::isfinite(v);
                report.nonFiniteSamples += finite ? 0 : 1;
                mono[size_t(i)] = finite ? v : 0.0f;
            }
            if (l.line.tap) l.line.tap(info.samplerate, mono.data(), std::size_t(got));
            l.decoder->push(mono.data(), std::size_t(got));
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw InputError(path + ": read error (" + sf_strerror(file.get()) + ")");
    for (ChannelLine& l : lines) l.decoder->finish();
    return report;
}

SoundFileReport decodeSoundFile(const std::string& path, int channel, const Decoder::Emit& emit, const SampleTap& tap)
{
    return decodeSoundFile(path, channel, [&](int, int) { return FileLine{emit, tap}; });
}

void decodeRaw(std::FILE* in, const std::string& name, double rate, const Decoder::Emit& emit, const SampleTap& tap)
{
    checkRate(name, rate);
    Decoder decoder(rate, emit);
    std::vector<unsigned char> bytes(kChunkFrames * 2 + 1);
    std::vector<float> samples(kChunkFrames);
    std::size_t carried = 0;  // an odd byte left from the last read
    const int fd = fileno(in);
    for (;;) {
        // Whatever has arrived, not a whole chunk: a pipe fed in real time
        // would otherwise hold a call back until the chunk fills.
        const ssize_t got = ::read(fd, bytes.data() + carried, kChunkFrames * 2);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw InputError(name + ": read error (" + std::error_code(errno, std::generic_category()).message() + ")");
        if (got == 0) break;
        const std::size_t have = carried + std::size_t(got);
        const std::size_t n = have / 2;
        for (std::size_t i = 0; i < n; ++i) {
            const int16_t v = int16_t(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
            samples[i] = float(v) / 32768.0f;
        }
        carried = have % 2;
        if (carried) bytes[0] = bytes[have - 1];
        if (tap) tap(rate, samples.data(), n);
        decoder.push(samples.data(), n);
    }
    decoder.finish();
}

}  // namespace talu::decoder
