// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;

namespace talu::console {

// Holds operator input back while a call sequence generates its blocks, so
// that a click or a key release never runs a handler inside a sequence.
// Input from the window system stays queued by itself while the sequence
// pumps without user input; this catches input that is sent straight to a
// control (for instance by a test driver or an accessibility tool) and
// posts it again, in order, once the sequence has queued its last block.
// UI thread only.
class InputGate : public QObject {
public:
    InputGate();
    ~InputGate() override;

    void hold();
    void release();
    bool holding() const { return m_depth > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    int m_depth = 0;
    std::vector<Held> m_held;
};

}  // namespace talu::console
