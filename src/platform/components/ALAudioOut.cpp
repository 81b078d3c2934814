// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ALAudioOut.h"

#include "platform/audio/DeviceError.h"
#include "platform/audio/DeviceName.h"
#include "platform/audio/SoundBackend.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace talu::platform::components {

using audio::EALAudioError;
using audio::kCantOpenDevice;
using audio::kCantPauseDevice;
using audio::kCantRestartDevice;

namespace {

audio::PcmFormat pcmFormat(const StreamFormat& format)
{
    return {uint32_t(std::lround(format.sampleRate)), uint16_t(format.channels), uint16_t(format.bitsPerSample)};
}

}  // namespace

TALAudioOut::TALAudioOut() = default;

TALAudioOut::~TALAudioOut()
{
    thread::MutexLock entry(m_entryMutex);
    thread::MutexLock lock(m_mutex);
    m_alive.reset();  // under the lock: the completion thread copies it when it posts
    m_enabled = false;
    clearHeld();
    try {
        closeStream();
    } catch (...) {
        // The device is released either way; there is nobody left to tell.
    }
}

// --- settings -------------------------------------------------------------

std::string TALAudioOut::DeviceName() const
{
    thread::MutexLock lock(m_mutex);
    return m_deviceName;
}

void TALAudioOut::setDeviceName(const std::string& name)
{
    thread::MutexLock lock(m_mutex);
    m_deviceName = name;
}

uint32_t TALAudioOut::PrefillInterval() const
{
    thread::MutexLock lock(m_mutex);
    return m_prefillMs;
}

void TALAudioOut::setPrefillInterval(uint32_t milliseconds)
{
    thread::MutexLock lock(m_mutex);
    m_prefillMs = milliseconds;
}

std::string TALAudioOut::mediaName() const
{
    thread::MutexLock lock(m_mutex);
    return m_mediaName;
}

void TALAudioOut::setMediaName(const std::string& name)
{
    thread::MutexLock lock(m_mutex);
    m_mediaName = name;
}

bool TALAudioOut::Enabled() const
{
    thread::MutexLock lock(m_mutex);
    return m_enabled;
}

void TALAudioOut::setEnabled(bool enabled)
{
    thread::MutexLock entry(m_entryMutex);
    thread::MutexLock lock(m_mutex);
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (!enabled) {
        endSoundIfDone();
        return;  // nothing is closed, reset or paused
    }

    ++m_keying;
    m_failureTold = false;
    m_started = false;
    m_prefilledMs = 0;
    m_paused = true;
    try {
        if (m_remembered) {
            // Whatever was still held belongs to the sound this reopen cuts off.
            clearHeld();
            closeStream();
            openStream(*m_remembered);
        } else if (m_open) {
            if (uint32_t r = m_device->pause()) throw EALAudioError(kCantPauseDevice, r);
        }
    } catch (...) {
        m_failureTold = true;  // the caller is told
        throw;
    }
}

uint64_t TALAudioOut::keying() const
{
    thread::MutexLock lock(m_mutex);
    return m_keying;
}

// --- arriving items ---------------------------------------------------------

void TALAudioOut::onStart(const StreamFormat& format)
{
    thread::MutexLock entry(m_entryMutex);
    thread::MutexLock lock(m_mutex);
    if (!m_enabled) {
        m_remembered = format;
        return;
    }
    m_held.push_back({Item::Start, format, nullptr});
    // Once playing, a start notice waits for the next completion, or for the
    // next buffer to arrive, whichever comes first.
    if (m_started) return;
    try {
        handleHeld();
    } catch (...) {
        m_failureTold = true;  // raised to the sender, the generator's switch
        throw;
    }
}

