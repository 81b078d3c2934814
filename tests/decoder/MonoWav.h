// SPDX-License-Identifier: Apache-2.0
#pragma once

// A recording for the program's tests: a signal as a 16-bit mono WAV file.

#include "decoder/LineFixture.h"

#include <sndfile.h>

#include <filesystem>

namespace talu::test {

inline void writeMonoWav(const std::filesystem::path& path, const Signal& s, int rate = 22050)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_write_float(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
}

}  // namespace talu::test
