// SPDX-License-Identifier: Apache-2.0
#include "console/CallSelection.h"
#include "console/KeyMap.h"
#include "console/Options.h"
#include "support/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

using namespace talu::console;

namespace talu::test {
namespace {

// X key codes of the digit row: "1" is 10, "0" is 19.
constexpr unsigned kCodeOf1 = 10;
// Zero closes the row, so the code minus 9 gives the digits 1 to 9 and 10 stands for 0; code 16 in
// the table below is therefore 7.
constexpr unsigned kCodeOf0 = 19;

// A key event as Qt reports it and what it should mean. An empty action says that the key is left
// alone; digit is -1 for a key that is no digit.
struct MeaningCase {
    const char* what;
    int key;
    unsigned scanCode;
    Qt::KeyboardModifiers modifiers;
    std::optional<KeyAction> action;
    int digit;
};

TEST(KeyMap, KeysMeanTheSameWhateverTheLayout)
{
    // The digit can come from either source: the keypad row passes scan code 0 and is known by its
    // Qt key, the sign rows by their scan code. Shift does not spoil a digit, Ctrl does.
    const MeaningCase cases[] = {
        {"digit row, Latin", Qt::Key_7, 16, {}, KeyAction::Digit, 7},
        {"keypad digit", Qt::Key_3, 0, Qt::KeypadModifier, KeyAction::Digit, 3},
        // A layout whose unshifted digit row gives signs (AZERTY "&"), or
        // a shifted row: the key code still says which digit.
        {"digit row giving a sign", Qt::Key_Ampersand, kCodeOf1, {}, KeyAction::Digit, 1},
        {"0 at the row's end", Qt::Key_Eacute, kCodeOf0, Qt::ShiftModifier, KeyAction::Digit, 0},
        {"Cyrillic letter on a letter key", 0x0439, 24, {}, std::nullopt, -1},
        // Without Num Lock the keypad is arrows and the like.
        {"keypad 4 without Num Lock", Qt::Key_Left, 83, Qt::KeypadModifier, KeyAction::Step, -1},
        {"keypad Enter", Qt::Key_Enter, 104, Qt::KeypadModifier, KeyAction::Send, -1},
        {"Return", Qt::Key_Return, 36, {}, KeyAction::Send, -1},
        {"Backspace", Qt::Key_Backspace, 22, {}, KeyAction::Cancel, -1},
        {"F9", Qt::Key_F9, 75, {}, KeyAction::Click, -1},
        {"F12", Qt::Key_F12, 96, {}, KeyAction::Transmit, -1},
        {"Space", Qt::Key_Space, 65, {}, KeyAction::Hold, -1},
        {"Alt+F4 is the desktop's", Qt::Key_F4, 70, Qt::AltModifier, std::nullopt, -1},
        {"Ctrl+digit", Qt::Key_5, 14, Qt::ControlModifier, std::nullopt, -1},
        {"Tab, the call stack's window", Qt::Key_Tab, 23, {}, KeyAction::Stack, -1},
        {"F13 unless chosen", Qt::Key_F13, 191, {}, std::nullopt, -1},
    };
    for (const MeaningCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the push-to-talk key chosen by the user. None is chosen here, which
        // is why F13 means nothing.
        const auto meaning = meaningOf(c.key, c.scanCode, c.modifiers, std::nullopt);
        ASSERT_EQ(meaning.has_value(), c.action.has_value());
        // Both sides are empty at this point, so there is no binding to look at.
        if (!meaning) continue;
        EXPECT_EQ(meaning->binding->action, *c.action);
        EXPECT_EQ(meaning->digit, c.digit);
    }
}

TEST(KeyMap, FunctionKeysNameTheirControlsInOrder)
{
    // Labels are compared letter for letter, including the spaces between the letters of a
    // caption.
    const std::vector<std::pair<int, std::string>> expected = {
        {Qt::Key_F1, "Т А Л У"},
        {Qt::Key_F2, "С Р 34 - С И П 1"},
        {Qt::Key_F3, "С Р 34 - С И П 2"},
        {Qt::Key_F4, "Д Т И В"},
        {Qt::Key_F5, "ДСП"},
        {Qt::Key_F6, "ДНЦ"},
        {Qt::Key_F7, "ЛОК"},
        {Qt::Key_F8, "РЕМ"},
        {Qt::Key_F9, "О Т Б О Й"},
        {Qt::Key_F10, "Циркуляр 2 / 7"},
        {Qt::Key_F11, "Циркуляр 2 / 11"},
    };
    for (const auto& [key, label] : expected) {
        // Scan code 0 shows that function keys are recognised by their Qt key alone.
        const auto meaning = meaningOf(key, 0, {}, std::nullopt);
        ASSERT_TRUE(meaning) << label;
        EXPECT_EQ(meaning->binding->label, label);
        EXPECT_EQ(meaning->binding->action, KeyAction::Click) << label;
    }
}

TEST(KeyMap, ThePushToTalkKeyMustBeAFreeSingleKey)
{
    struct Case {
        const char* name;
        std::optional<int> key;
    };
    // Refused are keys that already have another meaning (F1, F12, 5, Left, Return), a
    // combination, a sequence of two keys and an unknown name. Space is accepted although it is
    // bound, since holding is what it does anyway.
    const Case cases[] = {
        {"F13", Qt::Key_F13},     {"Pause", Qt::Key_Pause},   {"ScrollLock", Qt::Key_ScrollLock},
        {"Space", Qt::Key_Space}, {"P", Qt::Key_P},           {"F1", std::nullopt},
        {"F12", std::nullopt},    {"5", std::nullopt},        {"Left", std::nullopt},
        {"Return", std::nullopt}, {"Ctrl+F13", std::nullopt}, {"F13, F14", std::nullopt},
        {"Pedal", std::nullopt},  {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pushToTalkKey(c.name), c.key) << "'" << c.name << "'";

    // The same key and scan code mean nothing in the table further up; passing F13 as the chosen
    // key is the whole difference.
    const auto chosen = meaningOf(Qt::Key_F13, 191, {}, Qt::Key_F13);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->binding->action, KeyAction::Hold);
}

TEST(CallSelection, TwoDigitsChooseAButtonInUse)
{
    // Stands for a mode whose buttons end at 26. It would let 0 through, so "00" shows that
    // CallSelection itself refuses that number.
    const auto usedBelow27 = [](int n) { return n < 27; };
    struct Case {
        const char* what;
        std::vector<int> digits;
        std::optional<int> button;
        // The first digit of a number, waiting for the second. It is empty again once a pair is
        // complete, whether the pair chose a button or was refused.
        std::optional<int> pending;
    };
    const Case cases[] = {
        {"05", {0, 5}, 5, std::nullopt},
        {"30 unused", {3, 0}, std::nullopt, std::nullopt},
        {"27 unused", {2, 7}, std::nullopt, std::nullopt},
        {"00", {0, 0}, std::nullopt, std::nullopt},
        {"31", {3, 1}, std::nullopt, std::nullopt},
        {"a third digit starts anew", {0, 5, 1}, std::nullopt, 1},
        {"then a second number", {0, 5, 1, 4}, 14, std::nullopt},
        {"one digit", {2}, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallSelection s;
        // The predicate goes in with the digit because the buttons in use depend on the mode,
        // which CallSelection is not told.
        for (int d : c.digits) s.digit(d, usedBelow27);
        EXPECT_EQ(s.button(), c.button);
        EXPECT_EQ(s.pendingDigit(), c.pending);
        EXPECT_FALSE(s.cell());
    }
}

TEST(CallSelection, ArrowsWalkTheGridAroundItsDiagonal)
{
    using enum GridStep;
    struct Case {
        const char* what;
        std::vector<GridStep> steps;
        GridCell cell;
    };
    // Left and Right change a, Up and Down change b, and a step that would land on a == b goes one
    // further: from 1 - 2, Right skips 2 - 2 and gives 3 - 2. In the last case a stops at 11 and b
    // at 10, because the cell after that is 11 - 11 with nothing behind it; the surplus steps
    // change nothing.
    const Case cases[] = {
        {"first step lands on 1 - 2", {Left}, {1, 2}},
        {"down", {Down, Down}, {1, 3}},
        {"right over the diagonal", {Down, Right}, {3, 2}},
        {"up over the diagonal", {Down, Down, Down, Right, Right, Up}, {3, 2}},
        {"left edge stays", {Down, Left}, {1, 2}},
        {"top edge stays", {Down, Right, Up, Up}, {3, 1}},
        {"past the corner cell the diagonal ends the grid",
         {Down, Right, Right, Right, Right, Right, Right, Right, Right, Right, Right,
          Down, Down,  Down,  Down,  Down,  Down,  Down,  Down,  Down,  Down,  Down},
         {11, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallSelection s;
        for (GridStep step : c.steps) s.step(step);
        ASSERT_TRUE(s.cell());
        EXPECT_EQ(s.cell()->a, c.cell.a);
        EXPECT_EQ(s.cell()->b, c.cell.b);
        // The rule that holds after whatever steps: a chosen cell is not on the diagonal.
        EXPECT_NE(s.cell()->a, s.cell()->b);
    }
}

TEST(CallSelection, DigitsAndArrowsReplaceEachOtherAndClearForgetsBoth)
{
    CallSelection s;
    s.step(GridStep::Down);
    // One digit is enough to drop the cell, although it chooses no button yet.
    s.digit(0, [](int) { return true; });
    EXPECT_FALSE(s.cell());
    s.digit(9, [](int) { return true; });
    // The 0 was kept while the cell was dropped, so 0 and 9 make button 9.
    EXPECT_EQ(s.button(), 9);
    s.step(GridStep::Down);
    EXPECT_FALSE(s.button());
    EXPECT_TRUE(s.cell());
    // Leaves a digit waiting, so that clear has something to forget.
    s.digit(1, [](int) { return true; });
    s.clear();
    EXPECT_FALSE(s.cell());
    EXPECT_FALSE(s.button());
    EXPECT_FALSE(s.pendingDigit());
}

// A command line without the program name, and either the values it should give or the start of
// the complaint. With a complaint the two values are not looked at.
struct OptionsCase {
    const char* what;
    std::vector<const char*> args;
    std::optional<int> pushToTalkKey;
    int limitSeconds;
    const char* complaint;  // nullptr: accepted
};

TEST(Options, ParsedOrRefusedWithOneLine)
{
    // A limit of 0 is the same as giving none, and 86400 seconds is the most: 86401 is refused. In
    // the last row a good option does not save the line from the unknown one after it.
    const OptionsCase cases[] = {
        {"none", {}, std::nullopt, 0, nullptr},
        {"both, spaced", {"--ptt-key", "F13", "--transmit-limit", "120"}, Qt::Key_F13, 120, nullptr},
        {"both, with =", {"--ptt-key=Pause", "--transmit-limit=2"}, Qt::Key_Pause, 2, nullptr},
        {"no limit", {"--transmit-limit", "0"}, std::nullopt, 0, nullptr},
        {"bad key", {"--ptt-key", "Pedal"}, std::nullopt, 0, "talu: --ptt-key: 'Pedal' is no key name"},
        {"taken key", {"--ptt-key", "F5"}, std::nullopt, 0, "talu: --ptt-key: 'F5' is no key name"},
        {"key missing", {"--ptt-key"}, std::nullopt, 0, "talu: --ptt-key needs a value"},
        {"negative", {"--transmit-limit", "-1"}, std::nullopt, 0, "talu: --transmit-limit: '-1' is not"},
        {"signed", {"--transmit-limit=+3"}, std::nullopt, 0, "talu: --transmit-limit: '+3' is not"},
        {"fraction", {"--transmit-limit", "1.5"}, std::nullopt, 0, "talu: --transmit-limit: '1.5' is not"},
        {"past a day", {"--transmit-limit", "86401"}, std::nullopt, 0, "talu: --transmit-limit: '86401' is not"},
        {"huge", {"--transmit-limit", "99999999999999999999"}, std::nullopt, 0, "talu: --transmit-limit: '999"},
        {"unknown after good", {"--transmit-limit", "5", "--foo"}, std::nullopt, 0, "talu: unknown argument '--foo'"},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The program name takes the first place, as in the list that QCoreApplication::arguments
        // returns.
        QStringList args{"talu"};
        for (const char* a : c.args) args << QString::fromUtf8(a);
        // Holds either the options or the complaint as a string, so asking for the wrong one with
        // get_if gives a null pointer.
        const auto parsed = parseOptions(args);
        if (c.complaint) {
            const auto* complaint = std::get_if<std::string>(&parsed);
            ASSERT_TRUE(complaint);
            EXPECT_TRUE(complaint->starts_with(c.complaint)) << *complaint;
            // The first line break must be the last character, which rules out both a missing
            // break and a second line.
            EXPECT_EQ(complaint->find('\n'), complaint->size() - 1) << "one line";
            continue;
        }
        const auto* options = std::get_if<ConsoleOptions>(&parsed);
        // The message is built only on failure, when the result holds the string, so std::get does
        // not throw here.
        ASSERT_TRUE(options) << std::get<std::string>(parsed);
        EXPECT_EQ(options->pushToTalkKey, c.pushToTalkKey);
        EXPECT_EQ(options->transmitLimit.count(), c.limitSeconds);
    }
}

// The READMEs' key tables are the window's own table, row for row.
TEST(KeyMap, BothReadmesShowTheKeyTable)
{
    const std::string rows = keyTableRows();
    // An empty string is found in every text, so without this check an empty table would pass.
    ASSERT_FALSE(rows.empty());
    for (const char* readme : {"/README.md", "/README.ru.md"}) {
        const std::string text = readTextFile(std::string(TALU_SOURCE_DIR) + readme);
        EXPECT_NE(text.find(rows), std::string::npos) << readme << " lacks the rows\n" << rows;
    }
}

}  // namespace
}  // namespace talu::test
