// SPDX-License-Identifier: Apache-2.0
// libFuzzer target of the decoder's raw input (signed 16-bit little-endian
// mono from a pipe): any byte stream, an odd byte at the end, at any rate
// the program accepts or refuses. Every event is formatted both ways. A
// refused rate must end in InputError; nothing may crash, hang or overflow.

#include "decoder/EventFormat.h"
#include "decoder/FileInput.h"
#include "decoder/InputError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talu::decoder;
    if (size < 4) return 0;
    // The first four bytes give the rate: 0 .. 262143 Hz, so both sides of
    // the accepted range come up.
    uint32_t word;
    std::memcpy(&word, data, 4);
    const double rate = double(word % 262144u);
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data + 4), size - 4, "rb");
    if (!in) return 0;
    EventOrigin origin;
    origin.file = "-";
    origin.line = fileLineName(origin.file, 1);
    try {
        decodeRaw(in, "-", rate, [&](const Event& e) {
            (void)textLine(e, origin);
            (void)toJson(e, origin).dump();
        });
    } catch (const InputError&) {}
    std::fclose(in);
    return 0;
}
