// SPDX-License-Identifier: Apache-2.0
#include "platform/components/CoalescedCall.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

using talu::platform::components::CoalescedCall;

namespace talu::test {
namespace {

TEST(CoalescedCallTest, BurstFromAnotherThreadRunsOnceOnTheReceivingThread)
{
    std::thread::id ranOn;
    int runs = 0;
    CoalescedCall call([&] {
        ranOn = std::this_thread::get_id();
        ++runs;
    });
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i) call.post();
    });
    sender.join();
    EXPECT_TRUE(call.isPending());
    EXPECT_EQ(runs, 0) << "nothing runs until the receiving thread's loop does";

    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(call.calls(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(call.isPending());

    call.post();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2) << "a post after the run queues another";
}

TEST(CoalescedCallTest, PostDuringTheRunQueuesAFreshCall)
{
    int runs = 0;
    std::unique_ptr<CoalescedCall> call;
    call = std::make_unique<CoalescedCall>([&] {
        if (++runs == 1) call->post();  // news that came while the run read
    });
    call->post();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(call->isPending());
}

TEST(CoalescedCallTest, DestroyedWithACallQueuedNeverRunsIt)
{
    int runs = 0;
    auto call = std::make_unique<CoalescedCall>([&] { ++runs; });
    call->post();
    call.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST(CoalescedCallTest, RunMayDestroyItsOwner)
{
    // The owner holds the call and goes inside the run, as a window closed
    // from a result handler takes its components with it.
    struct Owner {
        int* runs;
        CoalescedCall call{[this] {
            ++*runs;
            delete this;
        }};
    };
    int runs = 0;
    auto* owner = new Owner{&runs};
    owner->call.post();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);  // and no use after free (the sanitizer rings look)
}

}  // namespace
}  // namespace talu::test
