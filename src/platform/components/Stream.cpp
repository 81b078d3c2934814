#include "platform/components/Stream.h"

#include <algorithm>

namespace talu::platform::components {

void OutputPin::connect(InputPin& sink)
{
    std::lock_guard lock(m_mutex);
    m_sinks.push_back(&sink);
}

void OutputPin::disconnect(InputPin& sink)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_sinks, &sink);
}

bool OutputPin::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return !m_sinks.empty();
}

// A snapshot, so that no lock is held while a sink runs (a sink may send on
// its own pins, which may be connected back into this graph).
std::vector<InputPin*> OutputPin::sinks() const
{
    std::lock_guard lock(m_mutex);
    return m_sinks;
}

void OutputPin::sendStart(const StreamFormat& format)
{
    for (InputPin* sink : sinks()) sink->streamStart(format);
}

void OutputPin::sendBuffer(const StreamBuffer& buffer)
{
    for (InputPin* sink : sinks()) sink->streamBuffer(buffer);
}

uint32_t OutputPin::sendBufferCatching(const StreamBuffer& buffer)
{
    uint32_t failures = 0;
    for (InputPin* sink : sinks()) {
        try {
            sink->streamBuffer(buffer);
        } catch (...) {
            ++failures;
        }
    }
    return failures;
}

void OutputPin::sendStop()
{
    for (InputPin* sink : sinks()) sink->streamStop();
}

}  // namespace talu::platform::components
