// SPDX-License-Identifier: Apache-2.0
#include "console/WindowKeys.h"

#include "console/KeyMap.h"
#include "console/Unit4.h"
#include "platform/ui/FreeButton.h"

#include <QApplication>
#include <QKeyEvent>

#include <chrono>
#include <utility>

namespace talu::console {

using platform::ui::TFreeButton;

namespace {

// How long a push-to-talk release waits for the press that would make it
// half of an auto-repeat pair: X sends the two back to back, so a few
// milliseconds are plenty even on a loaded machine, and the tail of the
// keying grows by no more.
constexpr std::chrono::milliseconds kReleaseGrace{12};

QString hint(const std::string& text)
{
    return QString::fromStdString(text);
}

void describe(TFreeButton* button, const QString& key)
{
    button->setToolTip(key);
    button->setAccessibleDescription(key);
}

}  // namespace

WindowKeys::WindowKeys(TForm1& form) : m_form(form)
{
    for (const KeyBinding& b : keyBindings())
        if (b.control) describe(form.*b.control, hint(keyHint(b)));
    for (int n = 1; n <= 30; ++n) describe(form.callButton(n), hint(callButtonKeyHint(n)));
    for (int a = 1; a <= 11; ++a)
        for (int b = 1; b <= 11; ++b)
            if (a != b) describe(form.dtivButton(a, b), hint(gridKeyHint()));
    m_releaseGrace.setSingleShot(true);
    m_releaseGrace.setInterval(kReleaseGrace);
    QObject::connect(&m_releaseGrace, &QTimer::timeout, this, [this] {
        if (const auto pending = std::exchange(m_pendingRelease, std::nullopt)) pushToTalkUp(pending->key);
    });
    // Mouse presses reach the buttons, not the window: watching them all
    // here is what lets a click clear the keyboard's choice.
    qApp->installEventFilter(this);
}

WindowKeys::~WindowKeys()
{
    if (qApp) qApp->removeEventFilter(this);
}

TFreeButton* WindowKeys::chosen() const
{
    if (const auto n = m_selection.button()) return m_form.callButton(*n);
    if (const auto c = m_selection.cell()) return m_form.dtivButton(c->a, c->b);
    return nullptr;
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: return watched == &m_form && keyPress(static_cast<const QKeyEvent&>(*event));
    case QEvent::KeyRelease: return watched == &m_form && keyRelease(static_cast<const QKeyEvent&>(*event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &m_form) clearChoice();
        return false;
    case QEvent::WindowDeactivate:
        // As the mouse let go outside the button: nothing stays keyed by a
        // key whose release the window will never see.
        if (watched == &m_form) releaseAllPushToTalk();
        return false;
    default: return false;
    }
}

bool WindowKeys::keyPress(const QKeyEvent& event)
{
    const auto meaning = meaningOf(event.key(), event.nativeScanCode(), event.modifiers(), m_pushToTalkKey);
    if (!meaning) return false;
    const KeyAction action = meaning->binding->action;
    if (action == KeyAction::Hold && m_pendingRelease && m_pendingRelease->key == event.key()
        && (event.isAutoRepeat() || event.timestamp() == m_pendingRelease->timestamp)) {
        // The release before it was the key's auto-repeat, not the operator.
        m_pendingRelease.reset();
        m_releaseGrace.stop();
        return true;
    }
    // A held key acts once; only walking the grid may repeat.
    if (event.isAutoRepeat() && action != KeyAction::Step) return true;
    switch (action) {
    case KeyAction::Click: click(clickable(m_form.*meaning->binding->control)); break;
    case KeyAction::Transmit:
        click(clickable(m_form.FreeButton40->isEnabled() ? m_form.FreeButton40 : m_form.FreeButton41));
        break;
    case KeyAction::Hold: pushToTalkDown(event.key()); break;
    case KeyAction::Digit: choose(meaning->digit, std::nullopt); break;
    case KeyAction::Step: choose(std::nullopt, meaning->step); break;
    case KeyAction::Send: send(); break;
    case KeyAction::Cancel: clearChoice(); break;
    case KeyAction::Stack: m_form.callStack().window().bringUp(); break;
    }
    return true;
}

bool WindowKeys::keyRelease(const QKeyEvent& event)
{
    const auto meaning = meaningOf(event.key(), event.nativeScanCode(), event.modifiers(), m_pushToTalkKey);
    if (!meaning) return false;
    if (meaning->binding->action == KeyAction::Hold && !event.isAutoRepeat())
        pushToTalkReleased(event.key(), event.timestamp());
    return true;
}

// Qt marks an auto-repeat pair only when the press is already queued as it
// reads the release; on a busy machine it may not be yet, and the pair
// then looks like a release and a new press that would unkey and key the
// line again. A press with the release's own time stamp, soon after it,
// shows the pair for what it is.
void WindowKeys::pushToTalkReleased(int key, unsigned long timestamp)
{
    if (!m_pushToTalkPressed) {
        pushToTalkUp(key);
        return;
    }
    if (const auto earlier = std::exchange(m_pendingRelease, PendingRelease{key, timestamp}))
        pushToTalkUp(earlier->key);
    m_releaseGrace.start();
}

void WindowKeys::choose(const std::optional<int>& digit, const std::optional<int>& step)
{
    if (digit) m_selection.digit(*digit, [this](int n) { return clickable(m_form.callButton(n)) != nullptr; });
    // The grid is there to walk only while its panel is on show.
    if (step && m_form.Panel1->isVisible()) m_selection.step(GridStep(*step));
    showChoice();
}

void WindowKeys::send()
{
    TFreeButton* target = clickable(chosen());
    clearChoice();
    click(target);
}

void WindowKeys::clearChoice()
{
    m_selection.clear();
    showChoice();
}

void WindowKeys::showChoice()
{
    TFreeButton* now = chosen();
    if (m_framed == now) return;
    if (m_framed) m_framed->setSelected(false);
    m_framed = now;
    if (now) now->setSelected(true);
}

void WindowKeys::pushToTalkDown(int key)
{
    const bool first = m_pushToTalkHeld.empty();
    m_pushToTalkHeld.insert(key);
    TFreeButton* ptt = m_form.FreeButton32;
    // A press the mouse already holds is not pressed again.
    if (!first || m_pushToTalkPressed || ptt->isPressedLook() || !clickable(ptt)) return;
    m_pushToTalkPressed = true;
    platform::ui::sendLeftPress(*ptt);
}

void WindowKeys::pushToTalkUp(int key)
{
    m_pushToTalkHeld.erase(key);
    if (m_pushToTalkHeld.empty()) releaseAllPushToTalk();
}

void WindowKeys::releaseAllPushToTalk()
{
    m_pendingRelease.reset();
    m_releaseGrace.stop();
    m_pushToTalkHeld.clear();
    if (!m_pushToTalkPressed) return;
    m_pushToTalkPressed = false;
    // The button ignores a release whose press it has dropped (an error
    // box, the transmit limit).
    platform::ui::sendLeftRelease(*m_form.FreeButton32);
}

TFreeButton* WindowKeys::clickable(TFreeButton* button) const
{
    return button && button->isEnabled() && platform::ui::isReachable(*button) ? button : nullptr;
}

void WindowKeys::click(TFreeButton* button)
{
    if (!button) return;
    clearChoice();
    platform::ui::sendLeftClick(*button);
}

}  // namespace talu::console
