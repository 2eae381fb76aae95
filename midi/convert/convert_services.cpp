#include "midi/convert/convert_services.h"

#include "midi/convert/measure_seam.h"
#include "midi/convert/midi_tracks.h"
#include "midi/convert/playback_options.h"
#include "midi/convert/score_midi.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_track.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/score_services.h"

namespace {

// The score model's calls name the workspace first; the conversion works on the current score.
class CurrentScoreFor {
 public:
  explicit CurrentScoreFor(ScoreWorkspace* key) : m_prev(GetCurrentScore()) {
    if (key) SetCurrentScore(key);
  }
  ~CurrentScoreFor() { SetCurrentScore(m_prev); }
  CurrentScoreFor(const CurrentScoreFor&) = delete;
  CurrentScoreFor& operator=(const CurrentScoreFor&) = delete;

 private:
  ScoreWorkspace* m_prev;
};

// The playback options rebuild the score they are changed for.
int RebuildForOptions(ScoreRoot* score, int row, int textId) {
  return ScoreMidiRebuild(score, row, static_cast<UINT>(textId));
}

BOOL EnableProcessing(BOOL on) { return ScoreMidiEnableProcessing(on ? 1 : 0); }

LONG SyncMeasure(ScoreWorkspace* key, ScoreRoot* score, int row, int offset) {
  CurrentScoreFor current(key);
  return ScoreMidiSyncMeasure(score, row, offset, nullptr, nullptr);
}

LONG SyncBarRange(ScoreWorkspace* key, ScoreRoot* score, int row, int stave, int fromOffset, int system, int page,
                  int scorePart, int toOffset, int toSystem, int toPage, int toScorePart) {
  CurrentScoreFor current(key);
  return ScoreMidiSyncBarRange(score, row, stave, fromOffset, system, page, scorePart, toOffset, toSystem, toPage,
                               toScorePart, FALSE);
}

LONG ConvertStave(ScoreWorkspace* key, ScoreRoot* score, int row, int stave, int system, int page, int scorePart) {
  CurrentScoreFor current(key);
  return ScoreMidiConvertStave(score, row, stave, system, page, scorePart, FALSE);
}

LONG StemGroupVoice(ScoreWorkspace* key, ScoreRoot*, int x, int y, int voice) {
  CurrentScoreFor current(key);
  return SetStemGroupVoice(POINT{x, y}, voice);
}

// The score a document is linked to, when it is a score of this library (a score object holds it). A host may
// link documents to scores of its own, which are not ours to read.
ScoreRoot* LinkedScore(const midi::CMidDoc& doc) {
  if (!doc.m_bLinked || doc.m_pLinkedScore == nullptr) return nullptr;
  const CKVXScore* obj = FindScoreObject(static_cast<ScoreWorkspace*>(doc.m_pScoreKey));
  return obj && obj->m_pScore == doc.m_pLinkedScore ? static_cast<ScoreRoot*>(doc.m_pLinkedScore) : nullptr;
}

// The engine's "bring the MIDI up to date" and the document's Refresh MIDI: the whole score again, with the
// cursor the editing code stands on put back.
void RefreshMidi(midi::CMidDoc& doc) {
  ScoreRoot* score = LinkedScore(doc);
  if (score == nullptr) return;
  CurrentScoreFor current(static_cast<ScoreWorkspace*>(doc.m_pScoreKey));
  ScoreMidiRefreshKeepCursor(score, 0);
}

constexpr int kNoteVelocityByte = 14;
constexpr int kLinkRow = 3;

// A note edited in the MIDI document gives its velocity back to the note record it was converted from.
void SyncNoteToScore(midi::CMidDoc& doc, midi::CMidiEvent& event) {
  ScoreRoot* score = LinkedScore(doc);
  midi::CMidiNote* note = event.AsNote();
  if (score == nullptr || note == nullptr || event.GetParent() == nullptr) return;
  BYTE scorePart = 0, page = 0, system = 0, stave = 0;
  if (event.GetScoreKey(&scorePart, &page, &system, &stave) < 0) return;
  CurrentScoreFor current(static_cast<ScoreWorkspace*>(doc.m_pScoreKey));
  const DWORD level = GetCursorLevel(score, kLinkRow);
  CursorPos saved;
  SaveCursorPosition(score, kLinkRow, &saved);
  const int offset = event.GetAbsScorePos();
  if (BYTE* r = SeekScoreRecord(score, kLinkRow, scorePart, page, system, stave, offset, FALSE); r && IsTag(r, "not~"))
    r[kNoteVelocityByte] = static_cast<BYTE>(note->Velocity());
  // A row that stood on no score part is released again.
  if (level < static_cast<DWORD>(LEVEL_SCOREPART))
    StartCursor(score, kLinkRow);
  else
    RestoreCursorPosition(score, kLinkRow, &saved);
}

// Whether the voices of a track's part all play alike: -1 when they differ (the track keeps a slot per voice), else
// the one voice with a port and channel (255 when none or several alike), which the track's slot 0 takes.
int VoiceSetting(midi::CMidDoc& doc, midi::CMidiTrack& track) {
  ScoreRoot* score = LinkedScore(doc);
  if (score == nullptr) return 0;
  CurrentScoreFor current(static_cast<ScoreWorkspace*>(doc.m_pScoreKey));
  int scorePart = 0, stave = 0;
  doc.GetPartAndStave(track.m_cIndex, scorePart, stave);
  if (static_cast<int>(GetScorePartIndex(score, kLinkRow)) != scorePart) {
    StartCursor(score, kLinkRow);
    if (!SelectScorePart(score, kLinkRow, scorePart)) return 0;
  }
  int voice = 255;
  return FindCommonVoice(score, kLinkRow, stave, &voice) ? -1 : voice;
}

}  // namespace

void RegisterScoreMidiConverter() {
  ScoreConverterServices table = ScoreConverter();
  table.EnableProcessing = EnableProcessing;
  table.SyncMeasure = SyncMeasure;
  table.SyncBarRange = SyncBarRange;
  table.ConvertStave = ConvertStave;
  table.SetStemGroupVoice = StemGroupVoice;
  SetScoreConverterServices(&table);
  const MeasureSteps steps = LibraryMeasureSteps();
  SetMeasureSteps(&steps);
  SetPlaybackRebuild(RebuildForOptions);
  midi::ScoreLink().refreshMidi = RefreshMidi;
  midi::ScoreLink().syncNoteToScore = SyncNoteToScore;
  midi::ScoreLink().getVoiceSetting = VoiceSetting;
}
