// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/Colors.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace talu::platform::ui {

// A rectangle with a raised edge and its own background colour that holds
// child controls; hiding it hides them with it. It takes the mouse events
// that reach it, so nothing under it is pressed through it. No caption.
class TPanel : public QFrame {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

    TColor Color() const { return m_color; }
    void setColor(TColor color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TColor m_color = clBtnFace;
};

enum TBevelShape { bsBox, bsFrame };
enum TBevelStyle { bsLowered, bsRaised };

// An etched rectangle outline drawn on the parent. It is transparent for
// the mouse: presses go to whatever lies under it.
class TBevel : public QWidget {
    Q_OBJECT

public:
    explicit TBevel(QWidget* parent = nullptr);

    TBevelShape Shape() const { return m_shape; }
    void setShape(TBevelShape shape);
    TBevelStyle Style() const { return m_style; }
    void setStyle(TBevelStyle style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBevelShape m_shape = bsFrame;
    TBevelStyle m_style = bsLowered;
};

// A label with a fixed caption in its own font and colour, on its parent's
// background. Caption at the top left unless the alignment is changed.
class TStaticText : public QLabel {
    Q_OBJECT

public:
    explicit TStaticText(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }

    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor color);

private:
    TColor m_fontColor = clBlack;
};

}  // namespace talu::platform::ui
