// SPDX-License-Identifier: Apache-2.0
#pragma once

// One row per calling mode: everything the four modes do differently, in one
// place. The window relabels itself from a row, the call sequences take their
// tables, block counts and tone kinds from it and the decoder recognises the
// calls by it. Plain data, no toolkit.

#include "calls/CallTables.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace talu::calls {

// A tone of one mode: `first` Hz, switched to `second` at block
// `switchBlock`; it never switches when `switchBlock` equals `blocks`.
struct ModeTone {
    int32_t first;
    int32_t second;
    int32_t blocks;
    int32_t switchBlock;
};

inline constexpr ModeTone kTaluClearing = {1139, 1139, 31, 31};
inline constexpr ModeTone kCodeClearing = {ToneFrequencies[1], ToneFrequencies[2], 10, 5};

struct CallModeRow {
    // On the display once the mode is chosen: "Mode " and the mode's name.
    const char* text;
    // The DTIV grid and the circular calls are on show and cover the call
    // buttons, which keep whatever the previous mode gave them; the fields
    // up to pairSwitchBlock are then unused.
    bool dtivPanels;
    // The thirty call buttons: colour, captions (" - " for a button that is
    // disabled and sends nothing) and the tone codes they send.
    uint32_t buttonColor;
    const std::array<const char*, 31>* captions;
    const std::array<int32_t, 31>* codesFirst;
    const std::array<int32_t, 31>* codesSecond;
    // A call button's pair: the first tone until pairSwitchBlock, then the second.
    int32_t pairBlocks;
    int32_t pairSwitchBlock;
    // The key switches the 3300 Hz pilot on and off; otherwise it sends the
    // key-down and key-up bursts.
    bool pilotKeying;
    // Role and clearing tones carry the 3300 Hz companion.
    bool dualTones;
    const ModeTone* clearing;
};

// Indexed by the calling mode: 0 "Mode TALU", 1 "Mode SR34sip1",
// 2 "Mode SR34sip2", 3 "Mode DTIV".
inline constexpr std::array<CallModeRow, 4> kCallModes = {{
    {.text = "Mode TALU",
     .dtivPanels = false,
     .buttonColor = 0x10805840,
     .captions = &Mode0Captions,
     .codesFirst = &PairCodesFirst,
     .codesSecond = &PairCodesSecond,
     .pairBlocks = 30,
     .pairSwitchBlock = 15,
     .pilotKeying = true,
     .dualTones = true,
     .clearing = &kTaluClearing},
    {.text = "Mode SR34sip1",
     .dtivPanels = false,
     .buttonColor = 0x10305840,
     .captions = &Mode1Captions,
     .codesFirst = &PairCodesFirst,
     .codesSecond = &PairCodesSecond,
     .pairBlocks = 10,
     .pairSwitchBlock = 5,
     .pilotKeying = false,
     .dualTones = false,
     .clearing = &kCodeClearing},
    {.text = "Mode SR34sip2",
     .dtivPanels = false,
     .buttonColor = 0x01234672,
     .captions = &Mode2Captions,
     .codesFirst = &Sip2CodesFirst,
     .codesSecond = &Sip2CodesSecond,
     .pairBlocks = 10,
     .pairSwitchBlock = 5,
     .pilotKeying = false,
     .dualTones = false,
     .clearing = &kCodeClearing},
    {.text = "Mode DTIV",
     .dtivPanels = true,
     .buttonColor = 0,
     .captions = nullptr,
     .codesFirst = nullptr,
     .codesSecond = nullptr,
     .pairBlocks = 0,
     .pairSwitchBlock = 0,
     .pilotKeying = false,
     .dualTones = false,
     .clearing = &kCodeClearing},
}};

// The row of a mode, nullptr for a value that is no mode.
constexpr const CallModeRow* FindModeRow(int32_t mode)
{
    return mode >= 0 && mode < int32_t(kCallModes.size()) ? &kCallModes[std::size_t(mode)] : nullptr;
}

// The clearing tone of a mode; with no mode, the code clearing tone.
constexpr const ModeTone& ClearingTone(const CallModeRow* mode)
{
    return mode ? *mode->clearing : kCodeClearing;
}

// The mode's name, as the display shows it after "Mode ".
constexpr std::string_view ModeName(const CallModeRow& row)
{
    return std::string_view(row.text).substr(5);
}

static_assert([] {
    for (const CallModeRow& row : kCallModes)
        if (!std::string_view(row.text).starts_with("Mode ")) return false;
    return true;
}());

constexpr bool SendsNothing(const char* caption)
{
    return std::string_view(caption) == " - ";
}

// Whether call button n (1..30) sends in this mode.
constexpr bool ButtonSends(const CallModeRow& row, int32_t n)
{
    return row.captions && !SendsNothing((*row.captions)[std::size_t(n)]);
}

}  // namespace talu::calls
