// SPDX-License-Identifier: Apache-2.0
#pragma once

// The call stack: one row per call, newest on top, at most kMaxRows (the
// oldest fall off). A call the console sent is listed when it is queued; the
// same call heard on the line then marks that row heard instead of being
// listed again. A call heard that the console did not send gets a row of its
// own. UI thread only.

#include "decoder/Event.h"

#include <QAbstractTableModel>

#include <chrono>
#include <cstdint>
#include <deque>

namespace talu::console {

enum class StackDirection { Heard, Sent };

struct StackRow {
    std::chrono::system_clock::time_point time;  // the call's start
    StackDirection direction = StackDirection::Heard;
    decoder::Event call;  // as sent, or as heard with its level and SNR
    // Sent rows: the line heard it, and how.
    bool heard = false;
    decoder::Event echo;
    // Sent rows, in seconds of the line: when it was queued, and when a heard
    // call must have ended to be this one.
    double sentAt = 0;
    double matchUntil = 0;
    uint64_t id = 0;
};

class CallStackModel final : public QAbstractTableModel {
public:
    static constexpr int kMaxRows = 250;
    // How long after its own end a sent call may still come back from the line.
    static constexpr double kHeardWithin = 1.0;  // seconds

    enum Column { TimeColumn, DirectionColumn, CallColumn, LevelColumn, SnrColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Times are the wall clock's for what a row shows, and seconds of the line
    // (its own sample clock) for matching, so that a late or loaded decoder
    // matches as a prompt one would.
    //
    // A call the console queued at `at`, when the line stood at `line`:
    // listed on top, waiting for a heard call that ends within its length +
    // kHeardWithin. Returns the row's id.
    uint64_t addSent(const decoder::Event& call, std::chrono::system_clock::time_point at, double line);
    // For a sent call whose end was not known when it was queued (the pilot):
    // it ended when the line stood at `line`.
    void setSentEnd(uint64_t id, double line);
    // A call the line heard, starting at `start` (`line` on the line's clock):
    // marks the oldest sent row that waits for it, or else lists it on top.
    // Returns whether it marked a sent row.
    bool addHeard(const decoder::Event& call, std::chrono::system_clock::time_point start, double line);

    const StackRow& at(int row) const { return m_rows[size_t(row)]; }
    // The text a cell shows; also what a screen reader reads.
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void insertOnTop(StackRow row);

    std::deque<StackRow> m_rows;  // newest first
    uint64_t m_nextId = 1;
};

}  // namespace talu::console
