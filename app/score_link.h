// The score side of the MIDI engine's links: what a linked MIDI document reads from its score (the voice mode
// word, the instruments and their colours), the track names it gives back to the score's parts, and the score
// documents and templates of the application. Filled at start-up and emptied at shutdown.
#pragma once

struct ScoreRoot;

void RegisterMidiScoreLink();
void UnregisterMidiScoreLink();
