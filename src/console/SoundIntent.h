// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>

class QEvent;

namespace talu::console {

// Tells the tone output that a call is coming before the handler that sends
// it runs, so that the sound server can be ready to start it at once: on a
// left press of a control that sends on its release, and, for a control that
// sends on its press (push-to-talk), from the moment the pointer is over it
// until it leaves. UI thread only.
class SoundIntent : public QObject {
public:
    // `expect` is asked each time; it must be cheap and never throw.
    explicit SoundIntent(std::function<void()> expect);

    // A left press (or the second press of a double click) on `control`,
    // enabled, when `sends` (if given) says that it sends now.
    void watchPresses(QWidget* control, std::function<bool()> sends = {});
    // The pointer over `control`, asked again every kHoverRenew while it
    // stays there (a held press keeps it there), as long as `wanted` says so.
    void watchHover(QWidget* control, std::function<bool()> wanted);

    // Shorter than the time the tone output keeps an expectation.
    static constexpr std::chrono::milliseconds kHoverRenew{1000};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pressed(QObject* watched);
    void hoverTick();

    std::function<void()> m_expect;
    std::map<const QObject*, std::function<bool()>> m_pressed;  // watched for a press, with their condition
    QPointer<QWidget> m_hovered;
    std::function<bool()> m_hoverWanted;
    QTimer m_hoverTimer;
};

}  // namespace talu::console
