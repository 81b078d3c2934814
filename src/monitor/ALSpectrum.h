// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/components/CoalescedCall.h"
#include "platform/components/Stream.h"
#include "platform/dsp/RealFft.h"

#include <QObject>

#include <complex>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace talu::monitor {

// The frequency measurement of the line monitor. It cuts an incoming PCM
// stream into consecutive blocks of 2^Order samples per channel, sends each
// block's magnitude spectrum (bins 0..N/2-1, bin 0 forced to 0) on the
// channel's output pin, and hands the strongest bin's frequency to the UI
// thread through one coalescing notification that raises OnFrequencyResult.
//
// Threads: construct, destroy, set OnFrequencyResult and connect pins on the
// UI thread (the thread the object lives on). The input pin may be fed from
// any one thread at a time (the capture thread); every step takes the
// component's lock. OnFrequencyResult runs on the UI thread only.
//
// Streams: a start notice of 16-bit PCM (buffers of int16) or of doubles
// (64 bits, buffers of doubles) at a positive, finite rate starts a measured
// stream. A start notice of any other sample size or rate leaves the
// component idle for that stream: no notice goes out and its buffers are
// ignored until the next start notice.
// A second start notice while running starts over with empty blocks.
//
// The owner must stop the stream feeding the input pin before destroying
// this component, and keep the sinks of a running stream alive until it
// stops (the destructor sends them the stop notice).
class TALSpectrum : public QObject {
    Q_OBJECT
public:
    enum NormalizationMode { fnNone };
    enum DecibelMode { adbNone };

    using TALFrequencyEvent = std::function<void(QObject* Sender, int AChannel, double Frequency, double MaxFrequency)>;

    explicit TALSpectrum(QObject* parent = nullptr);
    // Sends the stop notice if a stream is running; a pending notification
    // is dropped and the handler is never called again.
    ~TALSpectrum() override;

    // Raised on the UI thread with the newest result of each measured
    // channel. Set and cleared on the UI thread only.
    TALFrequencyEvent OnFrequencyResult;

    // --- settings (any thread; Order and CountChannels take effect at the
    //     next start notice) ------------------------------------------------
    int Order() const;
    // 1..20; throws std::invalid_argument otherwise.
    void setOrder(int order);
    int SamplingWindowStep() const;
    // Only 0 (blocks follow each other without overlap) is supported;
    // throws std::invalid_argument for anything else.
    void setSamplingWindowStep(int step);
    NormalizationMode Normalization() const;
    void setNormalization(NormalizationMode mode);
    DecibelMode ModedB() const;
    void setModedB(DecibelMode mode);
    int CountChannels() const;
    // 1..64; throws std::invalid_argument otherwise. Adds output pins as
    // needed; pins never go away, so references stay valid.
    void setCountChannels(int count);

    // Half the sample rate of the running stream, set with every result.
    double MaxFrequency() const;

    // --- pins ----------------------------------------------------------
    platform::components::InputPin& inputPin() { return m_input; }
    // Spectra of channel `index`: a start notice carrying the sample rate
    // (1 channel, 64 bits), then one buffer of N/2 doubles per block.
    // Throws std::out_of_range when index >= CountChannels().
    platform::components::OutputPin& outputPin(int index = 0);
    // Results of channel `index` as a stream: a start notice whose rate is
    // blocks per second, then one buffer of one double (hertz) per block.
    platform::components::OutputPin& frequencyOutputPin(int index = 0);

private:
    class Input final : public platform::components::InputPin {
    public:
        explicit Input(TALSpectrum& owner) : m_owner(owner) {}
        void streamStart(const platform::components::StreamFormat& format) override;
        void streamBuffer(const platform::components::StreamBuffer& buffer) override;
        void streamStop() override;

    private:
        TALSpectrum& m_owner;
    };

    struct Channel {
        std::vector<double> block;
        uint32_t fill = 0;
    };

    // All of these run with m_mutex held.
    void startStream(const platform::components::StreamFormat& format);
    void stopStream();
    void gather(const platform::components::StreamBuffer& buffer, size_t channel);
    void processBlock(size_t channel);

    // UI thread: the queued notification.
    void deliverResults();

    mutable std::mutex m_mutex;  // the component's lock
    // Set by the destructor: a delivery after its stop notice (from a sender
    // not stopped first) sends nothing more.
    bool m_dying = false;
    int m_order = 8;
    int m_samplingWindowStep = 0;
    NormalizationMode m_normalization = fnNone;
    DecibelMode m_modedB = adbNone;
    int m_countChannels = 1;

    Input m_input{*this};
    std::vector<std::unique_ptr<platform::components::OutputPin>> m_outputPins;
    std::vector<std::unique_ptr<platform::components::OutputPin>> m_frequencyPins;

    // The running stream; m_plan is null while idle.
    platform::components::StreamFormat m_format;
    std::unique_ptr<platform::dsp::RealFft<double>> m_plan;
    std::vector<Channel> m_channels;
    std::vector<std::complex<double>> m_transform;
    std::vector<double> m_magnitudes;

    // Shared with the UI thread.
    mutable std::mutex m_resultMutex;
    std::vector<double> m_latest;  // per measured channel
    double m_maxFrequency = 0.0;
    // Last: a notification still queued is dropped before anything it reads
    // goes.
    platform::components::CoalescedCall m_resultsCall{[this] { deliverResults(); }};
};

}  // namespace talu::monitor
