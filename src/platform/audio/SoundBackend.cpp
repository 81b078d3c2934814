// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/SoundBackend.h"

namespace talu::platform::audio {

namespace {
// Keeps the process's backend in a function-local static built on first use; install() replaces
// the shared owner, current() lends a plain pointer without ownership.
std::shared_ptr<SoundBackend>& installed()
{
    static std::shared_ptr<SoundBackend> backend;
    return backend;
}
}  // namespace

void SoundBackend::install(std::shared_ptr<SoundBackend> backend)
{
    installed() = std::move(backend);
}

SoundBackend* SoundBackend::current()
{
    return installed().get();
}

}  // namespace talu::platform::audio
