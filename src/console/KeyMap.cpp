// SPDX-License-Identifier: Apache-2.0
#include "console/KeyMap.h"

#include "console/CallSelection.h"
#include "console/Unit4.h"

#include <QKeySequence>
#include <QString>

#include <algorithm>
#include <array>

namespace talu::console {

namespace {

// clang-format off
const std::array<KeyBinding, 21> kBindings = {{
    {Qt::Key_F1, "F1", "Т А Л У", nullptr, KeyAction::Click, &TForm1::FreeButton37},
    {Qt::Key_F2, "F2", "С Р 34 - С И П 1", nullptr, KeyAction::Click, &TForm1::FreeButton38},
    {Qt::Key_F3, "F3", "С Р 34 - С И П 2", nullptr, KeyAction::Click, &TForm1::FreeButton39},
    {Qt::Key_F4, "F4", "Д Т И В", nullptr, KeyAction::Click, &TForm1::FreeButton42},
    {0, "01 … 30, Enter", "01 … 30", "two digits, row or keypad", KeyAction::Digit, nullptr},
    {Qt::Key_Return, nullptr, nullptr, nullptr, KeyAction::Send, nullptr},
    {Qt::Key_Enter, nullptr, nullptr, nullptr, KeyAction::Send, nullptr},
    {0, "← → ↑ ↓, Enter", "1 - 2 … 11 - 10", "mode DTIV", KeyAction::Step, nullptr},
    {Qt::Key_Escape, "Esc, Backspace", "—", "forget the chosen button", KeyAction::Cancel, nullptr},
    {Qt::Key_Backspace, nullptr, nullptr, nullptr, KeyAction::Cancel, nullptr},
    {Qt::Key_F5, "F5", "ДСП", nullptr, KeyAction::Click, &TForm1::FreeButton33},
    {Qt::Key_F6, "F6", "ДНЦ", nullptr, KeyAction::Click, &TForm1::FreeButton34},
    {Qt::Key_F7, "F7", "ЛОК", nullptr, KeyAction::Click, &TForm1::FreeButton35},
    {Qt::Key_F8, "F8", "РЕМ", nullptr, KeyAction::Click, &TForm1::FreeButton36},
    {Qt::Key_F9, "F9", "О Т Б О Й", nullptr, KeyAction::Click, &TForm1::FreeButton31},
    {Qt::Key_F10, "F10", "Циркуляр 2 / 7", "mode DTIV", KeyAction::Click, &TForm1::FreeButton43},
    {Qt::Key_F11, "F11", "Циркуляр 2 / 11", "mode DTIV", KeyAction::Click, &TForm1::FreeButton44},
    {Qt::Key_Space, "Space, --ptt-key", "ТАНГ.", "held", KeyAction::Hold, &TForm1::FreeButton32},
    {Qt::Key_F12, "F12", "ПРД / ПРМ", "ПРД when not latched, ПРМ when latched", KeyAction::Transmit,
     &TForm1::FreeButton40},
    // F12 drives "ПРМ" too; listed so that its tool tip names the key.
    {Qt::Key_F12, nullptr, nullptr, nullptr, KeyAction::Transmit, &TForm1::FreeButton41},
    {Qt::Key_Tab, "Tab", "Вызовы", "the call stack's window", KeyAction::Stack, nullptr},
}};
// clang-format on

const KeyBinding& bindingOf(KeyAction action)
{
    // The result is dereferenced as it stands, so each action asked for must keep a row in the
    // table. meaningOf asks for Hold, Digit and Step.
    return *std::find_if(kBindings.begin(), kBindings.end(), [&](const KeyBinding& b) { return b.action == action; });
}

// The first match wins: Key_F12 gives the row of FreeButton40, never the row of FreeButton41 that
// follows it.
const KeyBinding* bindingOfKey(int key)
{
    const auto it = std::find_if(kBindings.begin(), kBindings.end(),
                                 [&](const KeyBinding& b) { return b.qtKey == key; });
    return it == kBindings.end() ? nullptr : &*it;
}

// X key codes of the digit row, 1 ... 9 then 0, on every Linux keyboard
// (evdev codes plus 8), whichever layout turns them into characters.
constexpr unsigned kDigitRowFirstCode = 10;
// The last code of the row is the key 0, not 9, which is why digitOf takes the position modulo 10.
constexpr unsigned kDigitRowLastCode = 19;

// A digit character counts first, from the row or the keypad. Failing that, the key's place in the
// digit row decides, so a layout that puts other characters there still enters numbers. Code 10
// gives 1, code 18 gives 9, and code 19 gives (19 - 10 + 1) % 10 = 0.
std::optional<int> digitOf(int key, unsigned scanCode, bool keypad)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key - Qt::Key_0;
    // The keypad without Num Lock sends arrows and the like: those count
    // as what they say.
    if (!keypad && scanCode >= kDigitRowFirstCode && scanCode <= kDigitRowLastCode)
        return int(scanCode - kDigitRowFirstCode + 1) % 10;
    return std::nullopt;
}

std::optional<GridStep> stepOf(int key)
{
    switch (key) {
    case Qt::Key_Left: return GridStep::Left;
    case Qt::Key_Right: return GridStep::Right;
    case Qt::Key_Up: return GridStep::Up;
    case Qt::Key_Down: return GridStep::Down;
    default: return std::nullopt;
    }
}

// A key name brings no scan code. The 0 passed here lies outside the digit row's range, so digitOf
// judges by the key alone.
bool isTaken(int key)
{
    return bindingOfKey(key) || digitOf(key, 0, false) || stepOf(key);
}

}  // namespace

