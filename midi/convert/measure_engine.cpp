/*
 * Keeps one file-wide table of engine functions that the measure conversion calls through. It
 * starts out filled with the library's exports, and a caller can swap in its own functions entry
 * by entry. MeasureMidiEngine hands out that same table, so a replacement is seen at the next call
 * through it, even by code that already holds the reference.
 */
#include "midi/convert/measure_engine.h"

#include "midi/engine/bar_exports.h"
#include "midi/engine/content_exports.h"
#include "midi/engine/track_exports.h"

namespace {

// The initializer is positional: its order must match the fields of MeasureEngine, and two
// neighbours of equal signature would swap without a compile error.
MeasureEngine Exports() {
  return {VLMMIDI_GetTime,
          VLMMIDI_HasBarGraces,
          VLMMIDI_SetBarGraces,
          VLMMIDI_GetBarClefSigns,
          VLMMIDI_ChangeBarLineIndex,
          VLMMIDI_ClearBarNoteCrossing,
          VLMMIDI_ClearMeasure,
          VLMMIDI_SetMeasureDuration,
          VLMMIDI_PutNoteToMeasure,
          VLMMIDI_PutTempoToMeasure,
          VLMMIDI_PutVolumeToMeasure,
          VLMMIDI_PutPedalToMeasure,
          VLMMIDI_PutCrescendoToMeasure,
          VLMMIDI_PutShortCrescToMeasure,
          VLMMIDI_PutLyricToMeasure,
          VLMMIDI_ProcessCrescendos,
          VLMMIDI_SetBarTrill,
          VLMMIDI_GetTrackSignsAtTime,
          VLMMIDI_RelDrumSetToMidiPitch};
}

MeasureEngine g_engine = Exports();

// A null entry leaves the slot as it is, which lets a test replace a single call.
template <typename F>
void Take(F* slot, F given) {
  if (given) *slot = given;
}

}  // namespace

const MeasureEngine& MeasureMidiEngine() { return g_engine; }

void SetMeasureMidiEngine(const MeasureEngine* t) {
  // Starting from the exports again keeps entries of an earlier table from surviving a partly
  // filled one.
  g_engine = Exports();
  if (t == nullptr) return;
  Take(&g_engine.GetTime, t->GetTime);
  Take(&g_engine.HasBarGraces, t->HasBarGraces);
  Take(&g_engine.SetBarGraces, t->SetBarGraces);
  Take(&g_engine.GetBarClefSigns, t->GetBarClefSigns);
  Take(&g_engine.ChangeBarLineIndex, t->ChangeBarLineIndex);
  Take(&g_engine.ClearBarNoteCrossing, t->ClearBarNoteCrossing);
  Take(&g_engine.ClearMeasure, t->ClearMeasure);
  Take(&g_engine.SetMeasureDuration, t->SetMeasureDuration);
  Take(&g_engine.PutNoteToMeasure, t->PutNoteToMeasure);
  Take(&g_engine.PutTempoToMeasure, t->PutTempoToMeasure);
  Take(&g_engine.PutVolumeToMeasure, t->PutVolumeToMeasure);
  Take(&g_engine.PutPedalToMeasure, t->PutPedalToMeasure);
  Take(&g_engine.PutCrescendoToMeasure, t->PutCrescendoToMeasure);
  Take(&g_engine.PutShortCrescToMeasure, t->PutShortCrescToMeasure);
  Take(&g_engine.PutLyricToMeasure, t->PutLyricToMeasure);
  Take(&g_engine.ProcessCrescendos, t->ProcessCrescendos);
  Take(&g_engine.SetBarTrill, t->SetBarTrill);
  Take(&g_engine.GetTrackSignsAtTime, t->GetTrackSignsAtTime);
  Take(&g_engine.RelDrumSetToMidiPitch, t->RelDrumSetToMidiPitch);
}
