// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Accessibility.h"

#include "platform/ui/FreeButton.h"
#include "platform/ui/SegmentText.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace talu::platform::ui {

namespace {

// Lets assistive tools read and press the custom controls, and tells them when a text changes. A
// factory, registered once, wraps a supported control in an interface that reads the live widget
// on request, and a press asked for there travels as a synthetic left click through the button's
// usual mouse handling. Announcements take a separate path: changed() limits the rate, tell()
// drops repeats, and the result goes to one shared sink or, without one, to Qt.
class FreeButtonAccessible : public QAccessibleWidget {
public:
    explicit FreeButtonAccessible(TFreeButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return spokenName(*button());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = false;
        // Under the DTIV panels a button is there but cannot be seen or
        // clicked: it is not showing.
        if (!s.invisible && !isReachable(*button())) s.invisible = true;
        return s;
    }

    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action != QAccessibleActionInterface::pressAction()) return;
        // The click is sent straight to the button with no hit test, so this check is what keeps a
        // covered button from being pressed.
        if (button()->isEnabled() && isReachable(*button())) sendLeftClick(*button());
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TFreeButton* button() const { return static_cast<TFreeButton*>(widget()); }
};

class SegmentTextAccessible : public QAccessibleWidget {
public:
    explicit SegmentTextAccessible(TILSegmentText* display) : QAccessibleWidget(display, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<TILSegmentText*>(widget())->Text().trimmed();
        return QAccessibleWidget::text(t);
    }
};

TextAnnouncer::Sink& announcementSink()
{
    static TextAnnouncer::Sink sink;
    return sink;
}

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<TFreeButton*>(object)) return new FreeButtonAccessible(button);
    if (auto* display = qobject_cast<TILSegmentText*>(object)) return new SegmentTextAccessible(display);
    return nullptr;
}

}  // namespace

void installAccessibility()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

QString spokenName(const QWidget& button)
{
    if (!button.accessibleName().isEmpty()) return button.accessibleName();
    if (const auto* b = qobject_cast<const TFreeButton*>(&button)) return b->Caption().trimmed();
    return {};
}

TextAnnouncer::TextAnnouncer(QWidget& source, std::function<QString()> text) : m_source(source), m_text(std::move(text))
{
    m_later.setSingleShot(true);
    QObject::connect(&m_later, &QTimer::timeout, this, [this] { tell(); });
}

void TextAnnouncer::changed()
{
    // The pending tell() reads the text when it fires, so later changes need no timer of their
    // own. With a 500 ms interval and a telling at 0, changes at 200 and 300 start one 300 ms wait
    // and give one announcement at 500.
    if (m_later.isActive()) return;
    const auto since = std::chrono::milliseconds(m_sinceTold.isValid() ? m_sinceTold.elapsed() : 0);
    if (!m_sinceTold.isValid() || since >= m_minInterval)
        tell();
    else
        m_later.start(m_minInterval - since);
}

void TextAnnouncer::tell()
{
    const QString now = m_text();
    // Leaves the clock alone, so a text that changed and changed back does not delay the next real
    // change. m_told starts out null, which equals an empty text, so a control that is still empty
    // announces nothing.
    if (now == m_told) return;
    m_told = now;
    m_sinceTold.start();
    if (const Sink& sink = announcementSink()) {
        sink(m_source, now);
        return;
    }
    QAccessibleEvent event(&m_source, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void TextAnnouncer::setSink(Sink sink)
{
    announcementSink() = std::move(sink);
}

}  // namespace talu::platform::ui
