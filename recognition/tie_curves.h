// Pass 3 of a page: the ties at the note heads of every stave, then the thin curved strokes around each stave,
// traced, measured, given to a stave and judged tie or slur. Ties are written into the score; slurs are found but
// never written. The found-curve list keeps the ends of every curve written, so that a curve seen again from
// another window or from the neighbouring stave is written once.
#pragma once

#include <vector>

#include "pageinput/stave_geom.h"
#include "recognition/recog_context.h"
#include "recognition/stave_bands.h"

struct ScoreRoot;
class CGrCtTempoBuffer;

// The MIDI bracket at the start of the pass: the page of row 0 converted with the engine's processing and the
// score's tempo buffer switched off. Each entry returns what the real function returns; an empty entry is skipped.
struct TieMidiBracket {
  int (*EnableConversion)(int on);  // previous state
  int (*EnableEngine)(int on);      // previous state
  CGrCtTempoBuffer* (*EnableTempoBuffer)(ScoreRoot* score, int enable);
  int (*ConvertPage)(ScoreRoot* score, int row, int page, int scorePart);
};
// Null puts the library's own functions back.
void SetTieMidiBracket(const TieMidiBracket* bracket);
TieMidiBracket DefaultTieMidiBracket();
void RunTieMidiBracket(ScoreRoot* score);

// One measured vertical run of a traced curve: its column and rows top to bottom (exclusive).
struct CurveRun {
  int x, top, bottom;
};
constexpr int kNoCurve = 0;
constexpr int kCurveArch = 1;
constexpr int kCurveDip = 2;
struct CurveCandidate {
  CurveRun left, right, summit, lowest;
  int thickness;
  double leftSlope, rightSlope;
  int shape;
  short box[4];
  short ends[4];  // {x left, y left, x right, y right}
};

// Curve assignment.
constexpr int kCurveThisStave = 0;
constexpr int kCurveStaveAbove = 1;
constexpr int kCurveStaveBelow = 2;
// Classification: the record type numbers of "tieb" and "slur".
constexpr int kClassTie = 19;
constexpr int kClassSlur = 23;
constexpr int kClassNeither = -1;

// The window step of a stave of height H whose scan rectangle is h rows tall.
int CurveWindowStep(int H, int h);
// Appends a rectangle to the counted list (short 0 the count) unless an equal one is listed.
void AddRectToList(std::vector<short>& list, const short rc[4]);
// The page's found-curve list.
const std::vector<short>& FoundCurves();
void ClearFoundCurves();
// Lists a written curve's ends on the page's list.
void ListFoundCurve(const short ends[4]);
// 0 when either end lies within the dpi unit of the same end of a listed curve.
int CurveEndsAreNew(const short ends[4]);

// Traces the curve seeded by the black run [x1, x2) of row y within the scan rectangle; the shape.
int TraceCurve(int x1, int x2, int y, const short rect[4], CurveCandidate* c);
// Steps a trace off the staff line it touches; 1 with the column and run to go on from.
int StepOffStaffLine(int c, int previousColumn, CurveRun* run, int line, int space, int tau, double slope,
                     int direction);
// Refines the summit (highest 0) or the lowest run (1) along the curve.
void ClimbCurveExtreme(CurveCandidate* c, int lowest);
// The shape of a traced candidate: arch, dip or none.
int JudgeCurveShape(const CurveCandidate* c, int space, int tau);
// The stave a curve belongs to, from the current stave of the array.
int AssignCurveStave(const short box[4], const short ends[4], int shape, StaveGeomArray* geoms);
// Tie, slur or neither for the ends on row's stave (its geometry current); the notes as stave offsets.
int ClassifyCurve(const short ends[4], ScoreRoot* score, int row, int* firstNote, int* secondNote);
// Writes a tie for the curve; 1 when it was taken as a tie.
int InsertCurve(const short box[4], const short ends[4], int shape, ScoreRoot* score, StaveGeomArray* geoms, int row);

// The windows of one stave's scan rectangle.
void ScanStaveForCurves(const short rect[4], int step, int height, short* profile, ScoreRoot* score,
                        StaveGeomArray* geoms, int row);
// One stave: -1 when its scan rectangle is empty, else 0.
int RecognizeStaveCurves(const MeasureWindow* bands, RecogWorkArea* work, ScoreRoot* score, StaveGeomArray* geoms,
                         int row, StaveGeom* geom);
// The tie-box half of list 8 for stave i.
short* TieBoxHalf(RecogWorkArea* work, int stave);
// The whole page.
void RecognizeTiesAndSlurs(RecogWorkArea* work, ScoreRoot* score, StaveGeomArray* geoms);
