// SPDX-License-Identifier: Apache-2.0
#include "decoder/Recorder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace talu::decoder {

namespace {

// Far enough back for the longest call, heard and reported a little after
// its end.
constexpr double kHistorySeconds = 30.0;

// Only these kinds open a file or prolong an open one; event() drops the others, so they do not
// put off its end.
bool recordable(EventKind k)
{
    return k == EventKind::PairCall || k == EventKind::GridCall || k == EventKind::CircularCall;
}

// DIR/NAME.flac, or DIR/NAME-2.flac and on when that is taken.
std::string freePath(const std::string& dir, const std::string& name)
{
    std::filesystem::path p = std::filesystem::path(dir) / (name + ".flac");
    for (int n = 2; std::filesystem::exists(p); ++n)
        p = std::filesystem::path(dir) / (name + "-" + std::to_string(n) + ".flac");
    return p.string();
}

}  // namespace

Recorder::Recorder(RecordSettings settings, std::function<std::string(const Event&)> baseName,
                   std::function<void(const Recording&)> closed, std::function<void(const std::string&)> report)
    : m_settings(std::move(settings)), m_baseName(std::move(baseName)), m_closed(std::move(closed)),
      m_report(std::move(report))
{}

// May still close a file and so call the closed callback from here: whatever that callback refers
// to must outlive the recorder. After finish() there is nothing left to do.
Recorder::~Recorder()
{
    finish();
}

void Recorder::setRate(double rate)
{
    m_rate = rate;
    m_floor.emplace(rate);
    m_history.assign(size_t(std::lround(rate * kHistorySeconds)), 0.0f);
}

void Recorder::samples(double rate, const float* data, std::size_t count)
{
    // The rate starts at 0, so the first samples make the floor and the history; event() ignores
    // calls until then.
    if (rate != m_rate) setRate(rate);
    for (size_t i = 0; i < count; ++i) {
        const float v = data[i];
        // Sample number k sits at k modulo the ring's size, so write() finds it again from its
        // number alone.
        m_history[size_t(m_total % int64_t(m_history.size()))] = v;
        ++m_total;
        if (m_floor->push(v)) endBlock();
    }
}

// Runs once per noise floor block: an open file grows by what came since the last write, up to its
// longest, and is then tested for its end.
void Recorder::endBlock()
{
    if (!m_file) return;
    const int64_t longest = m_startAt + int64_t(std::llround(m_settings.maxSeconds * m_rate));
    write(m_writtenTo, std::min(m_total, longest));
    // Silence counts only once the call is over, so a quiet stretch inside the call cannot end the
    // file. One block with signal starts the count again.
    if (m_total > m_callEndAt)
        m_silentFrames = m_floor->blockSilent() ? m_silentFrames + int64_t(m_floor->blockFrames()) : 0;
    // At 8000 Hz a block has 400 frames, so a limit of 3 s is reached after 60 silent blocks in a
    // row, 24000 frames.
    if (double(m_silentFrames) >= m_settings.silenceSeconds * m_rate || m_total >= longest) close();
}

void Recorder::event(const Event& e)
{
    if (!recordable(e.kind) || m_rate <= 0.0) return;
    // Converted to a sample number, on the same scale as m_total, so that endBlock() can compare
    // the two.
    const auto endAt = int64_t(std::llround((e.startSeconds + e.lengthMs / 1000.0) * m_rate));
    if (m_file) {
        // A call within the message: the file goes on past this one too.
        m_callEndAt = std::max(m_callEndAt, endAt);
        // Silence counted so far may lie before the end of this later call, so the wait begins
        // anew.
        m_silentFrames = 0;
        return;
    }
    open(e);
    m_callEndAt = endAt;
}

void Recorder::open(const Event& e)
{
    const int64_t oldest = std::max<int64_t>(0, m_total - int64_t(m_history.size()));
    // A start older than the ring reaches is moved up to the oldest sample still held: at 8000 Hz
    // the ring has 240000 samples, so with 300000 heard nothing before 60000 can be written.
    m_startAt = std::clamp<int64_t>(std::llround(e.startSeconds * m_rate), oldest, m_total);
    m_open = {freePath(m_settings.dir, m_baseName(e)), double(m_startAt) / m_rate, 0.0, e.kind};
    SF_INFO info{};
    info.samplerate = int(std::lround(m_rate));
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    m_file = sf_open(m_open.path.c_str(), SFM_WRITE, &info);
    // m_file stays null after a failure, so the samples that follow are not written and the next
    // recordable call tries a file of its own.
    if (!m_file) {
        m_report("--record: cannot write " + m_open.path + ": " + sf_strerror(nullptr));
        return;
    }
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // an overdriven line clips, never wraps
    m_silentFrames = 0;
    m_writtenTo = m_startAt;
    // Catches up from the call's start to the present out of the history; endBlock() adds the rest
    // as it comes.
    write(m_startAt, m_total);
}

// Writes the samples [from, to) out of the history ring.
void Recorder::write(int64_t from, int64_t to)
{
    const auto size = int64_t(m_history.size());
    while (from < to) {
        // The range must still be in the ring. Where it wraps it goes out in two pieces: with
        // 240000 slots, 239900 to 240300 is 100 samples from the ring's end, then 300 from its
        // beginning.
        const int64_t at = from % size;
        const int64_t n = std::min(to - from, size - at);
        sf_writef_float(m_file, m_history.data() + at, n);
        from += n;
    }
    m_writtenTo = to;
}

void Recorder::close()
{
    sf_close(m_file);
    // Cleared before the callback, so that the recorder no longer counts as recording when the
    // callback runs.
    m_file = nullptr;
    m_open.lengthSeconds = double(m_writtenTo - m_startAt) / m_rate;
    m_closed(m_open);
}

void Recorder::finish()
{
    if (!m_file) return;
    // Samples after the last full block have not been written yet; without this the file would
    // lose its tail.
    write(m_writtenTo, m_total);
    close();
}

}  // namespace talu::decoder
