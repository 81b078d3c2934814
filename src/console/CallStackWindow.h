// SPDX-License-Identifier: Apache-2.0
#pragma once

// The call stack's own window, "Вызовы": a table view over the stack and a
// line under it that says what was heard last (a screen reader speaks it).
// Closing it only hides it; it never keeps the program running. UI thread only.

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTableView;

namespace talu::console {

class CallStackModel;

class CallStackWindow final : public QWidget {
public:
    // Enter or a double click on row `row` of the model.
    using CallBack = std::function<void(int row)>;

    // Esc goes back to `console`'s window.
    CallStackWindow(CallStackModel& model, QWidget& console, CallBack callBack);

    // Beside the frame of `console` where the screen has room for it without
    // covering the console; false (not shown) where it has none.
    bool showBeside(const QRect& console);
    // Shown, raised and given the keyboard, wherever it was.
    void bringUp();

    QTableView* view() const { return m_view; }
    // The line under the table.
    QString lastHeardText() const;
    void announceHeard(const QString& callText);

private:
    void keyPressEvent(QKeyEvent* event) override;

    CallStackModel& m_model;
    QWidget& m_console;
    QTableView* m_view = nullptr;
    QLabel* m_lastHeard = nullptr;
};

// Pure: where a window of `size` (frame included) goes beside `console`
// within `available`: left of it, else right of it; nothing where neither
// side has room.
std::optional<QPoint> placeBeside(QSize size, const QRect& console, const QRect& available);

}  // namespace talu::console
