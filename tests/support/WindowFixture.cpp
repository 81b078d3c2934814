// SPDX-License-Identifier: Apache-2.0
#include "support/WindowFixture.h"

#include "console/CallModes.h"
#include "platform/ui/Application.h"

#include <QTest>

namespace talu::test {

using platform::ui::TApplication;

void WindowFixture::SetUp()
{
    // The card goes in before the window is built, so the form never runs without the virtual
    // backend.
    VirtualCardFixture::SetUp();
    // The sink holds a pointer to this fixture, so TearDown must clear it before the fixture goes.
    TApplication::setErrorSink([this](const QString&, const QString& text) { errors << text; });
    form = std::make_unique<console::TForm1>();
    form->show();
}

void WindowFixture::TearDown()
{
    // The window goes first, while the error sink and the card are still there for whatever its
    // destructor does.
    form.reset();
    TApplication::setErrorSink(nullptr);
    // A global that outlives the form; without this the next test would start in this one's mode.
    console::CallMode = 0;
    VirtualCardFixture::TearDown();
}

void WindowFixture::click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

void WindowFixture::clickAt(QPoint windowPos)
{
    // childAt gives null where no child lies, and the form itself is then clicked. The point is
    // translated for the target: (110, 45) on a child placed at (100, 40) becomes (10, 5).
    QWidget* target = form->childAt(windowPos);
    if (!target) target = form.get();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form.get(), windowPos));
}

void WindowFixture::press(QWidget* w, Qt::MouseButton button)
{
    QTest::mousePress(w, button, {}, QPoint(w->width() / 2, w->height() / 2));
}

void WindowFixture::release(QWidget* w, Qt::MouseButton button, std::optional<QPoint> at)
{
    // `at` is in the widget's own coordinates; a point outside it releases the button off the
    // widget.
    QTest::mouseRelease(w, button, {}, at.value_or(QPoint(w->width() / 2, w->height() / 2)));
}

void WindowFixture::doubleClick(QWidget* w)
{
    const QPoint centre(w->width() / 2, w->height() / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(w, Qt::LeftButton, {}, centre);
    QTest::mouseDClick(w, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(w, Qt::LeftButton, {}, centre);
}

// clang-format off
QString WindowFixture::display() const { return form->ILSegmentText1->Text(); }
QString WindowFixture::readout() const { return form->ILSegmentText2->Text(); }
// clang-format on

}  // namespace talu::test
