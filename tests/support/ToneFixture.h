// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/VirtualSoundCard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace talu::test {

// A virtual sound card installed as the process's backend, removed again at
// the end of the test.
class VirtualCardFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<platform::audio::VirtualSoundCard> card;
};

// The tone output opened on a virtual card, closed at the end.
class ToneOutputFixture : public VirtualCardFixture {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The 16-bit sample a block holds at index i.
int16_t blockSample(int32_t block, int32_t i);

// The ideal sample of a single (0.85) or dual (0.42 + 0.42 at 3300 Hz) tone
// at position n of a sequence, in plain double arithmetic.
int16_t idealSample(int32_t frequency, int64_t n, bool dual);

}  // namespace talu::test
