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

using platform::ui::TFreeButton;

// clang-format off
const std::array<KeyBinding, 20> kBindings = {{
    {Qt::Key_F1, "F1", "Т А Л У", KeyAction::Click, &TForm1::FreeButton37},
    {Qt::Key_F2, "F2", "С Р 34 - С И П 1", KeyAction::Click, &TForm1::FreeButton38},
    {Qt::Key_F3, "F3", "С Р 34 - С И П 2", KeyAction::Click, &TForm1::FreeButton39},
    {Qt::Key_F4, "F4", "Д Т И В", KeyAction::Click, &TForm1::FreeButton42},
    {0, "two digits 01-30, then Enter", "01 ... 30", KeyAction::Digit, nullptr},
    {Qt::Key_Return, nullptr, nullptr, KeyAction::Send, nullptr},
    {Qt::Key_Enter, nullptr, nullptr, KeyAction::Send, nullptr},
    {0, "arrows, then Enter (mode DTIV)", "the grid's buttons", KeyAction::Step, nullptr},
    {Qt::Key_Escape, "Esc or Backspace", "(forgets the chosen button)", KeyAction::Cancel, nullptr},
    {Qt::Key_Backspace, nullptr, nullptr, KeyAction::Cancel, nullptr},
    {Qt::Key_F5, "F5", "ДСП", KeyAction::Click, &TForm1::FreeButton33},
    {Qt::Key_F6, "F6", "ДНЦ", KeyAction::Click, &TForm1::FreeButton34},
    {Qt::Key_F7, "F7", "ЛОК", KeyAction::Click, &TForm1::FreeButton35},
    {Qt::Key_F8, "F8", "РЕМ", KeyAction::Click, &TForm1::FreeButton36},
    {Qt::Key_F9, "F9", "О Т Б О Й", KeyAction::Click, &TForm1::FreeButton31},
    {Qt::Key_F10, "F10 (mode DTIV)", "Циркуляр 2 / 7", KeyAction::Click, &TForm1::FreeButton43},
    {Qt::Key_F11, "F11 (mode DTIV)", "Циркуляр 2 / 11", KeyAction::Click, &TForm1::FreeButton44},
    {Qt::Key_Space, "Space held (or the --ptt-key key)", "ТАНГ.", KeyAction::Hold, &TForm1::FreeButton32},
    {Qt::Key_F12, "F12", "ПРД (not latched) / ПРМ (latched)", KeyAction::Transmit, &TForm1::FreeButton40},
    // F12 drives "ПРМ" too; listed so that its tool tip names the key.
    {Qt::Key_F12, nullptr, nullptr, KeyAction::Transmit, &TForm1::FreeButton41},
}};
// clang-format on

const KeyBinding& bindingOf(KeyAction action)
{
    return *std::find_if(kBindings.begin(), kBindings.end(), [&](const KeyBinding& b) { return b.action == action; });
}

const KeyBinding* bindingOfKey(int key)
{
    const auto it = std::find_if(kBindings.begin(), kBindings.end(),
                                 [&](const KeyBinding& b) { return b.qtKey == key; });
    return it == kBindings.end() ? nullptr : &*it;
}

// X key codes of the digit row, 1 ... 9 then 0, on every Linux keyboard
// (evdev codes plus 8), whichever layout turns them into characters.
constexpr unsigned kDigitRowFirstCode = 10;
constexpr unsigned kDigitRowLastCode = 19;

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
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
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
    if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier) return std::nullopt;
    const int key = sequence[0].key();
    if (key == Qt::Key_unknown || key == 0) return std::nullopt;
    if (key == Qt::Key_Space) return key;
    if (isTaken(key)) return std::nullopt;
    return key;
}

std::string keyHint(const KeyBinding& binding)
{
    // The second control of a key (F12 for "ПРМ") shares the first one's.
    const KeyBinding* named = &binding;
    while (!named->keys) --named;
    return std::string("Key: ") + named->keys;
}

std::string callButtonKeyHint(int n)
{
    const char digits[] = {char('0' + n / 10), char('0' + n % 10), '\0'};
    return std::string("Keys: ") + digits + ", then Enter";
}

std::string gridKeyHint()
{
    return "Keys: arrows, then Enter";
}

std::string keyHelpText()
{
    constexpr size_t kColumn = 38;
    std::string text;
    for (const KeyBinding& b : keyBindings()) {
        if (!b.keys) continue;
        std::string line = std::string("  ") + b.keys;
        line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
        text += line + b.label + "\n";
    }
    return text;
}

std::string keyTableRows()
{
    std::string rows;
    for (const KeyBinding& b : keyBindings())
        if (b.keys) rows += std::string("| ") + b.keys + " | " + b.label + " |\n";
    return rows;
}

}  // namespace talu::console
