// SPDX-License-Identifier: Apache-2.0
#include "console/CallStackWindow.h"

#include "console/CallStackModel.h"
#include "console/WindowPlace.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace talu::console {

namespace {

// Shows the call stack as a table in a window of its own, with a label for the last heard call.
// Activating a row passes its number to the callback given at construction, and Escape raises the
// console again. showBeside asks placeBeside for a free spot next to the console and stays hidden
// without one, while bringUp shows the window where it is and moves the keyboard into the table.
constexpr QSize kStackSize{520, 537};

}  // namespace

CallStackWindow::CallStackWindow(CallStackModel& model, QWidget& console, CallBack callBack)
    : m_model(model), m_console(console)
{
    setWindowTitle(QStringLiteral("Вызовы"));
    // Only the console's own window keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The console keeps the keyboard when both come up.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    resize(kStackSize);

    m_view = new QTableView(this);
    // Set before the header is configured below: a resize mode for a single column needs that
    // column to exist.
    m_view->setModel(&m_model);
    m_view->setAccessibleName(QStringLiteral("Вызовы"));
    m_view->setAccessibleDescription(
        QStringLiteral("Принятые и переданные вызовы, новые сверху; Enter вызывает снова"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->setWordWrap(false);
    // The call takes what the other columns leave.
    QHeaderView* header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call above, which sets every column and would undo the stretch.
    header->setSectionResizeMode(CallStackModel::CallColumn, QHeaderView::Stretch);
    // Enter and a double click both activate a row.
    QObject::connect(m_view, &QAbstractItemView::activated, this,
                     [callBack = std::move(callBack)](const QModelIndex& index) {
                         // The view shows the model directly, with no sorting between, so the
                         // view's row is the model's row.
                         if (index.isValid()) callBack(index.row());
                     });

    m_lastHeard = new QLabel(this);
    m_lastHeard->setAccessibleName(QStringLiteral("Последний принятый вызов"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(m_lastHeard);
}

bool CallStackWindow::showBeside(const QRect& console)
{
    // Null when the console's centre lies off every screen; the primary screen then stands in.
    const QScreen* screen = QGuiApplication::screenAt(console.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    // size() leaves out the window frame, so an allowance for it is added before looking for room.
    const auto place = placeBeside(size() + kFrameAllowance, console, screen->availableGeometry());
    if (!place) return false;
    move(*place);
    show();
    return true;
}

void CallStackWindow::bringUp()
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    show();
    raise();
    activateWindow();
    m_view->setFocus();
    // Gives the arrows and Enter a row to act on; a row chosen earlier is kept.
    if (!m_view->currentIndex().isValid() && m_model.rowCount() > 0) m_view->setCurrentIndex(m_model.index(0, 0));
}

QString CallStackWindow::lastHeardText() const
{
    return m_lastHeard->text();
}

void CallStackWindow::announceHeard(const QString& callText)
{
    // A label's new text is announced as a name change of its own.
    m_lastHeard->setText(QStringLiteral("Принят: ") + callText);
}

void CallStackWindow::keyPressEvent(QKeyEvent* event)
{
    // Back to the console's window.
    if (event->key() == Qt::Key_Escape) {
        m_console.raise();
        m_console.activateWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::optional<QPoint> placeBeside(QSize size, const QRect& console, const QRect& available)
{
    // Level with the console's top, but moved up where the bottom would leave the screen: with
    // 0..1079 available and a height of 600, a console top of 700 becomes 480. The max keeps the
    // upper bound from falling below the lower, which std::clamp requires; a window taller than
    // the screen starts at its top.
    const int top = std::clamp(console.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - size.height()));
    if (console.left() - size.width() >= available.left()) return QPoint(console.left() - size.width(), top);
    // QRect::right() is the last pixel inside, hence the + 1. With the console's right at 1379 and
    // the screen's at 1919, a width of 540 just fits: 1380 + 540 = 1920.
    if (console.right() + 1 + size.width() <= available.right() + 1) return QPoint(console.right() + 1, top);
    return std::nullopt;
}

}  // namespace talu::console
