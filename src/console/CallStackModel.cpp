// SPDX-License-Identifier: Apache-2.0
#include "console/CallStackModel.h"

#include "console/SentCalls.h"
#include "console/StackText.h"

#include <QDateTime>

#include <limits>

namespace talu::console {

using std::chrono::system_clock;

namespace {

// A heard call may seem to start a little before its sent row was listed:
// the line's position is that of the last capture buffer taken, the start
// the decoder's estimate.
constexpr double kStartSlack = 0.3;

// Local time of day, as fromMSecsSinceEpoch converts to local time by default.
QString timeText(system_clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

QString directionText(const StackRow& row)
{
    if (row.direction == StackDirection::Heard) return QStringLiteral("принят");
    if (!row.heard) return QStringLiteral("передан");
    return row.echo.complete ? QStringLiteral("передан, услышан") : QStringLiteral("передан, услышан прерванным");
}

bool waitsFor(const StackRow& row, const decoder::Event& heard, double start)
{
    const double end = start + heard.lengthMs / 1000.0;
    return row.direction == StackDirection::Sent && !row.heard && end <= row.matchUntil
           && start + kStartSlack >= row.sentAt && sameCall(row.call, heard);
}

}  // namespace

uint64_t CallStackModel::addSent(const decoder::Event& call, system_clock::time_point at, double line)
{
    StackRow row;
    row.time = at;
    row.direction = StackDirection::Sent;
    row.call = call;
    row.sentAt = line;
    // Without a length the end is unknown, so the row waits without limit until setSentEnd gives
    // it one.
    row.matchUntil = call.lengthMs > 0 ? line + call.lengthMs / 1000.0 + kHeardWithin
                                       : std::numeric_limits<double>::infinity();
    row.id = m_nextId++;
    insertOnTop(std::move(row));
    // The row has been moved from by now, so its id is taken from the counter.
    return m_nextId - 1;
}

void CallStackModel::setSentEnd(uint64_t id, double end)
{
    // Looks the row up by id because its index shifts with each insertion. An id whose row has
    // fallen off the end changes nothing.
    for (StackRow& row : m_rows)
        if (row.id == id) row.matchUntil = end + kHeardWithin;
}

bool CallStackModel::addHeard(const decoder::Event& call, system_clock::time_point start, double line)
{
    // Newest rows come first, so walking from the back finds the oldest match: of two equal calls
    // queued one after the other, the first heard marks the first sent.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        StackRow& row = m_rows[size_t(i)];
        if (!waitsFor(row, call, line)) continue;
        row.heard = true;
        // Kept apart from row.call, so the row goes on showing the call as sent while its level
        // and SNR come from the line.
        row.echo = call;
        // The direction, level and SNR texts all change with the mark, so the whole row is
        // reported; it keeps its place and time.
        emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
        return true;
    }
    StackRow row;
    row.time = start;
    row.direction = StackDirection::Heard;
    row.call = call;
    row.id = m_nextId++;
    insertOnTop(std::move(row));
    return false;
}

void CallStackModel::insertOnTop(StackRow row)
{
    // The oldest row leaves before the new one enters, so the count never passes kMaxRows. Removal
    // and insertion each need their own begin/end pair around the change to m_rows, or attached
    // views lose track of the rows.
    if (int(m_rows.size()) >= kMaxRows) {
        const int last = int(m_rows.size()) - 1;
        beginRemoveRows({}, last, last);
        m_rows.pop_back();
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    m_rows.push_front(std::move(row));
    endInsertRows();
}

// r must be an existing row, since at() does not check it; data() does so before calling.
QString CallStackModel::cellText(int r, int column) const
{
    const StackRow& row = at(r);
    // A sent row shows what the line measured once it was heard.
    const decoder::Event& measured = row.direction == StackDirection::Sent ? row.echo : row.call;
    // A sent row not yet heard has only a default echo, so its level and SNR stay blank instead of
    // showing made-up numbers.
    const bool hasLevel = row.direction == StackDirection::Heard || row.heard;
    switch (column) {
    case TimeColumn: return timeText(row.time);
    case DirectionColumn: return directionText(row);
    case CallColumn: return QString::fromStdString(stackCallText(row.call));
    case LevelColumn: return hasLevel ? QString::fromStdString(stackLevelText(measured.levelDbfs)) : QString();
    case SnrColumn: return hasLevel ? QString::fromStdString(stackLevelText(measured.snrDb)) : QString();
    default: return {};
    }
}

int CallStackModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children: a valid parent is a cell, and it must report none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CallStackModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallStackModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return cellText(index.row(), index.column());
    // Relies on the enum's order: LevelColumn and SnrColumn, the numeric ones, come last.
    if (role == Qt::TextAlignmentRole && index.column() >= LevelColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CallStackModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case TimeColumn: return QStringLiteral("Время");
    case DirectionColumn: return QStringLiteral("Направление");
    case CallColumn: return QStringLiteral("Вызов");
    case LevelColumn: return QStringLiteral("Уровень, дБ");
    case SnrColumn: return QStringLiteral("С/Ш, дБ");
    default: return {};
    }
}

}  // namespace talu::console
