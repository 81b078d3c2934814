// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the benchmarks that drive the real window do to it: run its events
// for a while, and press and release the operator's left button on a
// control, delivered as the window system would.

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <thread>

namespace talu::bench {

// Runs the UI thread's events for `duration`, looking every `step`.
inline void pumpFor(std::chrono::milliseconds duration, std::chrono::milliseconds step)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(step.count()));
        std::this_thread::sleep_for(step);
    }
}

// A press or a release of the left button in the middle of `w`.
inline void mouse(QWidget* w, QEvent::Type type)
{
    const QPoint at(w->width() / 2, w->height() / 2);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void click(QWidget* w)
{
    mouse(w, QEvent::MouseButtonPress);
    mouse(w, QEvent::MouseButtonRelease);
}

}  // namespace talu::bench
