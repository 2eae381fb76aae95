// The converter's side of the engine's track mapping: a stave converts under the part index its stave list entry
// shows, so that staves showing one part on different systems feed the same tracks. Each of the four voices of a
// stave's part gets a port and a channel, from the score's voice play settings or from the free pairs.
#pragma once

#include "platform/gdi/geometry.h"
#include "platform/types.h"

struct ScoreRoot;
struct CStaveList;

// Part entries at or above this value name no part: the stave converts under its own index.
constexpr int kStaveNumberNoPart = 37;
// Voices of a stave's part.
constexpr int kStaveVoices = 4;
// The answer of the voice tool when it cannot give the voice.
constexpr LONG kStemGroupVoiceRefused = 0xffff;

// The stave number of an entry of the row's effective stave list; -1 when the row has no list or the position is
// outside it.
int ScoreMidiGetStaveNumberAt(ScoreRoot* score, int row, int position);

// Track set-up, from the whole score down to one stave list. The begin flag is handed on to the channel data of
// the voices (1 before a conversion, 0 after). Each puts the row back where it found it only at the top
// (ScoreMidiSetupAllTracks); 1 when everything succeeded.
int ScoreMidiSetupAllTracks(ScoreRoot* score, int row, int begin);
int ScoreMidiSetupScorePartTracks(ScoreRoot* score, int row, int scorePart, int begin);
int ScoreMidiSetupPageTracks(ScoreRoot* score, int row, int page, int scorePart, int begin);
int ScoreMidiSetupSystemTracks(ScoreRoot* score, int row, int system, int page, int scorePart, int begin);
// Names the track of every entry's stave number after its part and, when the score has instruments, sets up the
// voices of each stave. Entries beyond the staves of the system block (when one is given) are passed over.
int ScoreMidiSetupStaveListTracks(ScoreRoot* score, int row, int scorePart, const CStaveList* list,
                                  const BYTE* systemBlock, int begin);
// Port and channel of the four voices of the row's stave; 0 when the row stands on no stave.
int ScoreMidiSetupStaveVoices(ScoreRoot* score, int row, int begin);

// Gives a part of a score part its own name (no abbreviation: it is taken from the instrument, and the part is
// detached from its instrument), at most 127 characters; the row is put back. 1; 0 when the part does not exist.
int ScoreMidiSetPartName(ScoreRoot* score, int row, int scorePart, int part, const char* name);

// The voice tool: gives the stem group nearest to a page point of cursor row 0's stave of the current score the
// voice (1-4), marked as given by the user; another group of the column that had that voice takes the old one.
// The measure is converted again. Returns the chord column's offset, or kStemGroupVoiceRefused.
LONG SetStemGroupVoice(POINT point, int voice);
