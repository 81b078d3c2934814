// SPDX-License-Identifier: Apache-2.0
#include "decoder/MqttPublisher.h"

#include "decoder/SignalMask.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace talu::decoder {

namespace {

using platform::thread::MutexLock;
using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;

std::string statusTopic(const MqttTarget& t)
{
    return t.prefix + "/status";
}

void publishStatus(mosquitto* client, const MqttTarget& target, const std::string& status)
{
    const std::string topic = statusTopic(target);
    mosquitto_publish(client, nullptr, topic.c_str(), int(status.size()), status.data(), kQos, true);
}

// One library set-up for the process, before the first client.
void initLibrary()
{
    static const int once = mosquitto_lib_init();
    (void)once;
}

}  // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, std::function<void(const std::string&)> report)
    : m_settings(std::move(settings)), m_report(std::move(report)), m_queue(m_settings.queueCapacity)
{
    initLibrary();
    // No client id of ours: the library makes a random one. One made of the
    // process id would clash between machines feeding the same broker, and
    // the broker drops the older of two clients with one id.
    m_client = mosquitto_new(nullptr, true, this);
    if (!m_client) throw std::runtime_error("--mqtt: cannot make a client");
    const std::string offline = "offline", status = statusTopic(m_settings.target);
    mosquitto_will_set(m_client, status.c_str(), int(offline.size()), offline.data(), kQos, true);
    if (m_settings.credentials)
        mosquitto_username_pw_set(m_client, m_settings.credentials->user.c_str(),
                                  m_settings.credentials->password.c_str());
    mosquitto_max_inflight_messages_set(m_client, unsigned(m_settings.inFlight));
    mosquitto_reconnect_delay_set(m_client, 1, 5, false);
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_disconnect_callback_set(m_client, onDisconnect);
    mosquitto_publish_callback_set(m_client, onPublish);
    const BlockedSignals quiet;  // our thread and, through it, the library's inherit it
    m_sender = std::thread([this] { send(); });
}

MqttPublisher::~MqttPublisher()
{
    m_queue.close();
    m_sender.join();
    mosquitto_disconnect(m_client);
    if (m_loopStarted) mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

void MqttPublisher::post(const nlohmann::ordered_json& event)
{
    m_queue.push({eventTopic(m_settings.target, event, m_settings.line), event.dump()});
}

void MqttPublisher::onConnect(mosquitto* client, void* self, int rc)
{
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        p->m_report("--mqtt: " + p->brokerName() + " refused the connection: " + mosquitto_connack_string(rc));
        return;
    }
    publishStatus(client, p->m_settings.target, "online");
    bool back;
    {
        MutexLock lock(p->m_mutex);
        back = p->m_lossTold;
        p->m_connected = true;
        p->m_lossTold = false;
        // What was in flight at a loss is the library's to send again; its
        // acknowledgements must not hold the window shut meanwhile.
        p->m_unacknowledged = 0;
    }
    p->m_changed.notifyAll();
    if (back)
        p->m_report("--mqtt: connected to " + p->brokerName() + " again; " + std::to_string(p->m_queue.size())
                    + " waiting events go out now");
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<MqttPublisher*>(self);
    bool tell;
    {
        MutexLock lock(p->m_mutex);
        p->m_connected = false;
        tell = rc != 0 && !p->m_lossTold && !p->m_ending;
        if (tell) p->m_lossTold = true;
    }
    p->m_changed.notifyAll();
    if (tell)
        p->m_report("--mqtt: lost " + p->brokerName() + "; connecting again, up to "
                    + std::to_string(p->m_settings.queueCapacity) + " events wait (the oldest dropped past that)");
}

void MqttPublisher::onPublish(mosquitto*, void* self, int)
{
    auto* p = static_cast<MqttPublisher*>(self);
    {
        MutexLock lock(p->m_mutex);
        if (p->m_unacknowledged > 0) --p->m_unacknowledged;
    }
    p->m_changed.notifyAll();
}

