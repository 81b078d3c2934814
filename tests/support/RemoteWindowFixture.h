// SPDX-License-Identifier: Apache-2.0
#pragma once

// The console against a sound server on the far side of a slow line: the
// window of PulseWindowFixture, whose sound system reaches the private
// daemon over TCP through a DelayProxy, while the recorder listens on the
// daemon's own socket and so hears what the server played when it played it.

#include "support/DelayProxy.h"
#include "support/PulseWindowFixture.h"
#include "support/RemoteServer.h"

#include <memory>

namespace talu::test {

class RemoteWindowFixture : public PulseWindowFixture {
protected:
    // The line to the server, asked for once by SetUp.
    virtual DelayProxy::Options line() const = 0;

    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<RemoteServer> remote;
};

}  // namespace talu::test
