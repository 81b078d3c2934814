// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

namespace talu::platform::ui {

// Makes Qt's accessibility (AT-SPI on Linux) answer for the custom controls:
// TFreeButton as a push button with a Press action that does what a left
// click does, TILSegmentText as static text whose name is its text. Call
// once, with the application object alive; UI thread only.
void installAccessibility();

// The accessible name a button reads out: its accessibleName() when the
// owner set one, else its caption without surrounding blanks.
QString spokenName(const QWidget& button);

// Tells screen readers that a control's text changed (a name-changed event),
// at most once per `minInterval` and only when the text differs from the one
// told last; a change inside the interval is told at its end, with the text
// then current. UI thread only.
class TextAnnouncer : public QObject {
public:
    TextAnnouncer(QWidget& source, std::function<QString()> text);

    void setMinInterval(std::chrono::milliseconds interval) { m_minInterval = interval; }
    void changed();

    // Where the announcements go instead of Qt's accessibility (which is
    // off where no screen reader listens, the offscreen platform too);
    // nullptr puts them back. For tests, as TApplication::setErrorSink.
    using Sink = std::function<void(QWidget& source, const QString& text)>;
    static void setSink(Sink sink);

private:
    void tell();

    QWidget& m_source;
    std::function<QString()> m_text;
    std::chrono::milliseconds m_minInterval{0};
    QElapsedTimer m_sinceTold;
    QTimer m_later;
    QString m_told;
};

}  // namespace talu::platform::ui
