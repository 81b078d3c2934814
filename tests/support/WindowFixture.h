// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "console/Unit4.h"
#include "support/ToneFixture.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talu::test {

// The real window on the offscreen platform over a virtual sound card, with
// error boxes caught into `errors`.
class WindowFixture : public VirtualCardFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void click(QWidget* w);
    void clickAt(QPoint windowPos);
    void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton);
    void release(QWidget* w, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = std::nullopt);
    // What a real double click delivers: press, release, a press marked as
    // the second of a double click, release.
    void doubleClick(QWidget* w);
    QString display() const;
    QString readout() const;
    size_t toneQueued() const { return card->queuedBlocks("Tone output"); }
    uint64_t toneWritten() const { return card->writtenBlocks("Tone output"); }

    std::unique_ptr<console::TForm1> form;
    QStringList errors;
};

}  // namespace talu::test
