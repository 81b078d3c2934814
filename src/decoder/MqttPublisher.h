// SPDX-License-Identifier: Apache-2.0
#pragma once

// --mqtt: publishes every event's JSON to PREFIX/LINE/KIND at QoS 1, and a
// retained PREFIX/status: "online" while connected, "offline" when the
// program ends or (as the broker's last will) when it vanishes. A broker
// that is not there, or goes away, never holds up the decoder: events wait
// in a bounded queue (the oldest pushed out and counted) and go out once the
// client has connected again, which it keeps trying.

#include "decoder/DropOldestQueue.h"
#include "decoder/MqttTarget.h"
#include "platform/thread/ThreadSafety.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

struct mosquitto;

namespace talu::decoder {

struct MqttSettings {
    MqttTarget target;
    std::optional<MqttCredentials> credentials;
    std::string line = "default";               // the topic's LINE for events that name none
    size_t queueCapacity = 1000;                // events waiting for the broker
    int inFlight = 20;                          // published, not yet acknowledged
    std::chrono::milliseconds drainTime{3000};  // what the end waits for the queue
};

class MqttPublisher {
public:
    // Starts connecting at once, in the background; throws
    // std::runtime_error only when the client cannot be made at all.
    // `report` gets one line per loss of the broker, per return, per batch
    // of events dropped, and at the end for events never sent; from the
    // publisher's threads.
    MqttPublisher(MqttSettings settings, std::function<void(const std::string&)> report);
    // Sends what waits (for at most drainTime while the broker is there),
    // sets the status "offline" and disconnects.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Any thread; returns at once.
    void post(const nlohmann::ordered_json& event);

    uint64_t dropped() const { return m_queue.dropped(); }

private:
    struct Message {
        std::string topic, payload;
    };

    static void onConnect(mosquitto* client, void* self, int rc);
    static void onDisconnect(mosquitto* client, void* self, int rc);
    static void onPublish(mosquitto* client, void* self, int mid);

    void send();
    void startConnection() EXCLUDES(m_mutex);
    bool waitToSend(std::chrono::steady_clock::time_point deadline) EXCLUDES(m_mutex);
    bool publish(Message& m) EXCLUDES(m_mutex);
    void drain();
    void reportDrops();
    std::string brokerName() const;

    const MqttSettings m_settings;
    const std::function<void(const std::string&)> m_report;
    DropOldestQueue<Message> m_queue;
    mosquitto* m_client = nullptr;

    mutable platform::thread::Mutex m_mutex;
    platform::thread::CondVar m_changed;  // connected, an acknowledgement, the end
    bool m_connected GUARDED_BY(m_mutex) = false;
    bool m_lossTold GUARDED_BY(m_mutex) = false;
    int m_unacknowledged GUARDED_BY(m_mutex) = 0;
    bool m_ending GUARDED_BY(m_mutex) = false;
    // The sending thread only:
    uint64_t m_droppedTold = 0;
    bool m_loopStarted = false;
    std::chrono::steady_clock::time_point m_nextAttempt;
    std::thread m_sender;
};

}  // namespace talu::decoder
