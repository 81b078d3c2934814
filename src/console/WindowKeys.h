// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "console/CallSelection.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <set>

class QKeyEvent;

namespace talu::platform::ui {
class TFreeButton;
}

namespace talu::console {

class TForm1;

// The window's keys (KeyMap.h): each drives its control exactly as the
// left mouse button would, and only when that control could be clicked
// now (shown, enabled, not covered by the DTIV panels). The buttons never
// take focus; the window takes the keys. Also shows the chosen call button
// or grid cell with its selection frame, and forgets the choice on a click.
// UI thread only; lives as long as the window.
class WindowKeys : public QObject {
public:
    // Gives every control its key as tool tip and accessible description.
    explicit WindowKeys(TForm1& form);
    ~WindowKeys() override;

    // The key chosen with --ptt-key, besides Space.
    void setPushToTalkKey(std::optional<int> key) { m_pushToTalkKey = key; }

    // The call button or grid button chosen now, if any.
    platform::ui::TFreeButton* chosen() const;

    // Whether a push-to-talk release still waits out its grace for the
    // press that would make it half of an auto-repeat pair.
    bool releasePending() const { return m_pendingRelease.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyPress(const QKeyEvent& event);
    bool keyRelease(const QKeyEvent& event);
    void choose(const std::optional<int>& digit, const std::optional<int>& step);
    void send();
    void clearChoice();
    void showChoice();
    void pushToTalkDown(int key);
    void pushToTalkUp(int key);
    void pushToTalkReleased(int key, unsigned long timestamp);
    void releaseAllPushToTalk();
    // The button when a click on it could reach it now; otherwise nullptr.
    platform::ui::TFreeButton* clickable(platform::ui::TFreeButton* button) const;
    void click(platform::ui::TFreeButton* button);

    TForm1& m_form;
    std::optional<int> m_pushToTalkKey;
    CallSelection m_selection;
    QPointer<platform::ui::TFreeButton> m_framed;
    std::set<int> m_pushToTalkHeld;
    bool m_pushToTalkPressed = false;
    // A release of a push-to-talk key that may be the first half of an
    // auto-repeat pair (see pushToTalkReleased).
    struct PendingRelease {
        int key = 0;
        unsigned long timestamp = 0;
    };
    std::optional<PendingRelease> m_pendingRelease;
    QTimer m_releaseGrace;
};

}  // namespace talu::console
