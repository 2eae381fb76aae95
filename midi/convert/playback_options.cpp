/*
 * Keeps the conversion's option values and flags in one set of variables shared by the whole
 * process. The four notation setters share one helper that compares, stores and then calls the
 * installed rebuild function, while the overflow and beam flags are simply set and read.
 */
#include "midi/convert/playback_options.h"

namespace {

int g_lockToTimeSignature = 1;
int g_graceNoteTiming = kGracesBeforeBeat;
int g_swingPlayback = 0;
int g_trillDirection = kTrillsUp;
int g_voiceOverflow = 0;
int g_beamRelayout = 1;
PlaybackRebuild g_rebuild = nullptr;

int SetOption(int* option, int value, ScoreRoot* score, int row, int textId) {
  if (*option == value) return 0;
  *option = value;
  // The value is already stored here, so the rebuild runs under it. Without a score the change
  // still holds, but setting the same value again later with a score counts as no change and
  // rebuilds nothing.
  if (score == nullptr || g_rebuild == nullptr) return 0;
  return g_rebuild(score, row, textId);
}

}  // namespace

int SetLockToTimeSignature(int value, ScoreRoot* score, int row, int textId) {
  return SetOption(&g_lockToTimeSignature, value, score, row, textId);
}
int SetGraceNoteTiming(int value, ScoreRoot* score, int row, int textId) {
  return SetOption(&g_graceNoteTiming, value, score, row, textId);
}
int SetSwingPlayback(int value, ScoreRoot* score, int row, int textId) {
  return SetOption(&g_swingPlayback, value, score, row, textId);
}
int SetTrillDirection(int value, ScoreRoot* score, int row, int textId) {
  return SetOption(&g_trillDirection, value, score, row, textId);
}
int GetLockToTimeSignature() { return g_lockToTimeSignature; }
int GetGraceNoteTiming() { return g_graceNoteTiming; }
int GetSwingPlayback() { return g_swingPlayback; }
int GetTrillDirection() { return g_trillDirection; }

int GetVoiceOverflowFlag() { return g_voiceOverflow; }
void ClearVoiceOverflowFlag() { g_voiceOverflow = 0; }
void RaiseVoiceOverflowFlag() { g_voiceOverflow = 1; }

void EnableBeamRelayout() { g_beamRelayout = 1; }
void DisableBeamRelayout() { g_beamRelayout = 0; }
int IsBeamRelayoutEnabled() { return g_beamRelayout; }

// Installing a function does not run it for options changed earlier; nullptr returns the setters
// to storing only.
void SetPlaybackRebuild(PlaybackRebuild rebuild) { g_rebuild = rebuild; }
