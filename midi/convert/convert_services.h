// Start-up registration of the score-to-MIDI conversion: the score model's converter calls and the MIDI
// document's rebuild from its linked score.
#pragma once

// Fills the score's converter table (the tempo controller's slot is kept as it is) and the MIDI document's
// refresh. Called once at start-up.
void RegisterScoreMidiConverter();
