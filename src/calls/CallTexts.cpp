// SPDX-License-Identifier: Apache-2.0
#include "calls/CallTexts.h"

#include "calls/SequenceTiming.h"

namespace talu::calls {

namespace {

std::string decimal(int32_t v)
{
    return std::to_string(v);
}

bool keysWithPilot(const CallModeRow* mode)
{
    // A null mode counts as burst keying, so the nullptr FindModeRow gives for an unknown mode can
    // be passed straight in.
    return mode && mode->pilotKeying;
}

}  // namespace

std::string TonePairText(int32_t first, int32_t second)
{
    return decimal(first) + "/" + decimal(second);
}

std::string ModeToneText(const ModeTone& tone)
{
    // A switchBlock equal to blocks means no switch: 31 of 31 gives "1139", while 5 of 10 gives
    // "1071/1207".
    return tone.switchBlock < tone.blocks ? TonePairText(tone.first, tone.second) : decimal(tone.first);
}

std::string TransmitText(const CallModeRow* mode)
{
    return "PRD-" + (keysWithPilot(mode) ? PilotText() : KeyDownTones());
}

std::string ReceiveText(const CallModeRow* mode)
{
    // The pilot carries no tone to name once it is off.
    return keysWithPilot(mode) ? "PRM- - - -" : "PRM-" + KeyUpTones();
}

std::string ClearingText(const ModeTone& tone)
{
    return "OTB-" + ModeToneText(tone);
}

std::string RoleText(int32_t role)
{
    // Roles count from 1 but both arrays from 0. Only the size of kRoleFrequencies is checked, so
    // kRoleNames must have at least as many entries.
    if (role < 1 || role > int32_t(kRoleFrequencies.size())) return {};
    const auto i = std::size_t(role - 1);
    return std::string(kRoleNames[i]) + "-" + decimal(kRoleFrequencies[i]);
}

std::string PairCallText(int32_t n, int32_t f1, int32_t f2)
{
    return " " + decimal(n) + " " + TonePairText(f1, f2);
}

std::string DtivCallText(int32_t a, int32_t b)
{
    // DtivFrequency doesn't check its range, so a and b must be 0..11. Numbers 1 and 3 read
    // entries 12 and 14, giving " 316/585".
    return " " + TonePairText(DtivFrequency(a), DtivFrequency(b));
}

std::string GridCaption(int32_t a, int32_t b)
{
    return decimal(a) + " - " + decimal(b);
}

std::string CircularName(int32_t a)
{
    return "2/" + decimal(a);
}

std::string CircularText(int32_t a)
{
    return "Circular " + CircularName(a);
}

std::string KeyDownTones()
{
    return TonePairText(kPttLowFrequency, kPttHighFrequency);
}

std::string KeyUpTones()
{
    // Same two tones as KeyDownTones; only their order tells the signals apart.
    return TonePairText(kPttHighFrequency, kPttLowFrequency);
}

std::string PilotText()
{
    return decimal(kPilotFrequency);
}

}  // namespace talu::calls
