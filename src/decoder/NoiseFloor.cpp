// SPDX-License-Identifier: Apache-2.0
#include "decoder/NoiseFloor.h"

#include <algorithm>
#include <cmath>

namespace talu::decoder {

NoiseFloor::NoiseFloor(double rate)
    : m_blockFrames(std::max<std::size_t>(1, std::size_t(std::lround(rate * kBlockSeconds))))
{}

void NoiseFloor::endBlock()
{
    m_levelDb = 10.0 * std::log10(m_energy / double(m_fill) + 1e-20);
    m_energy = 0.0;
    m_fill = 0;
    if (!m_floorKnown || m_levelDb < m_floorDb) {
        m_floorDb = m_levelDb;
        m_floorKnown = true;
    } else {
        m_floorDb = std::min(m_levelDb, m_floorDb + kRiseDbPerSecond * kBlockSeconds);
    }
    m_silent = m_levelDb < kDigitalSilenceDb || m_levelDb < m_floorDb + kSignalAboveFloorDb;
}

}  // namespace talu::decoder
