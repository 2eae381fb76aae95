// Options that change how notation is turned into MIDI. They are process-wide: every score converts under the
// same values, which last until the library is unloaded. Changing one re-converts the given score at once.
#pragma once

struct ScoreRoot;

// Grace-note timing values.
constexpr int kGracesOnBeat = 0;
constexpr int kGracesBeforeBeat = 1;
// Trill direction values.
constexpr int kTrillsDown = 0;
constexpr int kTrillsUp = 1;

// The setters store a new value and, when a score is given, rebuild its MIDI and return the rebuild's result.
// A value equal to the current one returns 0 and converts nothing; without a score they return 0.
int SetLockToTimeSignature(int value, ScoreRoot* score, int row, int textId);
int SetGraceNoteTiming(int value, ScoreRoot* score, int row, int textId);
int SetSwingPlayback(int value, ScoreRoot* score, int row, int textId);
int SetTrillDirection(int value, ScoreRoot* score, int row, int textId);
int GetLockToTimeSignature();
int GetGraceNoteTiming();
int GetSwingPlayback();
int GetTrillDirection();

// Raised by the voice assignment when a stem group finds no voice row within the voice limit.
int GetVoiceOverflowFlag();
void ClearVoiceOverflowFlag();
void RaiseVoiceOverflowFlag();

// While on, stems whose beams the conversion changed are marked and laid out again after the measure.
void EnableBeamRelayout();
void DisableBeamRelayout();
int IsBeamRelayoutEnabled();

// The full rebuild the setters run (the driver's; none until it is put, and then the setters only store).
using PlaybackRebuild = int (*)(ScoreRoot* score, int row, int textId);
void SetPlaybackRebuild(PlaybackRebuild rebuild);
