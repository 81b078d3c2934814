// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ALAudioIn.h"

#include "platform/audio/DeviceError.h"
#include "platform/audio/DeviceName.h"
#include "platform/audio/SoundBackend.h"

#include <bit>

#include <sys/resource.h>
#include <unistd.h>

namespace talu::platform::components {

using audio::EALAudioError;
using audio::kCantOpenDevice;
using audio::kCantRestartDevice;
using audio::kCantStartDevice;

using audio::WaveHeader;

// Buffers hold the device's little-endian PCM and are handed to the sinks as
// int16 without conversion.
static_assert(std::endian::native == std::endian::little);

namespace {

// Linux has no "highest below time-critical" class; the nearest is a raised
// nice value for this thread alone, the one the sound server gives itself.
// Without the privilege the call fails and the thread runs at normal
// priority, which the 40 queued buffers absorb.
void raiseCapturePriority()
{
    (void)setpriority(PRIO_PROCESS, id_t(gettid()), -11);
}

}  // namespace

TALAudioIn::TALAudioIn()
{
    m_capture.setQuietInterval(std::chrono::milliseconds(500));
}

TALAudioIn::~TALAudioIn()
{
    try {
        if (isCapturing()) (void)stopCapture();
    } catch (...) {
        // A sink failing on the stop notice must not escape a destructor.
    }
}

// --- settings ---------------------------------------------------------------

std::string TALAudioIn::DeviceName() const
{
    thread::MutexLock lock(m_mutex);
    return m_deviceName;
}

void TALAudioIn::setDeviceName(std::string name)
{
    thread::MutexLock lock(m_mutex);
    m_deviceName = std::move(name);
}

TALAudioFormat TALAudioIn::AudioFormat() const
{
    thread::MutexLock lock(m_mutex);
    return m_format;
}

void TALAudioIn::setAudioFormat(const TALAudioFormat& format)
{
    thread::MutexLock lock(m_mutex);
    m_format = format;
}

bool TALAudioIn::Enabled() const
{
    thread::MutexLock lock(m_mutex);
    return m_enabled;
}

void TALAudioIn::setEnabled(bool on)
{
    {
        thread::MutexLock lock(m_mutex);
        m_enabled = on;
        if (!m_loaded || on == m_capturing) return;
        if (on) {
            startCapture();
            return;
        }
    }
    if (uint32_t result = stopCapture()) throw EALAudioError(kCantRestartDevice, result);
}

std::chrono::milliseconds TALAudioIn::RestartInterval() const
{
    return m_capture.quietInterval();
}

void TALAudioIn::setRestartInterval(std::chrono::milliseconds interval)
{
    m_capture.setQuietInterval(interval);
}

bool TALAudioIn::isCapturing() const
{
    thread::MutexLock lock(m_mutex);
    return m_capturing;
}

void TALAudioIn::Loaded()
{
    thread::MutexLock lock(m_mutex);
    m_loaded = true;
    if (m_enabled && !m_capturing) startCapture();
}

// --- start ------------------------------------------------------------------

void TALAudioIn::startCapture()
{
    m_running = m_format;
    const TALAudioFormat& f = m_running;
    m_output.sendStart({double(f.SampleRate), f.Channels, f.Bits});
    try {
        m_capture.accept();  // the device's first notices wait for the thread
        startDevice();
        m_capture.start({
            [this](WaveHeader*& header) { onCaptured(header); },
            [this] {
                thread::MutexLock lock(m_mutex);
                restartIfLost();
            },
            raiseCapturePriority,
        });
    } catch (...) {
        m_capture.stop();  // no thread runs yet
        (void)releaseDevice();
        m_output.sendStop();
        throw;
    }
    m_capturing = true;
}

void TALAudioIn::startDevice()
{
    openDevice();
    if (uint32_t result = m_device->start()) throw EALAudioError(kCantStartDevice, result);
    {
        thread::MutexLock lock(m_countMutex);
        m_counting = true;
        m_onDevice = 0;
    }
    m_capture.discard();
    queueBuffers();
}

void TALAudioIn::openDevice()
{
    const TALAudioFormat& f = m_running;
    uint32_t refusal = audio::kResultOk;
    audio::SoundBackend* backend = audio::SoundBackend::current();
    if (!backend)
        refusal = audio::kResultNoDriver;
    else if (!audio::isDefaultDevice(m_deviceName))
        refusal = audio::kResultBadDevice;
    else if (f.Bits != 16)
        refusal = audio::kResultBadFormat;  // the stream carries 16-bit PCM only
    else if (f.Channels == 0 || f.BufferSize == 0 || f.Channels > 0xFFFF)
        refusal = audio::kResultInvalidParam;
    if (refusal != audio::kResultOk) throw EALAudioError(kCantOpenDevice, refusal);

    m_device = backend->createWaveIn({"Line monitor", "production"});
    const audio::PcmFormat pcm{f.SampleRate, uint16_t(f.Channels), uint16_t(f.Bits)};
    m_bytesPerFrame = pcm.bytesPerFrame();
    m_captureChannels = f.Channels;
    if (uint32_t result = m_device->open(pcm, [this](WaveHeader* h) { onFilled(h); })) {
        m_device.reset();
        throw EALAudioError(kCantOpenDevice, result);
    }
}

// Results of prepare and addBuffer are not examined: a buffer that fails is
// simply missing from the queue.
void TALAudioIn::queueBuffers()
{
    const size_t samples = size_t(m_running.BufferSize) * m_running.Channels;
    m_buffers = std::vector<Buffer>(kBufferCount);
    for (Buffer& b : m_buffers) {
        b.samples.assign(samples, 0);
        b.header.lpData = reinterpret_cast<char*>(b.samples.data());
        b.header.dwBufferLength = uint32_t(samples * sizeof(int16_t));
    }
    for (Buffer& b : m_buffers) {
        (void)m_device->prepare(&b.header);
        addToDevice(&b.header);
    }
}

// --- stop -------------------------------------------------------------------

uint32_t TALAudioIn::stopCapture()
{
    {
        thread::MutexLock lock(m_countMutex);
        m_counting = false;
    }
    // Waits for the delivery under way; the sinks never wait for this thread.
    m_capture.stop();

    thread::MutexLock lock(m_mutex);
    const uint32_t result = releaseDevice();
    m_capturing = false;
    m_output.sendStop();
    return result;
}

uint32_t TALAudioIn::releaseDevice()
{
    if (!m_device) return audio::kResultOk;
    {
        thread::MutexLock lock(m_countMutex);
        m_counting = false;
    }
    const uint32_t result = m_device->reset();
    for (Buffer& b : m_buffers) (void)m_device->unprepare(&b.header);
    (void)m_device->close();
    m_device.reset();
    m_buffers.clear();
    m_capture.discard();
    thread::MutexLock lock(m_countMutex);
    m_onDevice = 0;
    return result;
}

// --- capture ----------------------------------------------------------------

void TALAudioIn::onFilled(WaveHeader* header)
{
    {
        thread::MutexLock lock(m_countMutex);
        if (m_counting) {
            if (m_onDevice > 0) --m_onDevice;
            if (header->dwBytesRecorded < header->dwBufferLength || m_onDevice == 0) m_droppedBuffers.fetch_add(1);
        }
    }
    m_capture.post(header);
}

void TALAudioIn::onCaptured(WaveHeader* header)
{
    thread::MutexLock lock(m_mutex);
    deliver(header);
    requeue(header);
}

// Runs on the capture thread, never in a device callback: the callback of a
// lost device may hold the backend's lock, and opening takes it.
void TALAudioIn::restartIfLost()
{
    if (m_device && !m_device->lost()) return;
    if (m_capture.stopping()) return;
    (void)releaseDevice();
    try {
        startDevice();
        m_deviceRestarts.fetch_add(1);
    } catch (...) {
        // Typically no server yet. Dropped like every error on this thread;
        // the next interval tries again.
        (void)releaseDevice();
        m_failedRestarts.fetch_add(1);
    }
}

void TALAudioIn::deliver(WaveHeader* header)
{
    const uint32_t frames = header->dwBytesRecorded / m_bytesPerFrame;
    if (frames == 0) return;
    const uint32_t channels = m_captureChannels;
    const auto* samples = reinterpret_cast<const int16_t*>(header->lpData);
    const StreamBuffer buffer(std::span<const int16_t>(samples, size_t(frames) * channels), channels);
    m_sinkErrors.fetch_add(m_output.sendBufferCatching(buffer));
    m_deliveredBuffers.fetch_add(1);
}

void TALAudioIn::requeue(WaveHeader* header)
{
    // The same header and memory go back: nothing is allocated while
    // capturing, and the buffer count on the device stays at 40.
    (void)m_device->unprepare(header);
    (void)m_device->prepare(header);
    addToDevice(header);
}

// Counted before the call: the device may hand the buffer back before
// addBuffer returns.
void TALAudioIn::addToDevice(WaveHeader* header)
{
    {
        thread::MutexLock lock(m_countMutex);
        ++m_onDevice;
    }
    if (m_device->addBuffer(header) != audio::kResultOk) {
        thread::MutexLock lock(m_countMutex);
        --m_onDevice;
    }
}

}  // namespace talu::platform::components
