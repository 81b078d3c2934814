// SPDX-License-Identifier: Apache-2.0
// libFuzzer target of the decoder's recording input: the bytes are a sound
// file of any format libsndfile knows (WAV, FLAC, AIFF, float samples with
// NaN or infinity, absurd rates and channel counts, truncated headers), read
// from an in-memory file by path as the program reads it. Every event that
// comes out is formatted both ways. A file that cannot be read must end in
// InputError, never a crash, a hang or an undefined operation.

#include "decoder/EventFormat.h"
#include "decoder/FileInput.h"
#include "decoder/InputError.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int memoryFile()
{
    static const int fd = memfd_create("decoder-file-fuzz", 0);
    if (fd < 0) std::abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talu::decoder;
    if (size < 1) return 0;
    // The first byte picks the channel (0: every channel), the rest is the file.
    const int channel = data[0] % 5;
    const int fd = memoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != ssize_t(size - 1)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    EventOrigin origin;
    origin.file = "fuzz.wav";
    origin.line = fileLineName(origin.file, 1);
    try {
        decodeSoundFile(path, channel, [&](const Event& e) {
            (void)textLine(e, origin);
            (void)toJson(e, origin).dump();
        });
    } catch (const InputError&) {}
    return 0;
}
