// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/SegmentShapes.h"

#include <array>
#include <utility>

namespace talu::platform::ui {

namespace {

using Table = std::array<uint32_t, 128>;

// Translates characters into masks of segments to light. Two tables of 128 entries, one per cell
// type, are built at compile time from readable lists of pairs, and segmentShape then only indexes
// them by character code. Codes that no list names stay 0, which callers take as "no shape". Bit i
// of a mask stands for outline i from cellOutlines, while bits 16 to 18 carry the decimal point
// and the colon dots, so constants, lists and outline order have to change together.
constexpr Table sixteenTable()
{
    using namespace sixteen;
    // The split bars joined to full width, for shapes that light both halves: '-' is G, bits 8 and
    // 9, or 768. Shapes such as 'E' name G1 alone to keep the middle bar short.
    constexpr uint32_t A = A1 | A2, D = D1 | D2, G = G1 | G2;
    // clang-format off
    const std::pair<char, uint32_t> shapes[] = {
        {'0', A | B | C | D | E | F | J | K}, {'1', B | C | J},
        {'2', A | B | G | E | D},             {'3', A | B | G2 | C | D},
        {'4', F | G | B | C},                 {'5', A | F | G | C | D},
        {'6', A | F | G | E | D | C},         {'7', A | B | C},
        {'8', A | B | C | D | E | F | G},     {'9', A | B | C | D | F | G},

        {'A', A | B | C | E | F | G},  {'B', A | B | C | D | I | L | G2},
        {'C', A | D | E | F},          {'D', A | B | C | D | I | L},
        {'E', A | D | E | F | G1},     {'F', A | E | F | G1},
        {'G', A | C | D | E | F | G2}, {'H', B | C | E | F | G},
        {'I', A | D | I | L},          {'J', B | C | D | E},
        {'K', E | F | G1 | J | M},     {'L', D | E | F},
        {'M', B | C | E | F | H | J},  {'N', B | C | E | F | H | M},
        {'O', A | B | C | D | E | F},  {'P', A | B | E | F | G},
        {'Q', A | B | C | D | E | F | M}, {'R', A | B | E | F | G | M},
        {'S', A | H | G2 | C | D},     {'T', A | I | L},
        {'U', B | C | D | E | F},      {'V', E | F | K | J},
        {'W', B | C | E | F | K | M},  {'X', H | J | K | M},
        {'Y', H | J | L},              {'Z', A | D | J | K},

        // Small letters sit in the lower half, with ascenders and descenders
        // in the upper one.
        {'a', G1 | E | D1 | L | D2},   {'b', F | E | D | C | G},
        {'c', G | E | D},            {'d', B | C | D | E | G},
        {'e', A | F | G | E | D},        {'f', A2 | I | L | G},
        {'g', A1 | F | G1 | I | L | D1}, {'h', F | E | G | C},
        {'i', L},                      {'j', L | D1},
        {'k', I | L | J | M},          {'l', F | E},
        {'m', E | G | L | C},          {'n', E | G | C},
        {'o', E | G | C | D},        {'p', A1 | F | G1 | I | E},
        {'q', A1 | F | G1 | I | L},    {'r', E | G1},
        {'s', A1 | F | G1 | L | D1},   {'t', F | E | G1 | D1},
        {'u', E | D | C},             {'v', E | K},
        {'w', E | K | M | C},          {'x', G | K | M},
        {'y', B | C | D | F | G},      {'z', G1 | K | D1},

        {'"', F | I},
        {'@', A | B | D | E | F | G2 | I},
        {'$', A | F | G | C | D | I | L},
        {'%', A1 | F | I | G1 | J | K | G2 | C | D2 | L},
        {'\'', I},
        {'(', J | M},
        {')', H | K},
        {'*', G | H | I | J | K | L | M},
        {'+', G | I | L},
        {',', K},
        {'-', G},
        {'.', kDecimalPoint},
        {'/', J | K},
        {':', kColonUpper | kColonLower},
        {';', kColonUpper | K},
        {'<', J | M},
        {'=', G | D},
        {'>', H | K},
        {'?', A | B | G2 | L},
        {'[', A2 | I | L | D2},
        {'\\', H | M},
        {']', A1 | I | L | D1},
        {'^', K | M},
        {'_', D},
        {'`', H},
        {'{', A2 | I | L | D2 | G1},
        {'|', I | L},
        {'}', A1 | I | L | D1 | G2},
        {'~', G1 | J},
    };
    // clang-format on
    Table table{};
    // The table starts zeroed, so only listed characters get a mask, and a character listed twice
    // would keep its last one. As this runs in constant evaluation, a key outside 0 .. 127 stops
    // the build instead of writing past the array.
    for (const auto& [ch, mask] : shapes) table[size_t(ch)] = mask;
    return table;
}

// Capitals and small letters have separate entries because the lookup does not fold case; a letter
// listed in one case only would stay blank in the other. Different characters may share a mask, as
// 'S' and '5' do, so a mask cannot be turned back into its character. The mark bits above the
// segments are used by the sixteen-segment list alone.
constexpr Table sevenTable()
{
    using namespace seven;
    // clang-format off
    const std::pair<char, uint32_t> shapes[] = {
        {'0', a | b | c | d | e | f}, {'1', b | c},
        {'2', a | b | d | e | g},     {'3', a | b | c | d | g},
        {'4', b | c | f | g},         {'5', a | c | d | f | g},
        {'6', a | c | d | e | f | g}, {'7', a | b | c},
        {'8', a | b | c | d | e | f | g}, {'9', a | b | c | d | f | g},

        // Seven segments cannot tell every letter apart; the usual
        // compromises, capitals and small letters sharing where they must.
        {'A', a | b | c | e | f | g}, {'a', a | b | c | d | e | g},
        {'B', c | d | e | f | g},     {'b', c | d | e | f | g},
        {'C', a | d | e | f},         {'c', d | e | g},
        {'D', b | c | d | e | g},     {'d', b | c | d | e | g},
        {'E', a | d | e | f | g},     {'e', a | b | d | e | f | g},
        {'F', a | e | f | g},         {'f', a | e | f | g},
        {'G', a | c | d | e | f},     {'g', a | b | c | d | f | g},
        {'H', b | c | e | f | g},     {'h', c | e | f | g},
        {'I', e | f},                 {'i', e},
        {'J', b | c | d | e},         {'j', b | c | d},
        {'K', b | c | e | f | g},     {'k', b | c | e | f | g},
        {'L', d | e | f},             {'l', d | e | f},
        {'M', a | c | e | g},         {'m', a | c | e | g},
        {'N', a | b | c | e | f},     {'n', c | e | g},
        {'O', a | b | c | d | e | f}, {'o', c | d | e | g},
        {'P', a | b | e | f | g},     {'p', a | b | e | f | g},
        {'Q', a | b | c | f | g},     {'q', a | b | c | f | g},
        {'R', e | g},                 {'r', e | g},
        {'S', a | c | d | f | g},     {'s', a | c | d | f | g},
        {'T', d | e | f | g},         {'t', d | e | f | g},
        {'U', b | c | d | e | f},     {'u', c | d | e},
        {'V', b | c | d | e | f},     {'v', c | d | e},
        {'W', b | d | f},             {'w', b | d | f},
        {'X', b | c | e | f | g},     {'x', b | c | e | f | g},
        {'Y', b | c | d | f | g},     {'y', b | c | d | f | g},
        {'Z', a | b | d | e | g},     {'z', a | b | d | e | g},

        {'"', b | f},
        {'@', a | b | c | d | e | g},
        {'\'', b},
        {'+', e | f | g},
        {',', c},
        {'-', g},
        {'=', d | g},
        {'?', a | b | e | g},
        {'_', d},
        {'`', f},
        {'{', a | d | e | f},
        {'|', e | f},
        {'}', a | b | c | d},
        {'~', a},
    };
    // clang-format on
    Table table{};
    // Each mask lands at its character's code: '7' is a | b | c, or 1 + 2 + 4 = 7, stored at index
    // 55.
    for (const auto& [ch, mask] : shapes) table[size_t(ch)] = mask;
    return table;
}

// Being constexpr, both tables exist before any code runs, so a lookup does not depend on the
// order in which static objects are set up. Each takes 512 bytes.
constexpr Table kSixteen = sixteenTable();
constexpr Table kSeven = sevenTable();

}  // namespace

uint32_t segmentShape(TSegmentsType type, QChar ch)
{
    const char16_t code = ch.unicode();
    // Keeps the index inside the table. Accented letters, such as é with code 233, and both halves
    // of a surrogate pair end here and show as blank.
    if (code >= 128) return 0;
    // Any type but stSeven uses the sixteen-segment table, the same choice cellOutlines makes, so
    // masks and outlines match. The '\0' of an unused cell reads entry 0, which no list sets, and
    // lights nothing.
    return (type == stSeven ? kSeven : kSixteen)[code];
}

}  // namespace talu::platform::ui
