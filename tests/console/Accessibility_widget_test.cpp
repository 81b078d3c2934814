// SPDX-License-Identifier: Apache-2.0
#include "console/CallModes.h"
#include "console/Unit4.h"
#include "platform/ui/Accessibility.h"
#include "support/Eventually.h"
#include "support/WindowFixture.h"
#include "tones/Audio.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

#include <chrono>
#include <vector>

using namespace talu::console;
using talu::platform::ui::TextAnnouncer;
using talu::platform::ui::TFreeButton;

namespace talu::test {
namespace {

using namespace std::chrono_literals;

// Drives the console window through Qt's accessibility interfaces, as a screen reader would, and
// checks the outcome in the interfaces themselves, the display text and the tone queue. The helper
// fetches the interface of an object. The fixture installs an announcer sink that appends each
// text with its source widget to the global list, and tests act on the form, then read that list
// for one widget at a time. The list outlives a single test, so it is emptied before each one.
QAccessibleInterface* of(QObject* o)
{
    return QAccessible::queryAccessibleInterface(o);
}

// What the window announces to screen readers.
std::vector<std::pair<QObject*, QString>> g_told;

class AccessibilityTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base fixture sets up before the sink is installed, so what is announced during its
        // setup never reaches g_told and a test starts with an empty list.
        WindowFixture::SetUp();
        g_told.clear();
        TextAnnouncer::setSink([](QWidget& source, const QString& text) { g_told.emplace_back(&source, text); });
    }
    void TearDown() override
    {
        // The sink comes off before the base fixture tears down, so later announcements record no
        // more widget pointers.
        TextAnnouncer::setSink(nullptr);
        WindowFixture::TearDown();
    }
    // Filters by source and keeps the order of announcement, so a test can compare the whole
    // sequence and catch a missing, repeated or swapped text.
    std::vector<QString> toldFor(QObject* o) const
    {
        std::vector<QString> texts;
        for (const auto& [source, text] : g_told)
            if (source == o) texts.push_back(text);
        return texts;
    }
};

