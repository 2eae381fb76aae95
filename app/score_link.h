// The score side of the MIDI engine's links: what a linked MIDI document reads from its score (the voice mode
// word, the instruments and their colours), the track names it gives back to the score's parts, and the score
// documents and templates of the application. Filled at start-up and emptied at shutdown.
#pragma once

struct ScoreRoot;

void RegisterMidiScoreLink();
void UnregisterMidiScoreLink();

// Gives a part of a score part its own name (no abbreviation: it is taken from the instrument, and the part is
// detached from its instrument) on cursor row 3, which is put back. 1; 0 when the part does not exist.
int ScoreMidiSetPartName(ScoreRoot* score, int row, int scorePart, int part, const char* name);
