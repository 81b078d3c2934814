// SPDX-License-Identifier: Apache-2.0
#include "decoder/DecoderRun.h"

#include <sndfile.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace talu::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Undoes the division by 32768 made when the corpus was rendered. The clamp comes before the cast
// because +1.0 scales to 32768, one more than int16_t holds; it becomes 32767.
std::vector<int16_t> toPcm(const std::vector<float>& samples)
{
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(double(samples[i]) * 32768.0, -32768.0, 32767.0)));
    return pcm;
}

// Splits what arrived into lines; keeps a partial line for later.
void takeLines(std::string& pending, std::vector<nlohmann::json>& events, double fedSeconds, bool paced)
{
    // One read may bring several lines or part of one, so complete lines are taken off the front
    // and the rest waits in `pending` for the next call.
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.empty()) continue;
        // With exceptions turned off, a bad line comes back as discarded; it is reported and
        // skipped, and the run goes on.
        nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
        if (e.is_discarded()) {
            std::fprintf(stderr, "decoder_corpus: not a JSON line: %s\n", line.c_str());
            continue;
        }
        // Records how many seconds of sound had been fed when the event was read, so it can be set
        // against the call's times in the truth.
        if (paced) e["fed_s"] = fedSeconds;
        events.push_back(std::move(e));
    }
}

}  // namespace

void writeWav(const std::string& path, const std::vector<float>& samples, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    const std::vector<int16_t> pcm = toPcm(samples);
    sf_write_short(f, pcm.data(), sf_count_t(pcm.size()));
    sf_close(f);
}

// Writes bare samples in the machine's byte order with no header, so the reader has to be told the
// rate.
void writeRaw(const std::string& path, const std::vector<float>& samples)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    const std::vector<int16_t> pcm = toPcm(samples);
    std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), f);
    std::fclose(f);
}

std::vector<float> readSound(const std::string& path, int& rate)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> out(size_t(info.frames));
    // Frames are interleaved, so this keeps the first channel only: in a stereo file frame 5 is
    // read from all[10].
    for (size_t i = 0; i < out.size(); ++i) out[i] = all[i * size_t(info.channels)];
    rate = info.samplerate;
    return out;
}

DecoderResult decodeFile(const std::string& decoder, const std::string& file)
{
    DecoderResult r;
    const std::string cmd = "'" + decoder + "' --json '" + file + "'";
    const auto t0 = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot start " + decoder);
    std::string pending;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        pending.append(buf, n);
        takeLines(pending, r.events, 0, false);
    }
    const int status = pclose(p);
    // Taken after pclose, so it covers the decoder's whole life from start to exit.
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // A decoder ended by a signal has no exit code and is given -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Completes a last line that came without a newline; if nothing was left, the empty line is
    // skipped.
    pending += '\n';
    takeLines(pending, r.events, 0, false);
    return r;
}

DecoderResult decodePaced(const std::string& decoder, const std::vector<float>& samples, int rate)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    const std::string rateText = std::to_string(rate);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // If the child kept this write end, it would never see the end of its own input.
        close(in[1]);
        close(out[0]);
        execl(decoder.c_str(), decoder.c_str(), "--json", "--rate", rateText.c_str(), "-", static_cast<char*>(nullptr));
        // _exit skips the parent's exit handlers and stdio buffers, which the child holds copies
        // of.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, reading the decoder's output could never reach its
    // end.
    close(out[1]);
    // If the decoder quits early, write then fails and the feeding loop stops, instead of the
    // signal ending the benchmark. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    fcntl(out[0], F_SETFL, O_NONBLOCK);

    DecoderResult r;
    const std::vector<int16_t> pcm = toPcm(samples);
    // About 10 ms of sound: 220 samples at 22050 Hz.
    const size_t chunk = size_t(rate / 100);
    std::string pending;
    const auto t0 = Clock::now();
    size_t fed = 0;
    // Waits up to waitMs for output and makes one read. True means bytes arrived; a timeout, an
    // error and the end of the output all give false.
    auto drain = [&](int waitMs) {
        pollfd pf{out[0], POLLIN, 0};
        if (poll(&pf, 1, waitMs) <= 0) return false;
        char buf[8192];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, size_t(n));
        takeLines(pending, r.events, double(fed) / rate, true);
        return true;
    };
    while (fed < pcm.size()) {
        const size_t n = std::min(chunk, pcm.size() - fed);
        if (write(in[1], pcm.data() + fed, n * 2) != ssize_t(n * 2)) break;
        fed += n;
        // Counted from t0 and the total fed, not from the previous chunk, so rounding and late
        // wake-ups do not add up: sample 22050 is due at 1 s.
        const auto due = t0 + std::chrono::duration<double>(double(fed) / rate);
        while (Clock::now() < due) {
            const int ms = int(std::ceil(std::chrono::duration<double, std::milli>(due - Clock::now()).count()));
            // Output is read while waiting, so events are stamped close to their arrival. After a
            // false the rest of the wait is slept, since at the end of the output poll returns at
            // once and the loop would spin.
            if (!drain(std::max(ms, 0))) std::this_thread::sleep_until(due);
        }
    }
    // Closing the pipe tells the decoder that the sound is over. Its remaining events are then
    // read until its output ends or 2 s pass with nothing new.
    close(in[1]);
    while (drain(2000)) {}
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

}  // namespace talu::bench