void TALAudioOut::onBuffer(const StreamBuffer& buffer)
{
    static_assert(std::endian::native == std::endian::little, "device buffers hold little-endian PCM");
    thread::MutexLock entry(m_entryMutex);
    thread::MutexLock lock(m_mutex);
    if (!m_enabled || !buffer.isInt16() || heldBuffers() >= kMaxHeldBuffers) {
        ++m_dropped;
        return;
    }
    const auto samples = buffer.int16();
    BufferPtr copy = takeBuffer(buffer.frames());
    copy->bytes.resize(samples.size_bytes());
    std::memcpy(copy->bytes.data(), samples.data(), samples.size_bytes());
    copy->header.lpData = copy->bytes.data();
    copy->header.dwBufferLength = uint32_t(copy->bytes.size());
    m_held.push_back({Item::Buffer, {}, std::move(copy)});

    // Once playing, a buffer waits while the device holds more than one,
    // so that the queue stays at about the prefill.
    const bool hold = m_started && m_inFlight.size() > 1 && !noticeHeld();
    if (hold) return;
    try {
        handleHeld();
    } catch (const std::exception& error) {
        // Buffers come on the generator's clock thread, where nobody could
        // tell the operator.
        announce(error.what());
        throw;
    }
}

void TALAudioOut::onStop()
{
    thread::MutexLock entry(m_entryMutex);
    thread::MutexLock lock(m_mutex);
    if (!m_enabled) {
        m_remembered.reset();
        return;
    }
    m_held.push_back({Item::Stop, {}, nullptr});
    try {
        handleHeld();
        // A stream shorter than the prefill plays what it has.
        if (!m_started && m_paused && m_open) {
            m_started = true;
            restartPlayback();
        }
    } catch (...) {
        m_failureTold = true;  // raised to the sender, the generator's switch
        throw;
    }
}

// --- handling held items ------------------------------------------------------

void TALAudioOut::handleHeld()
{
    while (!m_held.empty()) {
        Item item = takeHeld();
        if (item.kind == Item::Start && reopenDue())
            reopen(item.format);
        else
            handleItem(item);
    }
    endSoundIfDone();
}

// Closing waits for the completion thread, so it cannot reopen itself: a
// start that needs a reopen, and what follows it, go to the UI thread.
void TALAudioOut::handleHeldOnCompletionThread()
{
    while (!m_held.empty()) {
        if (m_held.front().kind == Item::Start && reopenDue()) {
            postHeldToUiThread();
            return;
        }
        Item item = takeHeld();
        handleItem(item);
    }
    endSoundIfDone();
}

TALAudioOut::Item TALAudioOut::takeHeld()
{
    Item item = std::move(m_held.front());
    m_held.pop_front();
    return item;
}

// Everything but the reopen a start may need.
void TALAudioOut::handleItem(Item& item)
{
    switch (item.kind) {
    case Item::Start:
        restartPrefill();  // the open stream keeps its format
        break;
    case Item::Buffer: handleBuffer(std::move(item.buffer)); break;
    case Item::Stop: m_stopSeen = true; break;
    }
}

bool TALAudioOut::reopenDue() const
{
    return !m_open || m_stopSeen;
}

void TALAudioOut::restartPrefill()
{
    m_started = false;
    m_prefilledMs = 0;
    m_paused = true;
}

void TALAudioOut::reopen(const StreamFormat& format)
{
    restartPrefill();
    closeStream();
    openStream(format);
}

void TALAudioOut::handleBuffer(BufferPtr buffer)
{
    if (!m_open) {
        ++m_dropped;
        release(std::move(buffer));
        return;
    }
    audio::WaveHeader* header = &buffer->header;
    m_device->prepare(header);
    if (m_device->write(header) != audio::kResultOk) {
        // A device that takes nothing would never hand the buffer back.
        m_device->unprepare(header);
        ++m_dropped;
        release(std::move(buffer));
        return;
    }
    const uint32_t frames = buffer->frames;
    m_inFlight.push_back(std::move(buffer));
    ++m_written;
    m_endTold = false;
    if (m_started) return;
    m_prefilledMs += uint64_t(frames) * 1000u / std::max<uint64_t>(1, uint64_t(std::lround(m_format.sampleRate)));
    if (m_prefilledMs > m_prefillMs) {
        // Started even if the restart fails: the stream then stays paused
        // until it is next reopened.
        m_started = true;
        if (m_paused) restartPlayback();
    }
}

