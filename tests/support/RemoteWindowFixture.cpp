// SPDX-License-Identifier: Apache-2.0
#include "support/RemoteWindowFixture.h"

#include "platform/audio/SoundBackend.h"
#include "platform/ui/Application.h"

#include <QTest>

namespace talu::test {

using namespace std::chrono_literals;

// Builds the same window as the base fixture, but with its sound connection led through a delaying
// proxy. It repeats the base's steps instead of calling them, because the process must be pointed
// at the proxy between the recorder's start and the window's creation.
void RemoteWindowFixture::SetUp()
{
    ASSERT_TRUE(daemon.start()) << daemon.lastError();
    remote = std::make_unique<RemoteServer>(daemon, line());
    ASSERT_TRUE(remote->start()) << remote->lastError();
    backend = platform::audio::PulseBackend::create();
    platform::audio::SoundBackend::install(backend);
    platform::ui::TApplication::setErrorSink([this](const QString&, const QString& text) { errors << text; });
    // The recorder connects first, over the daemon's socket; only the
    // window's sound system goes through the proxy.
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
    remote->pointProcessHere();
    form = std::make_unique<console::TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    pumpFor(200ms);
    // Without this check, a window that reached the daemon directly would let the tests pass with
    // no delay at all.
    ASSERT_GT(remote->proxy()->connections(), 0u) << "the window's sound system did not come through the proxy";
}

void RemoteWindowFixture::TearDown()
{
    PulseWindowFixture::TearDown();
    // Comes after the base has removed the window and the backend, because destroying `remote`
    // stops the proxy and puts PULSE_SERVER back.
    remote.reset();
}

}  // namespace talu::test