std::span<const KeyBinding> keyBindings()
{
    return kBindings;
}

std::optional<KeyMeaning> meaningOf(int key, unsigned scanCode, Qt::KeyboardModifiers modifiers,
                                    std::optional<int> pushToTalk)
{
    // Shift is not in this mask, so a shifted digit still counts: an exclamation mark that arrives
    // with scan code 10 is taken as 1.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
    // The chosen key borrows the Hold row, whose own key is Space. Space itself still reaches that
    // row through the table lookup at the end, so both keys work side by side.
    if (pushToTalk && key == *pushToTalk) return KeyMeaning{.binding = &bindingOf(KeyAction::Hold)};
    if (const auto d = digitOf(key, scanCode, modifiers.testFlag(Qt::KeypadModifier)))
        return KeyMeaning{.binding = &bindingOf(KeyAction::Digit), .digit = *d};
    if (const auto s = stepOf(key)) return KeyMeaning{.binding = &bindingOf(KeyAction::Step), .step = int(*s)};
    if (const KeyBinding* b = bindingOfKey(key)) return KeyMeaning{.binding = b};
    return std::nullopt;
}

std::optional<int> pushToTalkKey(const std::string& name)
{
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(name), QKeySequence::PortableText);
    // Turns down an empty name (count 0), a sequence such as "A, B" (count 2) and a combination
    // such as "Ctrl+P". meaningOf compares a bare key and ignores anything held with Ctrl, so a
    // combination could not work there.
    if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier) return std::nullopt;
    const int key = sequence[0].key();
    if (key == Qt::Key_unknown || key == 0) return std::nullopt;
    // Space has a row in the table, so isTaken would refuse it. It is let through first because
    // that row is already the Hold action.
    if (key == Qt::Key_Space) return key;
    if (isTaken(key)) return std::nullopt;
    return key;
}

// The binding must be an element of the table itself, not a copy, because the loop steps back
// through the neighbouring rows. It ends at the first row at the latest, so that row must have its
// keys set.
std::string keyHint(const KeyBinding& binding)
{
    // The second control of a key (F12 for "ПРМ") shares the first one's.
    const KeyBinding* named = &binding;
    while (!named->keys) --named;
    return std::string("Key: ") + named->keys;
}

// Expects n from 0 to 99, since each digit is made by adding to '0': 7 gives "Keys: 07, Enter".
std::string callButtonKeyHint(int n)
{
    const char digits[] = {char('0' + n / 10), char('0' + n % 10), '\0'};
    return std::string("Keys: ") + digits + ", Enter";
}

std::string gridKeyHint()
{
    return "Keys: ← → ↑ ↓, Enter";
}

std::string keyHelpText()
{
    constexpr size_t kColumn = 22;
    std::string text;
    for (const KeyBinding& b : keyBindings()) {
        if (!b.keys) continue;
        std::string line = std::string("  ") + b.keys;
        // Column by characters, not bytes: the arrows are three bytes each.
        const size_t width = size_t(QString::fromUtf8(line.c_str()).size());
        // "  F1" is 4 characters wide and gets 18 spaces. Text that reaches the column or passes
        // it still gets one, so keys and label never run together.
        line.append(width < kColumn ? kColumn - width : 1, ' ');
        // A row with keys must have a label too, as it is appended without a test for nullptr;
        // only the note may be missing.
        line += b.label;
        if (b.note) line += std::string(" (") + b.note + ")";
        text += line + "\n";
    }
    return text;
}

std::string keyTableRows()
{
    std::string rows;
    // Neither text is escaped, so a vertical bar in a row's keys or label would split the Markdown
    // cell.
    for (const KeyBinding& b : keyBindings())
        if (b.keys) rows += std::string("| ") + b.keys + " | " + b.label + " |\n";
    return rows;
}

}  // namespace talu::console
