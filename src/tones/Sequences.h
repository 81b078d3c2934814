// SPDX-License-Identifier: Apache-2.0
#pragma once

// The call sequences: each decides which frequency goes into which pool
// block, fills the blocks one after another from block 0, queues each at
// once and lets the window process its messages between blocks. They return
// long before the sound has played. UI thread only.
//
// Every sequence that queues blocks first makes the tone output ready
// (BeginToneSequence): an earlier sequence still sounding is cut off, and a
// device that cannot be (re)opened raises EALAudioError before anything is
// queued or shown.

#include "calls/ModeTable.h"
#include "calls/SequenceTiming.h"

#include <cstdint>

namespace talu::tones {

// The mode the sequences below play in: its pair codes and timing, its
// clearing tone and whether role and clearing tones are dual. The window's
// SetCallMode hands its row over; nullptr (no mode) sends no pair call and
// the code clearing tone. Mode 0's row until then. The row is kept, not
// copied: it must outlive its turn (the table's rows do). UI thread only.
void SetModeRow(const calls::CallModeRow* mode);

// Call button n (1..30) in the mode of SetModeRow; writes " n f1/f2" on the
// display after the last block. Mode 3 does nothing at all.
void PlayPairCall(int32_t n);
// DTIV numbers first and second (1..11).
void PlayDtivCall(int32_t first, int32_t second);
// The circular call up to DTIV number a (7 or 11).
void PlayCircular(int32_t a);
// Role tone 1..4 for 400 blocks; dual in mode 0.
void PlayRoleTone(int32_t role);
void PlayPttKeyDown();
void PlayPttKeyUp();
void PlayClearTone();

}  // namespace talu::tones
