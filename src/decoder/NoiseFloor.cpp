// SPDX-License-Identifier: Apache-2.0
#include "decoder/NoiseFloor.h"

#include <algorithm>
#include <cmath>

namespace talu::decoder {

// Sums the energy of each block in push(), turns it into a level in endBlock(), and judges that
// level against a low quantile of the levels kept in a ring.
NoiseFloor::NoiseFloor(double rate)
    : m_blockFrames(std::max<std::size_t>(1, std::size_t(std::lround(rate * kBlockSeconds)))),
      m_levels(std::size_t(std::lround(kWindowSeconds / kBlockSeconds)), 0.0), m_sorted(m_levels.size())
{}

void NoiseFloor::endBlock()
{
    // The tiny addend keeps log10 away from zero, and the lower bound of -91 dB still lies below
    // the digital silence limit.
    m_levelDb = std::max(10.0 * std::log10(m_energy / double(m_fill) + 1e-20), kDigitalSilenceDb - 1.0);
    m_energy = 0.0;
    m_fill = 0;
    m_levels[m_blocks % m_levels.size()] = m_levelDb;
    if (++m_blocks >= m_levels.size()) {
        // Sorts a copy, since nth_element would break the ring's order; of 100 levels it picks
        // index 10, the eleventh lowest.
        m_sorted = m_levels;
        const auto nth = m_sorted.begin() + std::ptrdiff_t(double(m_sorted.size()) * kFloorQuantile);
        std::nth_element(m_sorted.begin(), nth, m_sorted.end());
        m_floorDb = std::max(*nth, kDigitalSilenceDb);
    }
    // Before the window has filled the floor is still its initial -90, so the second test holds
    // for blocks below -84 dB.
    m_silent = m_levelDb < kDigitalSilenceDb || m_levelDb < m_floorDb + kSignalAboveFloorDb;
}

}  // namespace talu::decoder
