// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseBackend.h"

#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseMainloop.h"
#include "platform/audio/PulseWaveIn.h"
#include "platform/audio/PulseWaveOut.h"

namespace talu::platform::audio {

// Hands out playback and record streams that share this backend and, through context(), one server
// connection. create() returns a shared_ptr because the stream factories pass shared_from_this()
// on. Construction makes only the mainloop; connecting waits for the first context() call.
std::shared_ptr<PulseBackend> PulseBackend::create()
{
    return std::shared_ptr<PulseBackend>(new PulseBackend());
}

PulseBackend::PulseBackend() : m_loop(std::make_shared<PulseMainloop>()) {}

PulseBackend::~PulseBackend()
{
    // The context goes before the mainloop it runs on.
    thread::MutexLock lock(m_contextMutex);
    m_context.reset();
}

std::unique_ptr<WaveOut> PulseBackend::createWaveOut(const StreamInfo& info)
{
    return std::make_unique<PulseWaveOut>(shared_from_this(), info);
}

std::unique_ptr<WaveIn> PulseBackend::createWaveIn(const StreamInfo& info)
{
    return std::make_unique<PulseWaveIn>(shared_from_this(), info);
}

std::shared_ptr<PulseContext> PulseBackend::context(uint32_t& result)
{
    thread::MutexLock lock(m_contextMutex);
    if (m_context) {
        // Scoped to this check: start() and the old context's destructor below take the mainloop
        // lock themselves.
        MainloopLock loopLock(*m_loop);
        if (!m_context->isGone() && !m_context->connectTimedOut()) {
            result = kResultOk;
            return m_context;
        }
    }
    // Gone for good: devices still on it keep it until they close.
    m_context = PulseContext::start(m_loop, result);
    // Null when start() failed; `result` then says why, and the next call tries again.
    return m_context;
}

}  // namespace talu::platform::audio
