// SPDX-License-Identifier: Apache-2.0
#pragma once

// The line's own noise floor, judged in 50 ms blocks: it follows the
// quietest blocks at once and rises slowly, so that speech never lifts it to
// itself while a hum or hiss that never stops becomes the floor. A block is
// silence when it is not clearly above the floor.

#include <cstddef>

namespace talu::decoder {

class NoiseFloor {
public:
    static constexpr double kBlockSeconds = 0.05;
    static constexpr double kSignalAboveFloorDb = 6.0;
    static constexpr double kRiseDbPerSecond = 3.0;
    // Below this a block is silent whatever the floor (a line cut to zero).
    static constexpr double kDigitalSilenceDb = -90.0;

    explicit NoiseFloor(double rate);

    // One sample; true when it completed a block (then the block's verdict
    // and level are read below).
    bool push(float sample)
    {
        m_energy += double(sample) * double(sample);
        if (++m_fill < m_blockFrames) return false;
        endBlock();
        return true;
    }

    std::size_t blockFrames() const { return m_blockFrames; }
    bool blockSilent() const { return m_silent; }
    double blockLevelDb() const { return m_levelDb; }
    double floorDb() const { return m_floorDb; }

private:
    void endBlock();

    std::size_t m_blockFrames;
    std::size_t m_fill = 0;
    double m_energy = 0.0;
    double m_levelDb = 0.0;
    double m_floorDb = 0.0;
    bool m_floorKnown = false;
    bool m_silent = true;
};

}  // namespace talu::decoder
