// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace talu::platform::ui {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that a
// signal ends the program the way closing its window does, not by the
// signal's default action. The signal handler only writes the signal's
// number to a pipe (async-signal-safe); a socket notifier on the UI thread
// reads it and calls `onSignal` there, once per signal.
//
// One instance at a time, made on the UI thread after the application
// object; the destructor puts the default actions back.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

    // True once a signal has been handed to onSignal.
    bool received() const { return m_received; }

private:
    void drain();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
    bool m_received = false;
};

}  // namespace talu::platform::ui
