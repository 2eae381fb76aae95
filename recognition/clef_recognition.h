// Clefs on the run-length page: the clef at the start of a stave (its kind and box, which the driver inserts) and
// the small clefs of a clef change inside a stave (inserted here). Three matchers, one per clef family, cut a
// window into candidate column spans, measure each span's shape and rate it against a fuzzy feature table.
#pragma once

#include "pageinput/stave_geom.h"
#include "recognition/recog_context.h"
#include "recognition/recog_math.h"

struct ScoreRoot;

// Clef kinds the recognizers produce; a clef change is the kind plus kClefChange.
constexpr int kTrebleClef = 1;
constexpr int kBassClef = 2;
constexpr int kMezzoClef = 3;
constexpr int kAltoClef = 4;
constexpr int kTenorClef = 5;
constexpr int kClefChange = 128;

// Acceptance of a family's best score at a stave start, and of any candidate inside a stave.
constexpr double kTrebleAccept = 0.64;
constexpr double kBassAccept = 0.66;
constexpr double kCClefAccept = 0.55;
constexpr double kChangeAccept = 0.86;

// The peak of a profile around `start` (the run of entries above t, reaching over short dips down to 5t / 6).
struct ProfilePeak {
  int first, last;  // first and last index of the peak
  int top;          // index of its greatest value
  int value;        // that value
};
// 0 when p[start] is not above t.
int FindProfilePeak(const short* p, int n, int t, int start, ProfilePeak* out);
// The next peak above t from index `from` on; -1 when no entry up to n is above t.
int NextProfileRun(const short* p, int n, int t, int from, ProfilePeak* out);

// The clef at the start of the current stave: 0 none, else its kind (1 to 5); the box receives the shape's box.
// The box's left is raised to the stave's left x either way.
int RecognizeStaveClef(short box[4], RecogWorkArea* work, StaveGeom* geom);
// Clef changes between the stretch's left and right on the current stave; each found is inserted into the current
// stave of cursor row 0 and its box added to list 1. Returns 0.
int RecognizeClefChange(const short stretch[4], RecogWorkArea* work, ScoreRoot* score);
// The clef in force at the stretch's right end after the clef changes RecognizeClefChange finds in it, found the
// same way but inserting nothing: the kind of the rightmost one (kind + kClefChange), 0 when there is none.
int FindClefChange(const short stretch[4], RecogWorkArea* work);

// The stave-start decision over the three families' best scores (treble wins ties, then bass).
int DecideStaveClef(double treble, double bass, double cClef, int cKind);
// The kind of a C clef from its shape's top and bottom on a stave from yT to yB.
int CClefKind(int shapeTop, int shapeBottom, int yT, int yB);
// The treble matcher's run threshold for window height H and smallest column count m.
int TrebleRunThreshold(int H, int m);

// The change-mode keeper: holds one candidate; a held one the new one does not overlap in x is inserted first.
struct ClefCandidate {
  short box[4];
  double score;  // -1 when nothing is held
  int kind;
};
void KeepBestClefCandidate(ScoreRoot* score, short* list, const short box[4], double value, int kind,
                           ClefCandidate* held);
// Inserts one clef change at its box's centre; 1 when the score took it (the box then goes to the list).
int InsertRecognizedClef(ScoreRoot* score, short* list, const short box[4], int kind);
// The inserter the keeper calls: by default InsertRecognizedClef (tests record the clefs instead).
using ClefInsertFn = int (*)(ScoreRoot* score, short* list, const short box[4], int kind);
void SetClefInserter(ClefInsertFn fn);

// The rows of a candidate that starts at column offset s of the window, between the edge bands lb and rb: the
// window's rows, or, on a stave whose top line rises or falls by more than H / 8 across the window, the lines' rows
// interpolated at s.
void ClefCandidateRows(const short lb[4], const short rb[4], const short win[4], int H, int s, int* pTop, int* pBottom);
// The edge bands of a stretch (the line band at its left and right x); returns the mean band height H.
int ClefSearchEdges(const short stretch[4], short left[4], short right[4]);
// The rows of the four spaces of the current stave inside the box, relative to its top: {top, bottom} per space.
void StaveSpaceRows(const short box[4], short rows[8]);

// The scorers: each measures the shape in the candidate box, writes the shape's rows into the box and returns its
// score; 0 (box untouched) when a rejection rule applies. rows is a buffer of 3 shorts per page column.
double ClefShapeScore1(short box[4], short* rows, int staveStart);
double ClefShapeScore2(short box[4], short* rows, int staveStart);
double ClefShapeScore3(short box[4], short* rows);
