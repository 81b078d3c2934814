// SPDX-License-Identifier: Apache-2.0
#include "support/PulseWindowFixture.h"

#include "console/CallModes.h"
#include "platform/audio/SoundBackend.h"
#include "platform/components/ToneRoutine.h"
#include "platform/ui/Application.h"
#include "support/Eventually.h"
#include "tones/Audio.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <thread>

namespace talu::test {

using namespace std::chrono_literals;
using platform::audio::PulseBackend;
using platform::audio::SoundBackend;
using platform::ui::TApplication;

// Runs the real window against a private sound daemon, drives it with mouse events and reads back
// what it played. The waits all end in eventually() with event processing on: pumpFor() goes
// through pumpUntil(), and pumpForMoreFrames() through pumpUntilRecorded(). The recorder's frame
// indexes tie the parts together, since heardAt() turns one into a time that a test can compare
// with its own clock readings.
void PulseWindowFixture::SetUp()
{
    ASSERT_TRUE(daemon.start()) << daemon.lastError();
    backend = PulseBackend::create();
    SoundBackend::install(backend);
    // The sink holds `this`, so TearDown() must take it out again before the fixture is gone.
    TApplication::setErrorSink([this](const QString&, const QString& text) { errors << text; });
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
    form = std::make_unique<console::TForm1>();
    form->show();
    // The operator clicks a window that is already painted: its first paint
    // (fonts, glyph caches) must not fall into a sequence's first pump,
    // where it would hold the UI thread while only block 0 is queued.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    pumpFor(std::chrono::milliseconds(100));
}

void PulseWindowFixture::TearDown()
{
    // The window goes while the error sink is still in place, so an error reported during its
    // destruction also lands in `errors` and fails the check at the end.
    form.reset();
    TApplication::setErrorSink(nullptr);
    // CallMode is a global that outlives the window; without the reset the next test in this
    // process would start with the mode this one left.
    console::CallMode = 0;
    SoundBackend::install(nullptr);
    backend.reset();
    recorder.stop();
    EXPECT_TRUE(errors.isEmpty()) << "the window reported: " << errors.join(" | ").toStdString();
}

bool PulseWindowFixture::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return eventually(done, timeout, WhileWaiting::ProcessEvents, 2ms);
}

void PulseWindowFixture::pumpFor(std::chrono::milliseconds duration)
{
    const auto until = Clock::now() + duration;
    // The predicate ends the wait; the extra second only keeps the timeout from cutting it short.
    pumpUntil([&] { return Clock::now() >= until; }, duration + 1s);
}

bool PulseWindowFixture::pumpUntilRecorded(const std::function<bool(const std::vector<int16_t>&)>& done,
                                           std::chrono::milliseconds timeout)
{
    // Waits for the next arrivals a few ms at a time, so the window stays
    // served while the recording grows.
    bool recorded = false;
    // waitUntil() itself blocks for up to 5 ms, so no further pause is asked for between passes. A
    // broken recording ends the loop too, but the result stays that of `recorded`, so the caller
    // sees false.
    eventually(
        [&] {
            recorded = recorder.waitUntil(done, 5ms);
            return recorded || recorder.broken();
        },
        timeout, WhileWaiting::ProcessEvents, 0ms);
    return recorded;
}

bool PulseWindowFixture::pumpForMoreFrames(size_t frames, std::chrono::milliseconds timeout)
{
    // The target is fixed at the call: with 1000 frames recorded and 512 asked for, the wait ends
    // at 1512, however the data is split into chunks.
    const size_t target = recorder.frames() + frames;
    return pumpUntilRecorded([target](const auto& s) { return s.size() >= target; }, timeout);
}

void PulseWindowFixture::click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

void PulseWindowFixture::press(QWidget* w)
{
    // Leaves the button down until release() is called on the same control, so a test can pump
    // events while it is held.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

void PulseWindowFixture::release(QWidget* w)
{
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// clang-format off
QString PulseWindowFixture::display() const { return form->ILSegmentText1->Text(); }
QString PulseWindowFixture::readout() const { return form->ILSegmentText2->Text(); }
// clang-format on

std::vector<int16_t> PulseWindowFixture::poolSamples(int32_t first, int32_t count)
{
    std::vector<int16_t> out;
    out.reserve(size_t(count) * size_t(calls::kBlockSamples));
    for (int32_t b = first; b < first + count; ++b) {
        const char* d = tones::ToneBlocks[size_t(b)].lpData;
        for (int32_t i = 0; i < calls::kBlockSamples; ++i)
            out.push_back(int16_t(uint16_t(uint8_t(d[2 * i]) | (uint8_t(d[2 * i + 1]) << 8))));
    }
    return out;
}

PulseWindowFixture::Clock::time_point PulseWindowFixture::heardAt(size_t index) const
{
    const auto arrival = recorder.arrivalOf(index);
    // A frame that has not been recorded counts as later than any real time, so a check that it
    // was heard before some deadline fails.
    if (!arrival) return Clock::time_point::max();
    // At 22050 Hz, 441 frames behind this one in the chunk put it 20 ms before the chunk's
    // arrival.
    const auto after = std::chrono::duration<double>(double(arrival->framesAfterInChunk) / PulseDaemon::kSampleRate);
    return arrival->time - std::chrono::duration_cast<Clock::duration>(after);
}

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    // Negative when b is earlier than a.
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<int16_t> pilotRun(size_t buffers)
{
    constexpr size_t kFrames = 1024;
    std::vector<int16_t> out(buffers * kFrames);
    // Declared outside the loop so that each buffer takes up the phase where the one before left
    // it; a fresh phase per buffer would put a jump at every 1024th frame.
    float phase = 0.0f;
    const float ratio = float(3300.0 / 22050.0);
    for (size_t b = 0; b < buffers; ++b)
        platform::components::makeTone(std::span<int16_t>(out).subspan(b * kFrames, kFrames), 20000, ratio, phase);
    return out;
}

int16_t mixed(int16_t a, int16_t b)
{
    // The sum is taken in 32 bits and clamped before narrowing: 30000 + 10000 gives 32767 instead
    // of wrapping to a negative value.
    return int16_t(std::clamp(int32_t(a) + int32_t(b), -32768, 32767));
}

}  // namespace talu::test
