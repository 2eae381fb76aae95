// What the score-side exports share: the track of a score part's stave and the bar at a handle a caller gives.
#pragma once

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"

namespace midi {

// The track of (score part, stave number); a negative stave number names the score part's own track. Null when
// the numbers name no track or the track does not exist.
inline CMidiTrack* StaveTrack(CMidDoc& doc, int part, int stave) {
  int index = doc.GetTrackIndex(part, stave);
  return index == kNoTrack ? nullptr : doc.Song().GetTrack(index);
}

// The bar at a handle from the caller; null for 0, 0xFFFF, a free slot or an item that is no bar.
inline CMidiBar* BarAt(CMidiTrack* t, int handle) {
  if (!t || handle <= 0 || handle >= 0xFFFF) return nullptr;
  CMidiEvent* e = t->At(static_cast<WORD>(handle));
  return e ? e->AsBar() : nullptr;
}

}  // namespace midi
