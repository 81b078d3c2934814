// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace talu::tones {

// What the call sequences need of the window, provided by the console so
// that the sequences stay free of the toolkit. UI thread only.
class SequenceHost {
public:
    virtual ~SequenceHost() = default;

    // A sequence starts generating / has queued its last block. Between the
    // two, operator input is held back and delivered after the end.
    virtual void beginSequence() = 0;
    virtual void endSequence() = 0;
    // One pass over the window's pending messages (repaints and the like,
    // no operator input); never waits.
    virtual void processMessages() = 0;
    // The text of the main segment display.
    virtual void setDisplayText(const std::string& text) = 0;
};

// The host the sequences use; nullptr (the default) pumps nothing and shows
// nothing. The host must outlive its installation.
void SetSequenceHost(SequenceHost* host);
SequenceHost* CurrentSequenceHost();

}  // namespace talu::tones
