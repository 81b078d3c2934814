// SPDX-License-Identifier: Apache-2.0
// The whole console on a private sound server that is killed while it runs
// and started again: the window in this process on the offscreen platform
// over PulseBackend, errors caught through the application's error sink.
//
// While the server is gone the window keeps processing events; a call shows
// the audio-device error and no text of a call; the pilot's switching on
// reports its device error; the line monitor drops its device errors and
// keeps capturing in the sense that it tries again; a keying of the pilot
// that cannot open is taken back. Once the server is back
// the line monitor restarts by itself (its readout follows the line again)
// and the next call opens the tone output again and is heard.

#include "console/CallModes.h"
#include "console/Unit4.h"
#include "platform/audio/PulseBackend.h"
#include "platform/ui/Application.h"
#include "support/Eventually.h"
#include "support/PulseDaemon.h"
#include "support/PulseRecorder.h"
#include "support/PulseSignal.h"
#include "tones/Audio.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using console::TForm1;
using platform::audio::PulseBackend;
using platform::audio::SoundBackend;
using platform::ui::TApplication;
using Clock = std::chrono::steady_clock;

// Every wait here serves the UI thread: the console's queued calls run.
constexpr auto kServeWindow = WhileWaiting::ProcessEvents;

// A zero timer posted now has run: the event loop is not stuck.
bool processesEvents(std::chrono::milliseconds within)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    return eventually([&] { return ran; }, within, kServeWindow);
}

std::vector<int16_t> blockSamples(int block)
{
    const char* d = tones::ToneBlocks[size_t(block)].lpData;
    return fromBytes(d, size_t(tones::BlockBytes));
}

class ServerLossConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        SoundBackend::install(PulseBackend::create());
        TApplication::setErrorSink([this](const QString&, const QString& text) { m_errors << text; });
        m_form = std::make_unique<TForm1>();
        m_form->show();
    }
    void TearDown() override
    {
        m_form.reset();
        TApplication::setErrorSink(nullptr);
        console::CallMode = 0;
        SoundBackend::install(nullptr);
    }

    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }
    QString display() const { return m_form->ILSegmentText1->Text(); }
    QString readout() const { return m_form->ILSegmentText2->Text(); }

    // The capture reaches the readout: a call's own tone comes back through
    // the sink's monitor, the default source. 1207 Hz lies in bin 14
    // (1206 Hz), 1479 Hz in bin 17 (1464 Hz).
    bool readoutFollowsTheCall()
    {
        return eventually([&] { return readout() == "1206" || readout() == "1464"; }, 6s, kServeWindow);
    }

    PulseDaemon m_daemon;
    std::unique_ptr<TForm1> m_form;
    QStringList m_errors;
};

TEST_F(ServerLossConsoleTest, ConsoleSurvivesTheServerGoingAndUsesItAgainOnceBack)
{
    auto& in = *m_form->ALAudioIn1;
    ASSERT_TRUE(in.isCapturing());
    click(m_form->FreeButton5);
    ASSERT_EQ(display(), " 5 1207/1479");
    ASSERT_TRUE(readoutFollowsTheCall()) << "the line monitor never measured the call; readout "
                                         << readout().toStdString();

    // --- the server goes -------------------------------------------------
    m_daemon.kill();
    ASSERT_TRUE(eventually([&] { return in.failedRestarts() >= 1; }, 5s, kServeWindow))
        << "capture never noticed the loss";
    EXPECT_TRUE(processesEvents(200ms)) << "the window stopped processing events";
    EXPECT_TRUE(in.isCapturing());

    const QString shown = display();
    const auto tCall = Clock::now();
    click(m_form->FreeButton5);   // shows its text after the last block
    click(m_form->FreeButton31);  // shows its text before the first block
    EXPECT_LT(Clock::now() - tCall, 3s) << "a call without a server hangs the window";
    ASSERT_EQ(m_errors.size(), 2) << m_errors.join("; ").toStdString();
    for (const QString& e : m_errors) EXPECT_TRUE(e.startsWith("Can't open audio device. - ")) << e.toStdString();
    EXPECT_EQ(display(), shown) << "a call that was not sent is shown as sent";

    // The pilot's output cannot open: its error is reported and the keying
    // is taken back at once (chain off, the text from before); the release
    // that follows belongs to a press that the error ended.
    QTest::mousePress(m_form->FreeButton32, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(m_errors.size(), 3) << m_errors.join("; ").toStdString();
    EXPECT_TRUE(m_errors.back().startsWith("Can't open audio device. - ")) << m_errors.back().toStdString();
    EXPECT_FALSE(m_form->ALSignalGen1->Enabled());
    EXPECT_FALSE(m_form->ALAudioOut1->Enabled());
    EXPECT_FALSE(m_form->ALAudioOut1->isOpen());
    EXPECT_EQ(display(), shown);
    QTest::mouseRelease(m_form->FreeButton32, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(m_form->ALSignalGen1->Enabled());
    EXPECT_FALSE(m_form->ALAudioOut1->Enabled());
    EXPECT_EQ(display(), shown);

    // The capture's own attempts raise nothing.
    const uint64_t failed = in.failedRestarts();
    EXPECT_TRUE(eventually([&] { return in.failedRestarts() > failed; }, 3s, kServeWindow));
    EXPECT_EQ(m_errors.size(), 3);
    EXPECT_EQ(in.deviceRestarts(), 0u);

    // --- the server is back -------------------------------------------------
    ASSERT_TRUE(m_daemon.restart()) << m_daemon.lastError();
    ASSERT_TRUE(eventually([&] { return in.deviceRestarts() == 1; }, 5s, kServeWindow))
        << "the line monitor stayed down";
    const uint64_t delivered = in.deliveredBuffers();
    ASSERT_TRUE(eventually([&] { return in.deliveredBuffers() > delivered; }, 5s, kServeWindow))
        << "capture restarted but is silent";

    PulseRecorder recorder;
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
    m_form->ILSegmentText2->setText(QStringLiteral("00000"));
    click(m_form->FreeButton5);
    EXPECT_EQ(m_errors.size(), 3) << m_errors.join("; ").toStdString();
    EXPECT_EQ(display(), " 5 1207/1479");
    ASSERT_TRUE(tones::WaveOutHandle && tones::WaveOutHandle->isOpen() && !tones::WaveOutHandle->lost());

    // Heard: the first block of each tone arrives sample for sample.
    const auto first = blockSamples(0), second = blockSamples(15);
    EXPECT_TRUE(
        recorder.waitUntil([&](const std::vector<int16_t>& r) { return findSequence(r, second).has_value(); }, 5s))
        << "the call after the server came back was not heard";
    EXPECT_TRUE(findSequence(recorder.samples(), first).has_value());
    EXPECT_TRUE(readoutFollowsTheCall()) << "the readout does not follow the line after the restart; readout "
                                         << readout().toStdString();
    EXPECT_EQ(in.sinkErrors(), 0u);
}

}  // namespace
}  // namespace talu::test
