/*
 * Holds the one table of function pointers through which the conversion reaches the engine. It
 * starts with the library's exports; SetConvertMidiEngine goes back to them and then lays the
 * non-null entries of a given table on top. ConvertMidiEngine hands out a reference to the live
 * table, so a reference kept from earlier sees the change too. The table is shared by the whole
 * process, so swap it between conversions, not during one.
 */
#include "midi/convert/convert_engine.h"

#include "midi/engine/bar_exports.h"
#include "midi/engine/content_exports.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"

namespace {

// The braces null every slot first, so an entry added to the struct but not assigned here would
// stay null and fail when called. A new entry needs a line here and another in
// SetConvertMidiEngine.
ConvertEngine Exports() {
  ConvertEngine e{};
  e.SetBarClefSigns = VLMMIDI_SetBarClefSigns;
  e.SetBarTemplates = VLMMIDI_SetBarTemplates;
  e.SetBarJumpFlags = VLMMIDI_SetBarJumpFlags;
  e.AdjustRepetitions = VLMMIDI_AdjustRepetitions;
  e.PutBarLine = VLMMIDI_PutBarLine;
  e.ClearStave = VLMMIDI_ClearStave;
  e.ChangeBarLineTime = VLMMIDI_ChangeBarLineTime;
  e.GetTime = VLMMIDI_GetTime;
  e.GetBarClefSigns = VLMMIDI_GetBarClefSigns;
  e.ClearMeasure = VLMMIDI_ClearMeasure;
  e.GetPrevBarTimeSign = VLMMIDI_GetPrevBarTimeSign;
  e.SetMeasureDuration = VLMMIDI_SetMeasureDuration;
  e.HasBarGraces = VLMMIDI_HasBarGraces;
  e.SetBarGraces = VLMMIDI_SetBarGraces;
  e.GetNextBarBeginningNotEmpty = VLMMIDI_GetNextBarBeginningNotEmpty;
  e.GetPrevBarEndingNotEmpty = VLMMIDI_GetPrevBarEndingNotEmpty;
  e.GetNextBarWithBegGraces = VLMMIDI_GetNextBarWithBegGraces;
  e.GetBarPosInScore = VLMMIDI_GetBarPosInScore;
  e.PutTempoToMeasure = VLMMIDI_PutTempoToMeasure;
  e.ClearMidi = VLMMIDI_ClearMidi;
  e.IsMidiUpToDate = VLMMIDI_IsMidiUpToDate;
  e.SetMidiUpToDate = VLMMIDI_SetMidiUpToDate;
  e.MaketMidiUpToDate = VLMMIDI_MaketMidiUpToDate;
  e.EnableUpdatingViews = VLMMIDI_EnableUpdatingViews;
  e.UpdateViews = VLMMIDI_UpdateViews;
  e.UndoEnable = VLMMIDI_UndoEnable;
  e.UpdateDevsInTracks = VLMMIDI_UpdateDevsInTracks;
  e.SetGeneralMidiSettings = VLMMIDI_SetGeneralMidiSettings;
  e.NewTrack = VLMMIDI_NewTrack;
  e.SetTrackData = VLMMIDI_SetTrackData;
  e.GetVoiceChannel = VLMMIDI_GetVoiceChannel;
  e.DevToDevSet = VLMMIDI_DevToDevSet;
  e.SetTrackChannelData = VLMMIDI_SetTrackChannelData;
  return e;
}

// Filled during static initialisation, whose order across source files C++ does not fix, so
// another file's initialiser must not count on it.
ConvertEngine g_engine = Exports();

// Takes the entry of the table when it has one.
template <typename F>
void Take(F& slot, F given) {
  // The shared type F makes the compiler reject an entry of another signature. Entries with equal
  // signatures, such as the two NotEmpty searches, are not told apart, so their names must be
  // matched by eye.
  if (given) slot = given;
}

}  // namespace

const ConvertEngine& ConvertMidiEngine() { return g_engine; }

void SetConvertMidiEngine(const ConvertEngine* table) {
  // The reset comes first so that nothing of an earlier table survives: after a table with just
  // PutBarLine, one with just GetTime leaves PutBarLine at the export. The given table must be a
  // separate object, because the live one is overwritten here before the entries are read.
  g_engine = Exports();
  if (table == nullptr) return;
  const ConvertEngine& t = *table;
  ConvertEngine& e = g_engine;
  Take(e.SetBarClefSigns, t.SetBarClefSigns);
  Take(e.SetBarTemplates, t.SetBarTemplates);
  Take(e.SetBarJumpFlags, t.SetBarJumpFlags);
  Take(e.AdjustRepetitions, t.AdjustRepetitions);
  Take(e.PutBarLine, t.PutBarLine);
  Take(e.ClearStave, t.ClearStave);
  Take(e.ChangeBarLineTime, t.ChangeBarLineTime);
  Take(e.GetTime, t.GetTime);
  Take(e.GetBarClefSigns, t.GetBarClefSigns);
  Take(e.ClearMeasure, t.ClearMeasure);
  Take(e.GetPrevBarTimeSign, t.GetPrevBarTimeSign);
  Take(e.SetMeasureDuration, t.SetMeasureDuration);
  Take(e.HasBarGraces, t.HasBarGraces);
  Take(e.SetBarGraces, t.SetBarGraces);
  Take(e.GetNextBarBeginningNotEmpty, t.GetNextBarBeginningNotEmpty);
  Take(e.GetPrevBarEndingNotEmpty, t.GetPrevBarEndingNotEmpty);
  Take(e.GetNextBarWithBegGraces, t.GetNextBarWithBegGraces);
  Take(e.GetBarPosInScore, t.GetBarPosInScore);
  Take(e.PutTempoToMeasure, t.PutTempoToMeasure);
  Take(e.ClearMidi, t.ClearMidi);
  Take(e.IsMidiUpToDate, t.IsMidiUpToDate);
  Take(e.SetMidiUpToDate, t.SetMidiUpToDate);
  Take(e.MaketMidiUpToDate, t.MaketMidiUpToDate);
  Take(e.EnableUpdatingViews, t.EnableUpdatingViews);
  Take(e.UpdateViews, t.UpdateViews);
  Take(e.UndoEnable, t.UndoEnable);
  Take(e.UpdateDevsInTracks, t.UpdateDevsInTracks);
  Take(e.SetGeneralMidiSettings, t.SetGeneralMidiSettings);
  Take(e.NewTrack, t.NewTrack);
  Take(e.SetTrackData, t.SetTrackData);
  Take(e.GetVoiceChannel, t.GetVoiceChannel);
  Take(e.DevToDevSet, t.DevToDevSet);
  Take(e.SetTrackChannelData, t.SetTrackChannelData);
}
