// SPDX-License-Identifier: Apache-2.0
#include "support/ToneFixture.h"

#include "tones/Audio.h"

#include <cmath>
#include <numbers>

namespace talu::test {

using platform::audio::SoundBackend;
using platform::audio::VirtualSoundCard;

// Gives tests a virtual sound card, an opened tone output, and helpers that set a block's stored
// samples against computed ones. The derived fixture needs the card installed before it opens the
// output, and closes the output before the card goes.
void VirtualCardFixture::SetUp()
{
    card = VirtualSoundCard::create();
    SoundBackend::install(card);
}

void VirtualCardFixture::TearDown()
{
    SoundBackend::install(nullptr);
    card.reset();
}

void ToneOutputFixture::SetUp()
{
    VirtualCardFixture::SetUp();
    tones::InitToneFormat();
    ASSERT_EQ(tones::OpenToneOutput(), 0);
}

void ToneOutputFixture::TearDown()
{
    tones::CloseToneOutput();
    VirtualCardFixture::TearDown();
}

int16_t blockSample(int32_t block, int32_t i)
{
    const char* d = tones::ToneBlocks[size_t(block)].lpData;
    // Low byte first. The uint8_t casts stop a negative char from spreading its sign into the high
    // byte: 0x34, 0x93 gives 0x9334, which is -27852.
    return int16_t(uint16_t(uint8_t(d[2 * i]) | (uint8_t(d[2 * i + 1]) << 8)));
}

int16_t idealSample(int32_t frequency, int64_t n, bool dual)
{
    const double w = 2 * std::numbers::pi / 22050.0;
    const double v = dual ? 0.42 * std::sin(w * frequency * double(n)) + 0.42 * std::sin(w * 3300 * double(n))
                          : 0.85 * std::sin(w * frequency * double(n));
    return int16_t(std::lround(v * 32767));
}

}  // namespace talu::test
