// SPDX-License-Identifier: Apache-2.0
#include "decoder/NameText.h"

#include <cstdio>

namespace talu::decoder {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0: no overlong forms, no
// surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    // Positions past the end read as 0, which is no continuation byte, so a sequence cut off by
    // the end of the string fails the tail checks instead of being read out of bounds.
    const auto byte = [&](std::size_t k) { return i + k < s.size() ? (unsigned char)s[i + k] : 0u; };
    const auto tail = [&](std::size_t k) { return (byte(k) & 0xc0u) == 0x80u; };
    const unsigned b0 = byte(0), b1 = byte(1);
    if (b0 < 0x80) return 1;
    // 0xc0 and 0xc1 could only begin overlong forms, so like a stray continuation byte they match
    // no range and end at the final 0.
    if (b0 >= 0xc2 && b0 <= 0xdf) return tail(1) ? 2 : 0;
    if (b0 >= 0xe0 && b0 <= 0xef) {
        // The second byte settles what the first leaves open: e0 80 80 would be overlong, and ed
        // a0 80 would be the surrogate U+D800.
        const bool ok = tail(1) && tail(2) && !(b0 == 0xe0 && b1 < 0xa0) && !(b0 == 0xed && b1 >= 0xa0);
        return ok ? 3 : 0;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        const bool ok = tail(1) && tail(2) && tail(3) && !(b0 == 0xf0 && b1 < 0x90) && !(b0 == 0xf4 && b1 >= 0x90);
        return ok ? 4 : 0;
    }
    return 0;
}

}  // namespace

bool isUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8Replaced(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceLength(bytes, i);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            // Skips one byte only, so that text right after a broken sequence survives: e2 82 41
            // gives two U+FFFD and then "A".
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string oneLine(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20,
        // which would escape every multi-byte character.
        const auto b = (unsigned char)c;
        if (b < 0x20 || b == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace talu::decoder
