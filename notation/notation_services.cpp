/*
 * Connects layout requests of the score model, which knows only a ScoreRoot, to the CKVXScore
 * object that can carry them out. RegisterNotationServices fills a table with small adapters; each
 * adapter that needs the object looks it up, forwards the call and returns a neutral value when
 * there is none. Some look it up through the current workspace, others through the score itself,
 * so the first group depends on the right workspace being current.
 */
#include "notation/notation_services.h"

#include "notation/curve_geometry.h"
#include "notation/score_operations.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/score_services.h"

namespace {

// The score object registered for the current workspace when it works on this score; null otherwise.
CKVXScore* ObjectOf(ScoreRoot* score) {
  // The workspace may currently work on another score. Comparing the two keeps a layout call from
  // changing records of the wrong one.
  CKVXScore* obj = FindScoreObject(GetCurrentScore());
  return obj && score && obj->Current() == score ? obj : nullptr;
}

LONG LayoutClefOf(ScoreRoot* score, int offset, int x, int row) {
  CKVXScore* obj = ObjectOf(score);
  return obj ? obj->LayoutClef(offset, x, row) : 0;
}
LONG LayoutKeyOf(ScoreRoot* score, int offset, int x, int row) {
  CKVXScore* obj = ObjectOf(score);
  return obj ? obj->LayoutKeySignature(offset, x, row) : 0;
}
LONG LayoutTimeOf(ScoreRoot* score, int offset, int x, int row) {
  CKVXScore* obj = ObjectOf(score);
  return obj ? obj->LayoutTimeSignature(offset, x, row) : 0;
}
LONG LayoutTempoOf(ScoreRoot* score, int row, int offset, int x, int staveRelative) {
  CKVXScore* obj = ObjectOf(score);
  return obj ? obj->LayoutTempoMark(row, offset, x, staveRelative) : 0;
}
LONG LayoutMarkOf(ScoreRoot* score, const char* tag, int offset) {
  CKVXScore* obj = ObjectOf(score);
  return obj ? obj->LayoutMarkSymbol(tag, offset) : 0;
}
LONG LayoutColumnOf(ScoreRoot* score, int offset) { return ScoreLayoutChordColumn(score, offset); }
LONG LayoutColumnInModeOf(ScoreRoot* score, int offset, int mode) {
  CKVXScore* obj = score ? GetKVXScoreOfScore(score) : nullptr;
  return obj ? obj->LayoutChordColumn(offset, mode) : 0;
}
// Builds a drawing context from the stave height alone, with layout and device sizes equal, so the
// position comes out unzoomed. A missing note or stem gives the point 0, 0.
POINT HeadPos(const BYTE* note, const BYTE* stem, int staveHeight, int spaces) {
  CStaveDrawContext ctx;
  ctx.nHeight = ctx.nDevHeight = staveHeight;
  ctx.nSpaces = spaces > 0 ? spaces : 4;
  ctx.nLines = ctx.nSpaces + 1;
  // Adding half the divisor rounds to nearest: a height of 83 with 4 spaces gives 85 / 4 = 21,
  // where plain division would give 20.
  ctx.nSpace = ctx.nDevSpace = (staveHeight + ctx.nSpaces / 2) / ctx.nSpaces;
  POINT p{};
  if (note && stem) StaveRecord::GetNoteHeadPos(note, &p, stem, &ctx);
  return p;
}

void DeleteTieOf(ScoreRoot* score, int pairId) { ScoreDeleteTie(score, pairId); }
LONG MeasureTextOf(ScoreRoot* score, int row, int offset) {
  CKVXScore* obj = score ? GetKVXScoreOfScore(score) : nullptr;
  // Failure is -1 here, unlike the layout adapters, which return 0.
  return obj ? obj->MeasureTextObject(row, offset) : -1;
}
void RelinkLyricsOf(ScoreRoot* score, int row) {
  if (CKVXScore* obj = score ? GetKVXScoreOfScore(score) : nullptr) obj->RelinkLyrics(row);
}

}  // namespace

void RegisterNotationServices() {
  // Empty braces set the slots to null, so those not assigned below are passed on as null.
  ScoreLayoutServices table{};
  table.LayoutChordColumn = LayoutColumnOf;
  table.LayoutChordColumnInMode = LayoutColumnInModeOf;
  table.LayoutClef = LayoutClefOf;
  table.LayoutKeySignature = LayoutKeyOf;
  table.LayoutTimeSignature = LayoutTimeOf;
  table.GetNoteHeadPos = HeadPos;
  table.LayoutTempoMark = LayoutTempoOf;
  table.LayoutMarkSymbol = LayoutMarkOf;
  table.GetCurveControlPoints = CurveControlPointsOnSide;
  table.DeleteTie = DeleteTieOf;
  table.IsInsertToneOn = IsInsertToneOn;
  table.MeasureTextObject = MeasureTextOf;
  table.RelinkLyrics = RelinkLyricsOf;
  SetScoreLayoutServices(&table);
}

long ScoreLayoutChordColumn(ScoreRoot* score, int offset) {
  CKVXScore* obj = score ? GetKVXScoreOfScore(score) : nullptr;
  // The 0 for a missing object cannot be told apart from a layout that itself returns 0.
  return obj ? obj->LayoutChordColumn(offset, 1) : 0;
}

int BeamModeOfDirection(int direction) { return direction == -1 ? 2 : direction == 1 ? 3 : 1; }

void ScoreLayoutBeam(ScoreRoot* score, int stemOffset, int direction) {
  CKVXScore* obj = score ? GetKVXScoreOfScore(score) : nullptr;
  // Without an object the request is dropped silently, as there is no result to report it.
  if (obj) obj->LayoutBeam(stemOffset, BeamModeOfDirection(direction));
}
