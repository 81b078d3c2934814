// SPDX-License-Identifier: Apache-2.0
#pragma once

// The console as it runs for an operator, for end-to-end tests: a private
// PulseAudio daemon, PulseBackend installed as the process's sound system,
// the real TForm1 on the offscreen platform, and a recorder of the null
// sink's monitor, so that what the window plays can be read back sample for
// sample and a signal played into the sink reaches the window's capture.

#include "console/Unit4.h"
#include "platform/audio/PulseBackend.h"
#include "support/PulseDaemon.h"
#include "support/PulseRecorder.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace talu::test {

// Order of SetUp: daemon, backend, error sink, recorder (waited for until its
// first data came, which a fresh monitor recording delivers late), window.
// TearDown destroys the window first, then the backend, then the recorder;
// the daemon goes with the fixture. Every error the window would have shown
// in a message box lands in `errors`, and TearDown expects none.
//
// Everything here runs on the test's (UI) thread. Waits are bounded and
// pump the UI thread's events while they wait, as the message loop would.
class PulseWindowFixture : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override;
    void TearDown() override;

    // Pumps events until done() holds or the timeout passes; done()'s last
    // result. Sleeps at most a few ms between passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Pumps events for this long.
    void pumpFor(std::chrono::milliseconds duration);
    // Pumps events until done(recording) holds, checking at every arrival of
    // monitor data; false on a timeout or when the recording broke.
    bool pumpUntilRecorded(const std::function<bool(const std::vector<int16_t>&)>& done,
                           std::chrono::milliseconds timeout);
    // Pumps until the recording is `frames` longer than now.
    bool pumpForMoreFrames(size_t frames, std::chrono::milliseconds timeout);

    // Real mouse events at the centre of a control.
    void click(QWidget* w);
    void press(QWidget* w);
    void release(QWidget* w);

    QString display() const;  // ILSegmentText1
    QString readout() const;  // ILSegmentText2

    // The samples that pool blocks [first, first + count) hold now: what
    // the last sequence queued, until the next one refills them.
    static std::vector<int16_t> poolSamples(int32_t first, int32_t count);

    // When the sound of recorded frame `index` reached the monitor: the
    // arrival of its chunk, less the frames that came after it in the chunk.
    Clock::time_point heardAt(size_t index) const;

    PulseDaemon daemon;
    std::shared_ptr<platform::audio::PulseBackend> backend;
    PulseRecorder recorder;
    std::unique_ptr<console::TForm1> form;
    QStringList errors;
};

// Milliseconds from a to b.
double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b);

// What the pilot generator makes in its first `buffers` buffers of a run:
// 3300 Hz at amplitude 20000 from phase 0, 1024 frames per buffer, the
// phase carried from buffer to buffer.
std::vector<int16_t> pilotRun(size_t buffers);

// a + b clamped to 16 bits, as the sound server mixes two streams at full
// volume.
int16_t mixed(int16_t a, int16_t b);

}  // namespace talu::test
