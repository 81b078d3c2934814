// SPDX-License-Identifier: Apache-2.0
#pragma once

// The line's own noise floor, judged in 50 ms blocks: the quietest tenth of
// the last five seconds. Speech and calls have gaps, so they never lift it
// to themselves, while a hum or hiss that never stops is the floor within
// seconds. A block is silence when it is not clearly above the floor. Until
// five seconds have been heard only a line cut to zero counts as silence, so
// that a line that begins with a tone does not take it for its floor.

#include <cstddef>
#include <vector>

namespace talu::decoder {

class NoiseFloor {
public:
    static constexpr double kBlockSeconds = 0.05;
    static constexpr double kWindowSeconds = 5.0;
    static constexpr double kFloorQuantile = 0.1;
    static constexpr double kSignalAboveFloorDb = 6.0;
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
    double m_floorDb = kDigitalSilenceDb;
    bool m_silent = true;
    std::vector<double> m_levels;  // a ring of the window's block levels
    std::vector<double> m_sorted;  // scratch, the window's size
    std::size_t m_blocks = 0;
};

}  // namespace talu::decoder
