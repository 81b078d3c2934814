// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace talu::console {

// --transmit-limit: a clock that runs while the line is keyed and calls
// `expired` once the keying has lasted the limit. A limit of 0 (the
// default) never expires. Every keying starts the clock afresh. UI thread
// only.
class TransmitLimit : public QObject {
public:
    explicit TransmitLimit(std::function<void()> expired);

    std::chrono::seconds limit() const { return m_limit; }
    void setLimit(std::chrono::seconds limit) { m_limit = limit; }

    void keyed();
    void unkeyed();
    bool running() const { return m_timer.isActive(); }

    // What the error box says when the limit took a keying back.
    static QString message(std::chrono::seconds limit);

private:
    std::chrono::seconds m_limit{0};
    QTimer m_timer;
};

}  // namespace talu::console
