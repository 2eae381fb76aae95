// The notation folder's answers to the score model's layout calls.
#pragma once

// Registers the layout calls this folder has built with the score model; the slots it does not fill keep the
// score model's defaults. Called once at start-up.
void RegisterNotationServices();

struct ScoreRoot;
// Lays out the chord column at the offset on row 0 of the score's document (mode 1); 0 when no open document
// works on the score.
long ScoreLayoutChordColumn(ScoreRoot* score, int offset);
// Lays out the beam of the stem at the offset: direction -1 in mode 2, 1 in mode 3, anything else in mode 1.
void ScoreLayoutBeam(ScoreRoot* score, int stemOffset, int direction);
// The beam-layout mode of a direction.
int BeamModeOfDirection(int direction);