bool TALAudioOut::noticeHeld() const
{
    return std::any_of(m_held.begin(), m_held.end(), [](const Item& i) { return i.kind != Item::Buffer; });
}

size_t TALAudioOut::heldBuffers() const
{
    return size_t(std::count_if(m_held.begin(), m_held.end(), [](const Item& i) { return i.kind == Item::Buffer; }));
}

void TALAudioOut::clearHeld()
{
    for (auto& item : m_held)
        if (item.buffer) release(std::move(item.buffer));
    m_held.clear();
}

// Nothing more reaches the device until it is fed anew: a stop notice was
// handled (what follows a stop reopens the stream), or the output is off
// with nothing left held. The device may then finish the sound at once.
void TALAudioOut::endSoundIfDone()
{
    if (!m_open || m_endTold || !(m_stopSeen || (!m_enabled && heldBuffers() == 0))) return;
    m_endTold = true;
    m_device->soundEnds();
}

void TALAudioOut::postHeldToUiThread()
{
    if (m_heldPosted) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // stays held until the next item arrives
    m_heldPosted = true;
    std::weak_ptr<int> alive = m_alive;
    QMetaObject::invokeMethod(
        app,
        [this, alive] {
            // The output is destroyed on this same thread, so it cannot go
            // away between this check and the call.
            if (!alive.expired()) runPostedHeld();
        },
        Qt::QueuedConnection);
}

void TALAudioOut::runPostedHeld()
{
    thread::MutexLock entry(m_entryMutex);
    thread::MutexLock lock(m_mutex);
    m_heldPosted = false;
    try {
        handleHeld();
    } catch (const std::exception& error) {
        // Raised inside the event loop, where no handler of ours could catch
        // it; the stream stays closed or paused until next switched on.
        ++m_droppedErrors;
        announce(error.what());
    }
}

void TALAudioOut::announce(const std::string& message)
{
    if (m_failureTold) return;
    m_failureTold = true;
    ++m_announced;
    emit m_failures.failed(m_keying, QString::fromStdString(message));
}

// --- the device stream ----------------------------------------------------------

// Never on the completion thread.
void TALAudioOut::openStream(const StreamFormat& format)
{
    audio::SoundBackend* backend = audio::SoundBackend::current();
    if (!backend) throw EALAudioError(kCantOpenDevice, audio::kResultNoDriver);
    if (!audio::isDefaultDevice(m_deviceName)) throw EALAudioError(kCantOpenDevice, audio::kResultBadDevice);

    auto device = backend->createWaveOut({m_mediaName, "production"});
    const uint64_t generation = ++m_generation;
    device->setLostHandler([this, generation](bool) { onDeviceLost(generation); });
    m_completions.accept();  // notices from the open on wait for the thread started below
    const uint32_t r = device->open(pcmFormat(format), [this, generation](audio::WaveHeader* header) {
        onDeviceDone(generation, header);
    });
    if (r != audio::kResultOk) {
        m_completions.stop();  // no thread runs yet
        throw EALAudioError(kCantOpenDevice, r);
    }

    m_device = std::move(device);
    m_format = format;
    m_open = true;
    m_paused = true;
    m_started = false;
    m_prefilledMs = 0;
    m_stopSeen = false;
    m_endTold = false;
    m_completions.start({[this](Notice& notice) { handleCompletion(notice); }});

    if (const uint32_t p = m_device->pause()) {
        try {
            closeStream();
        } catch (...) {
            // The pause failure is the one to report.
        }
        throw EALAudioError(kCantPauseDevice, p);
    }
}

// Never on the completion thread. Lets go of m_mutex while it waits for the
// completion thread, whose notice under way may be waiting for it.
void TALAudioOut::closeStream()
{
    if (!m_open) return;
    m_open = false;  // completions that come in from here on are ignored
    ++m_generation;
    const uint32_t r = m_device->reset();
    m_mutex.unlock();
    m_completions.stop();
    m_mutex.lock();

    for (auto& buffer : m_inFlight) {
        m_device->unprepare(&buffer->header);
        release(std::move(buffer));
    }
    m_inFlight.clear();
    m_device->close();
    m_device.reset();
    if (r != audio::kResultOk) throw EALAudioError(kCantRestartDevice, r);
}

