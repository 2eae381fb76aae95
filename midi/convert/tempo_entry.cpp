/*
 * Hands the score object and measure numbering a set of plain functions through which they reach a
 * score's tempo controller without knowing its class. The score object holds the controller as an
 * untyped pointer in m_pTempo, and the functions here cast it back.
 * RegisterTempoControllerServices has to run before those callers can get at any of this. The
 * public functions look the controller up afresh for each call and keep no state of their own.
 */
#include "midi/convert/tempo_entry.h"

#include "midi/convert/tempo_controller.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/score_services.h"

namespace {

// Null when the root has no score object or that object has no controller. The enabled flag is not
// looked at, so a disabled controller is found too.
CGrCtTempoBuffer* ControllerOf(ScoreRoot* score) {
  CKVXScore* obj = GetKVXScoreOfScore(score);
  return obj ? static_cast<CGrCtTempoBuffer*>(obj->m_pTempo) : nullptr;
}

// The score object's base creates its controller: the rest of the object is not built yet, but the controller
// only uses what the base holds (workspace, score root, cursor rows).
void* CreateController(CScoreBase* score) { return new CGrCtTempoBuffer(static_cast<CKVXScore*>(score)); }
// The cast has to stay: deleting through a void pointer would not run the destructor.
void DestroyController(void* tempo) { delete static_cast<CGrCtTempoBuffer*>(tempo); }
void AttachController(void* tempo, CScoreBase* score, int build) {
  static_cast<CGrCtTempoBuffer*>(tempo)->AttachScore(static_cast<CKVXScore*>(score), build);
}
void EnableController(void* tempo, LONG enabled) { static_cast<CGrCtTempoBuffer*>(tempo)->m_bEnabled = enabled; }
void DumpController(void* tempo) { static_cast<CGrCtTempoBuffer*>(tempo)->Dump(); }

// Turns the workspace key into its current score root. A nonzero phase stands for the call before
// the renumbering.
void RemapTempo(ScoreWorkspace* key, int scorePart, int phase) {
  GrCt_RemapTempoMeasures(GetCurrentScoreRoot(key), scorePart, phase);
}

}  // namespace

CGrCtTempoBuffer* GrCt_GetTempoBuffer(ScoreRoot* score) {
  CGrCtTempoBuffer* t = ControllerOf(score);
  return t && t->m_bEnabled ? t : nullptr;
}

BOOL GrCt_HasTempoBuffer(ScoreRoot* score) { return GrCt_GetTempoBuffer(score) != nullptr; }

// Goes through ControllerOf, since GrCt_GetTempoBuffer would hide a disabled controller and it
// could then not be switched on again.
CGrCtTempoBuffer* GrCt_EnableTempoBuffer(ScoreRoot* score, int enable) {
  CGrCtTempoBuffer* t = ControllerOf(score);
  if (t) t->m_bEnabled = enable;
  return t;
}

BOOL GrCt_NextTempoChange(ScoreRoot* score, int part, int fromMeasure, int toMeasure, int* index, int* position,
                          int* value, int* firstCall) {
  CGrCtTempoBuffer* t = GrCt_GetTempoBuffer(score);
  // All four pointers are required; a null one gives the same FALSE as having no further tempo
  // point.
  if (!t || !index || !position || !value || !firstCall) return FALSE;
  return t->NextChange(part, fromMeasure, toMeasure, index, position, value, firstCall);
}

void GrCt_RebuildTempoRange(ScoreRoot* score, BYTE* stave, int part, int row, int fromMeasure, int toMeasure,
                            int flag) {
  if (CGrCtTempoBuffer* t = GrCt_GetTempoBuffer(score)) t->RebuildRange(stave, part, row, fromMeasure, toMeasure, flag);
}

// The 1 says that an enabled controller took the call, not that any measure changed.
int GrCt_RemapTempoMeasures(ScoreRoot* score, int scorePart, BOOL before) {
  CGrCtTempoBuffer* t = GrCt_GetTempoBuffer(score);
  if (!t) return 0;
  t->RemapMeasures(scorePart, before);
  return 1;
}

void GrCt_RefreshTempo(ScoreRoot* score) {
  CKVXScore* obj = GetKVXScoreOfScore(score);
  CGrCtTempoBuffer* t = obj ? static_cast<CGrCtTempoBuffer*>(obj->m_pTempo) : nullptr;
  if (!t || !t->m_bEnabled) return;
  // AttachScore needs the score object itself, which is why the lookup is written out above
  // instead of using GrCt_GetTempoBuffer.
  t->AttachScore(obj, FALSE);
}

void RegisterTempoControllerServices() {
  static const ScoreTempoServices tempo = {CreateController, DestroyController, AttachController, EnableController,
                                           DumpController};
  SetScoreTempoServices(&tempo);
  // Only the remap slot is ours; the converter's other slots stay as they are.
  ScoreConverterServices converter = ScoreConverter();
  converter.RemapTempoMeasures = RemapTempo;
  SetScoreConverterServices(&converter);
}
