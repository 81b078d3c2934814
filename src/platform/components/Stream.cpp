// SPDX-License-Identifier: Apache-2.0
#include "platform/components/Stream.h"

#include <algorithm>

namespace talu::platform::components {

void OutputPin::connect(InputPin& sink)
{
    thread::MutexLock lock(m_mutex);
    auto next = std::make_shared<Sinks>(*m_sinks);
    next->push_back(&sink);
    m_sinks = std::move(next);
}

void OutputPin::disconnect(InputPin& sink)
{
    thread::MutexLock lock(m_mutex);
    auto next = std::make_shared<Sinks>(*m_sinks);
    std::erase(*next, &sink);
    m_sinks = std::move(next);
}

bool OutputPin::isConnected() const
{
    thread::MutexLock lock(m_mutex);
    return !m_sinks->empty();
}

// The list as it is now, kept alive for the delivery, so that no lock is
// held while a sink runs (a sink may send on its own pins, which may be
// connected back into this graph, or connect and disconnect this pin).
std::shared_ptr<const OutputPin::Sinks> OutputPin::sinks() const
{
    thread::MutexLock lock(m_mutex);
    return m_sinks;
}

void OutputPin::sendStart(const StreamFormat& format)
{
    const auto list = sinks();
    for (InputPin* sink : *list) sink->streamStart(format);
}

void OutputPin::sendBuffer(const StreamBuffer& buffer)
{
    const auto list = sinks();
    for (InputPin* sink : *list) sink->streamBuffer(buffer);
}

uint32_t OutputPin::sendBufferCatching(const StreamBuffer& buffer)
{
    uint32_t failures = 0;
    const auto list = sinks();
    for (InputPin* sink : *list) {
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
    const auto list = sinks();
    for (InputPin* sink : *list) sink->streamStop();
}

}  // namespace talu::platform::components