TEST_F(AccessibilityTest, EveryButtonIsANamedPushButtonWithItsKey)
{
    const auto buttons = form->findChildren<TFreeButton*>();
    // 44 single buttons plus the 11 x 11 grid. The exact count also keeps the loop below from
    // passing on an empty list.
    ASSERT_EQ(buttons.size(), 44 + 121);
    for (TFreeButton* b : buttons) {
        QAccessibleInterface* a = of(b);
        ASSERT_TRUE(a);
        SCOPED_TRACE(a->text(QAccessible::Name).toStdString());
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(a->state().focusable);
        // The diagonal of the grid is no control: it has no key.
        EXPECT_TRUE(!b->isEnabled() || !a->text(QAccessible::Description).isEmpty());
        ASSERT_TRUE(a->actionInterface());
        EXPECT_EQ(a->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }
    // These names hold for mode 0, in which the window starts, so they are compared before
    // SetCallMode(2) renames the pair buttons.
    const std::vector<std::pair<TFreeButton*, QString>> names = {
        {form->FreeButton37, "ТАЛУ"},           {form->FreeButton38, "СР34-СИП1"}, {form->FreeButton31, "Отбой"},
        {form->FreeButton5, "05, 7 - 15"},      {form->FreeButton27, "27"},        {form->FreeButton33, "ДСП"},
        {form->FreeButton43, "Циркуляр 2 / 7"}, {form->dtivButton(8, 2), "8 - 2"},
    };
    for (const auto& [button, name] : names) EXPECT_EQ(of(button)->text(QAccessible::Name), name);
    EXPECT_EQ(of(form->FreeButton5)->text(QAccessible::Description), "Keys: 05, Enter");
    SetCallMode(2);
    EXPECT_EQ(of(form->FreeButton5)->text(QAccessible::Name), "05, 16 - 12") << "names follow the mode";
    EXPECT_TRUE(of(form->FreeButton30)->state().disabled);
}

TEST_F(AccessibilityTest, ButtonsUnderTheGridAreNotShowing)
{
    EXPECT_FALSE(of(form->FreeButton5)->state().invisible);
    EXPECT_TRUE(of(form->dtivButton(1, 2))->state().invisible) << "the grid is hidden in mode 0";
    // Mode 3 lays the grid over the pair buttons, so the same buttons swap from showing to
    // invisible, while the circular and mode buttons stay in view.
    SetCallMode(3);
    for (TFreeButton* covered : {form->FreeButton5, form->FreeButton30, form->FreeButton32, form->FreeButton31})
        EXPECT_TRUE(of(covered)->state().invisible);
    for (TFreeButton* shown : {form->dtivButton(1, 2), form->FreeButton43, form->FreeButton37})
        EXPECT_FALSE(of(shown)->state().invisible);
}

TEST_F(AccessibilityTest, PressDoesWhatAClickDoes)
{
    of(form->FreeButton5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(display(), " 5 1207/1479");
    EXPECT_EQ(toneQueued(), 30u);

    // Empties the queue of the 30 blocks from the first press. Otherwise the zero expected below
    // could not show that the next press queued nothing.
    talu::tones::WaveOutHandle->reset();
    of(form->FreeButton27)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(toneQueued(), 0u) << "unused in mode 0";
    SetCallMode(3);
    of(form->FreeButton33)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(toneQueued(), 0u) << "covered by the grid";
    EXPECT_EQ(display(), "Mode DTIV");
    of(form->dtivButton(8, 2))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(display(), " 890/430");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(AccessibilityTest, TheDisplayTellsEveryChange)
{
    QAccessibleInterface* a = of(form->ILSegmentText1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), "Mode TALU");
    // Drops what was told up to here, so the comparison below sees only the texts of the two
    // clicks.
    g_told.clear();
    click(form->FreeButton40);
    click(form->FreeButton41);
    EXPECT_EQ(toldFor(form->ILSegmentText1), (std::vector<QString>{"PRD-3300", "PRM- - - -"}));
}

TEST_F(AccessibilityTest, TheReadoutTellsAChangedReadingAtMostOnceASecond)
{
    QTest::qWait(1100);  // past the second of the start's "00000"
    form->ILSegmentText2->setText("1000");
    for (const char* reading : {"1001", "1002", "1003"}) form->ILSegmentText2->setText(reading);
    EXPECT_EQ(toldFor(form->ILSegmentText2), std::vector<QString>{"1000"});
    // The held reading comes out only with time, so the wait keeps processing events. Of 1001,
    // 1002 and 1003 only the last is told, which makes two texts in all; 3 s is just the upper
    // limit.
    ASSERT_TRUE(eventually([&] { return toldFor(form->ILSegmentText2).size() == 2; }, 3s, WhileWaiting::ProcessEvents));
    EXPECT_EQ(toldFor(form->ILSegmentText2).back(), "1003") << "the reading at the end of the second";
    // Back and forth within a second to the same reading tells nothing.
    form->ILSegmentText2->setText("1004");
    form->ILSegmentText2->setText("1003");
    // Outlasts the second that began when 1003 was told, so a reading still held back would have
    // been announced by now.
    QTest::qWait(1200);
    EXPECT_EQ(toldFor(form->ILSegmentText2).size(), 2u);
    EXPECT_EQ(of(form->ILSegmentText2)->text(QAccessible::Value), "1003");
}

TEST_F(AccessibilityTest, TheScopesHaveNamesAndDescriptions)
{
    // The casts give the braced list a single element type, which the range-for has to deduce.
    for (QWidget* scope : {static_cast<QWidget*>(form->SLScope1), static_cast<QWidget*>(form->SLScope2)}) {
        EXPECT_FALSE(of(scope)->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(of(scope)->text(QAccessible::Description).isEmpty());
    }
}

}  // namespace
}  // namespace talu::test