void TALAudioOut::restartPlayback()
{
    if (const uint32_t r = m_device->restart()) throw EALAudioError(kCantRestartDevice, r);
    m_paused = false;
}

// --- buffers --------------------------------------------------------------------

TALAudioOut::BufferPtr TALAudioOut::takeBuffer(uint32_t frames)
{
    BufferPtr buffer;
    if (m_pool.empty()) {
        buffer = std::make_unique<DeviceBuffer>();
    } else {
        buffer = std::move(m_pool.back());
        m_pool.pop_back();
    }
    buffer->header = {};
    buffer->frames = frames;
    return buffer;
}

void TALAudioOut::release(BufferPtr buffer)
{
    m_pool.push_back(std::move(buffer));
}

// --- completions -------------------------------------------------------------------

// The device's done handler: may run on a backend thread or inside reset();
// it only queues the notice.
void TALAudioOut::onDeviceDone(uint64_t generation, audio::WaveHeader* header)
{
    m_completions.post({generation, header});
}

// The device's lost handler: as onDeviceDone, it only queues the notice.
void TALAudioOut::onDeviceLost(uint64_t generation)
{
    onDeviceDone(generation, nullptr);
}

void TALAudioOut::handleCompletion(const Notice& notice)
{
    thread::MutexLock lock(m_mutex);
    if (!m_open || notice.generation != m_generation) return;
    if (!notice.header) {
        // Keyed, or sound of this keying still waiting to be heard: the
        // operator would talk into a line that is not keyed.
        if (m_enabled || !m_inFlight.empty()) announce(EALAudioError(kCantOpenDevice, audio::kResultNoDriver).what());
        return;
    }
    auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                           [&](const BufferPtr& b) { return &b->header == notice.header; });
    if (it == m_inFlight.end()) return;
    m_device->unprepare(notice.header);
    release(std::move(*it));
    m_inFlight.erase(it);
    if (m_inFlight.empty() && m_started && !m_stopSeen && heldBuffers() == 0) ++m_underruns;
    try {
        handleHeldOnCompletionThread();
    } catch (const std::exception& error) {
        ++m_droppedErrors;
        announce(error.what());
    }
}

bool TALAudioOut::waitIdle(std::chrono::milliseconds timeout)
{
    return m_completions.waitIdle(timeout);
}

// --- state ----------------------------------------------------------------------

bool TALAudioOut::isOpen() const
{
    thread::MutexLock lock(m_mutex);
    return m_open;
}

bool TALAudioOut::isStarted() const
{
    thread::MutexLock lock(m_mutex);
    return m_started;
}

std::optional<StreamFormat> TALAudioOut::rememberedFormat() const
{
    thread::MutexLock lock(m_mutex);
    return m_remembered;
}

size_t TALAudioOut::buffersInFlight() const
{
    thread::MutexLock lock(m_mutex);
    return m_inFlight.size();
}

size_t TALAudioOut::heldItems() const
{
    thread::MutexLock lock(m_mutex);
    return m_held.size();
}

uint64_t TALAudioOut::buffersWritten() const
{
    thread::MutexLock lock(m_mutex);
    return m_written;
}

uint64_t TALAudioOut::underruns() const
{
    thread::MutexLock lock(m_mutex);
    return m_underruns;
}

uint64_t TALAudioOut::droppedBuffers() const
{
    thread::MutexLock lock(m_mutex);
    return m_dropped;
}

uint64_t TALAudioOut::droppedErrors() const
{
    thread::MutexLock lock(m_mutex);
    return m_droppedErrors;
}

uint64_t TALAudioOut::announcedFailures() const
{
    thread::MutexLock lock(m_mutex);
    return m_announced;
}

}  // namespace talu::platform::components
