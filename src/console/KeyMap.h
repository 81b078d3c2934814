// SPDX-License-Identifier: Apache-2.0
#pragma once

// The window's keys: one table from which the key handling, the controls'
// tool tips, --help and the README's key table are all made.

#include <Qt>

#include <optional>
#include <span>
#include <string>

namespace talu::platform::ui {
class TFreeButton;
}

namespace talu::console {

class TForm1;

enum class KeyAction {
    Click,     // what a click on the control does
    Hold,      // press and release as the left mouse button would ("ТАНГ.")
    Transmit,  // "ПРД" while it is enabled (not latched), else "ПРМ"
    Digit,     // a digit of a call button's number
    Send,      // the chosen call button or grid cell, as its click
    Cancel,    // forget the choice
    Step,      // move over the DTIV grid
    Stack,     // bring up the call stack's window
};

struct KeyBinding {
    // The Qt key it is bound to; 0 for the digits and arrows, which are
    // recognised as a group.
    int qtKey;
    // How the docs write the key (or keys) and what the window calls its
    // control; `label` is the control's caption as it stands. No `keys`:
    // a second key of the row before (keypad Enter, Backspace).
    const char* keys;
    const char* label;
    // What --help adds in brackets ("held", "mode DTIV"); may be nullptr.
    const char* note;
    KeyAction action;
    // The control whose click the key stands for; nullptr for the keys of
    // the choice (digits, arrows, Enter, Esc).
    platform::ui::TFreeButton* TForm1::*control;
};

std::span<const KeyBinding> keyBindings();

// What a key event of the window stands for, whatever the keyboard layout.
struct KeyMeaning {
    const KeyBinding* binding = nullptr;
    int digit = -1;  // 0..9 for KeyAction::Digit
    int step = -1;   // a GridStep for KeyAction::Step
};
// `key` is QKeyEvent::key(), `scanCode` its nativeScanCode() (an X key
// code on X11, 0 where the platform gives none), `keypad` whether it came
// from the numeric keypad. `pushToTalk` is the key chosen with --ptt-key,
// if any. Keys held with Ctrl, Alt or Meta mean nothing here.
std::optional<KeyMeaning> meaningOf(int key, unsigned scanCode, Qt::KeyboardModifiers modifiers,
                                    std::optional<int> pushToTalk);

// --ptt-key: the Qt key that a name such as "F13", "Pause" or "ScrollLock"
// stands for; nothing for a name that is no single key, or for a key the
// table already gives to another control.
std::optional<int> pushToTalkKey(const std::string& name);

// The tool tip of a control: the key that drives it.
std::string keyHint(const KeyBinding& binding);
std::string callButtonKeyHint(int n);
std::string gridKeyHint();

// The table as --help prints it (one line a key) and as the README shows
// it (Markdown rows "| keys | label |", without the heading).
std::string keyHelpText();
std::string keyTableRows();

}  // namespace talu::console
