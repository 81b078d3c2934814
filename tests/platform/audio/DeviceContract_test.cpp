// SPDX-License-Identifier: Apache-2.0
// The device contract on the virtual sound card, whose clock the tests move.

#include "support/DeviceContract.h"

#include "platform/audio/VirtualSoundCard.h"

namespace talu::test {
namespace {

using namespace platform::audio;

class VirtualCardDevices {
public:
    bool start() { return true; }
    SoundBackend& backend() { return *m_card; }

    void letTimePass(std::chrono::milliseconds time) { m_card->step(frames(time)); }
    // Notices come on the stepping thread, at the frame their block ends.
    bool waitForNotices(const PulseNoticeLog& log, size_t count)
    {
        for (uint64_t stepped = 0; log.count() < count && stepped < frames(std::chrono::seconds(5)); stepped += 256)
            m_card->step(256);
        return log.count() >= count;
    }
    void loseServer() { m_card->loseServer(); }
    bool restoreServer()
    {
        m_card->restoreServer();
        return true;
    }

private:
    uint64_t frames(std::chrono::milliseconds time) const
    {
        return uint64_t(time.count()) * m_card->sampleRate() / 1000;
    }

    std::shared_ptr<VirtualSoundCard> m_card = VirtualSoundCard::create(22050);
};

INSTANTIATE_TYPED_TEST_SUITE_P(VirtualCardDeviceContract, DeviceContract, VirtualCardDevices);

}  // namespace
}  // namespace talu::test