// The library's network loop reconnects a connection that was made once,
// but not one whose first attempt failed at once (a broker that is down
// refuses on the spot): those attempts are ours, once a second, until the
// loop runs. On the sending thread only.
void MqttPublisher::startConnection()
{
    if (m_loopStarted || Clock::now() < m_nextAttempt) return;
    m_nextAttempt = Clock::now() + std::chrono::seconds(1);
    const MqttTarget& t = m_settings.target;
    const int rc = mosquitto_connect_async(m_client, t.host.c_str(), t.port, kKeepAliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS) {
        m_loopStarted = mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
        return;
    }
    {
        MutexLock lock(m_mutex);
        if (m_lossTold) return;
        m_lossTold = true;
    }
    m_report("--mqtt: " + brokerName() + " is not there yet ("
             + (rc == MOSQ_ERR_ERRNO ? std::generic_category().message(errno) : mosquitto_strerror(rc))
             + "); trying again, events wait meanwhile");
}

// True once a message may go out (connected, the window open); false when
// that has not come by `deadline`.
bool MqttPublisher::waitToSend(Clock::time_point deadline)
{
    for (;;) {
        startConnection();
        MutexLock lock(m_mutex);
        if (m_connected && m_unacknowledged < m_settings.inFlight) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        m_changed.waitUntil(m_mutex, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
}

bool MqttPublisher::publish(Message& m)
{
    {
        MutexLock lock(m_mutex);
        ++m_unacknowledged;
    }
    const int rc = mosquitto_publish(m_client, nullptr, m.topic.c_str(), int(m.payload.size()), m.payload.data(), kQos,
                                     false);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    MutexLock lock(m_mutex);
    --m_unacknowledged;
    return false;
}

void MqttPublisher::send()
{
    for (;;) {
        if (!waitToSend(Clock::now() + std::chrono::milliseconds(100))) {
            if (m_queue.closed()) break;
            continue;
        }
        std::optional<Message> m = m_queue.pop(Clock::now() + std::chrono::milliseconds(100));
        reportDrops();
        if (!m) {
            if (m_queue.closed()) break;
            continue;
        }
        if (!publish(*m)) m_queue.giveBack(std::move(*m));
    }
    drain();
}

// The end: what is still queued goes out while the broker is there, within
// drainTime; then the status says "offline".
void MqttPublisher::drain()
{
    const auto deadline = Clock::now() + m_settings.drainTime;
    while (m_queue.size() > 0 && waitToSend(deadline)) {
        std::optional<Message> m = m_queue.pop(Clock::now());
        if (!m || !publish(*m)) break;
    }
    reportDrops();
    {
        MutexLock lock(m_mutex);
        m_ending = true;
        while (m_connected && m_unacknowledged > 0 && Clock::now() < deadline) m_changed.waitUntil(m_mutex, deadline);
        if (m_connected) publishStatus(m_client, m_settings.target, "offline");
    }
    const size_t unsent = m_queue.size();
    if (unsent > 0)
        m_report("--mqtt: " + std::to_string(unsent) + (unsent == 1 ? " event was" : " events were")
                 + " never sent: " + brokerName() + " was not there at the end");
}

void MqttPublisher::reportDrops()
{
    const uint64_t dropped = m_queue.dropped();
    if (dropped == m_droppedTold) return;
    const uint64_t batch = dropped - m_droppedTold;
    m_report("--mqtt: " + std::to_string(batch) + (batch == 1 ? " event" : " events")
             + " dropped, the oldest first, while " + brokerName() + " could not take them (" + std::to_string(dropped)
             + " in all)");
    m_droppedTold = dropped;
}

std::string MqttPublisher::brokerName() const
{
    const std::string& h = m_settings.target.host;
    const std::string host = h.find(':') != std::string::npos ? "[" + h + "]" : h;
    return "the broker " + host + ":" + std::to_string(m_settings.target.port);
}

}  // namespace talu::decoder
