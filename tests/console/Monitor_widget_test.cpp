// SPDX-License-Identifier: Apache-2.0
#include "console/Unit4.h"
#include "support/Eventually.h"
#include "support/WindowFixture.h"

#include <QCoreApplication>

#include <functional>

namespace talu::test {
namespace {

class MonitorTest : public WindowFixture {
protected:
    // Steps the card one capture buffer at a time, each time letting the
    // capture thread deliver it and the UI thread show the result, until the
    // condition holds or 100 buffers (4.6 s of line) have passed.
    bool stepUntil(const std::function<bool()>& condition)
    {
        for (int buffer = 0; buffer < 100; ++buffer) {
            const uint64_t delivered = form->ALAudioIn1->deliveredBuffers();
            card->step(1024);
            eventually([&] { return form->ALAudioIn1->deliveredBuffers() != delivered; },
                       std::chrono::milliseconds(2000));
            QCoreApplication::processEvents();
            if (condition()) return true;
        }
        return false;
    }
};

// The line is the card's own output, as a null sink's monitor would be: what
// the console plays reaches its readout.
TEST_F(MonitorTest, ReadoutFollowsWhatTheConsolePlays)
{
    EXPECT_EQ(readout(), "00000") << "before the first measurement";
    card->setInputLoopback(true);
    EXPECT_TRUE(stepUntil([&] { return readout() == "0"; })) << "silence reads 0, got " << readout().toStdString();

    click(form->FreeButton5);  // 15 blocks of 1207 Hz, then 1479 Hz
    EXPECT_TRUE(stepUntil([&] { return readout() == "1206"; })) << "got " << readout().toStdString();
    EXPECT_TRUE(stepUntil([&] { return readout() == "1464"; })) << "got " << readout().toStdString();
    EXPECT_TRUE(stepUntil([&] { return readout() == "0"; })) << "after the call, got " << readout().toStdString();
    EXPECT_GT(form->SLScope1->channelData().size(), 0u);
    EXPECT_EQ(form->SLScope2->channelData().size(), 128u);
    EXPECT_DOUBLE_EQ(form->SLScope2->sampleRate(), 22050.0);
}

}  // namespace
}  // namespace talu::test
