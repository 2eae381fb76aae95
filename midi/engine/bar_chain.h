// Steps along a track's bar chain without the virtual AsBar: the chain walks of the bar lookups and of putting an
// item into a measure take one step for every bar of a track.
#pragma once

#include "midi/engine/midi_events.h"
#include "midi/engine/midi_track.h"

namespace midi {

// The bar a handle names in the track; none for handle 0 or an item that is no bar.
inline CMidiBar* BarOf(const CMidiTrack& t, WORD h) {
  CMidiEvent* e = h ? t.At(h) : nullptr;
  return e && e->m_bStatus == kKindBar ? static_cast<CMidiBar*>(e) : nullptr;
}

// A bar's key bytes 0 to 2 as one number, byte 0 highest: the order of the bars of one time along the chain.
inline DWORD Key012(const CMidiBar& b) {
  return (static_cast<DWORD>(b.m_abScoreKey[0]) << 16) | (static_cast<DWORD>(b.m_abScoreKey[1]) << 8) |
         b.m_abScoreKey[2];
}

}  // namespace midi
