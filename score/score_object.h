// The score object of a document: it binds a workspace and its current score root and holds what lives beside
// the tree (text styles, the tempo controller, group ids, marks, edit state, autosave clock, file version).
// Every member makes the workspace current before it calls the score functions.
#pragma once

#include <vector>

#include "platform/files/archive.h"
#include "platform/gdi/font.h"
#include "platform/text/cstring.h"
#include "score/score.h"
#include "score/text_editor.h"

// Drawing types of the notation folder, which defines the drawing and layout members below.
class CDC;
class CZoomRatio;
class CStaveDrawContext;
class CTextFontScope;
class CNoteCursor;
class CBeamCursor;

struct TEXTSTYLE {
  char szName[64];
  LOGFONT lf;
  COLORREF crColor;
  LONG nValue;
};
static_assert(sizeof(TEXTSTYLE) == 132);

class CTextStyleArray {
 public:
  int GetSize() const { return static_cast<int>(m_items.size()); }
  void SetSize(int n) { m_items.resize(static_cast<std::size_t>(n < 0 ? 0 : n)); }
  int Add(const TEXTSTYLE& s) {
    m_items.push_back(s);
    return GetSize() - 1;
  }
  TEXTSTYLE& operator[](int i) { return m_items.at(static_cast<std::size_t>(i)); }
  const TEXTSTYLE& operator[](int i) const { return m_items.at(static_cast<std::size_t>(i)); }
  void RemoveAll() { m_items.clear(); }
  // Count, then count x 132 raw bytes.
  void Serialize(CArchive& ar);
  // The two styles of a new score: 0 "Default" and 1 "Lyric" (coloured lyricColour).
  void SetDefaults(COLORREF lyricColour);

 private:
  std::vector<TEXTSTYLE> m_items;
};

// The tempo controller lives with the converter; the score object reaches it through these calls.
class CScoreBase;
struct ScoreTempoServices {
  void* (*Create)(CScoreBase* score);
  void (*Destroy)(void* tempo);
  void (*Attach)(void* tempo, CScoreBase* score, int flag);
  void (*SetEnabled)(void* tempo, LONG enabled);
  void (*Dump)(void* tempo);
};
void SetScoreTempoServices(const ScoreTempoServices* table);

// Objects the drawing code shows highlighted. Nothing fills them, so nothing is drawn highlighted.
struct HighlightEntry {
  SHORT nKey;
  SHORT nOffset;
  LONG nPackedPos;
  SHORT nLine;
};
class CHighlightMarks {
 public:
  CHighlightMarks();
  void Reset();
  BOOL IsMarked(const HighlightEntry& e) const;
  int GetMarkedLine(const HighlightEntry& e) const;

 private:
  struct LineEntry {
    SHORT nKey;
    LONG nValue;
    SHORT nLine;
  };
  int m_nHead = 0, m_nTail = 0;
  HighlightEntry m_ring[64];
  HighlightEntry m_single;
  LineEntry m_table[32][36];
};

class CScoreBase {
 public:
  CScoreBase(ScoreWorkspace* ws, ScoreRoot* score);
  ~CScoreBase();
  CScoreBase(const CScoreBase&) = delete;
  CScoreBase& operator=(const CScoreBase&) = delete;

  ScoreWorkspace* m_pWorkspace;
  ScoreRoot* m_pScore;
  int m_nScorePart = 0;
  WORD m_nNextGroupId = 1;
  CTextStyleArray m_styles;
  int m_nPendingUndo = 0;
  void* m_pTempo = nullptr;
};

class CKVXScore : public CScoreBase {
 public:
  CKVXScore(ScoreWorkspace* ws, ScoreRoot* score);
  ~CKVXScore();

  void InitEditState();
  void SetScoreRoot(ScoreRoot* score);
  ScoreRoot* Current() const;

  int UpdateTempoBuffer(BOOL bFlag);
  int RebuildTempoBuffer();
  void EnableTempoBuffer(LONG b);
  void DumpTempoBuffer();
  static int StubReturnTrue(int row, int a, int b);
  // The inner points of a tie (style 1) or slur (style 0) between two ends, from the layout.
  static BOOL GetCurveControlPoints(int x1, int y1, int x2, int y2, BOOL bBelow, POINT* first, POINT* second,
                                    int style);

  void BeginUndoStep(int kind);
  void EndUndoStep(BOOL bCommit);

  int CopyCursorPosition(int dest, int source, int level);
  int ComparePositions(int row, int row2, int level);
  DWORD ReleaseToLevel(int row, int level);
  int SeekScorePos(int row, DWORD packed);
  DWORD GetScorePos(int row);

  int GetSystemRect(int row, RECT* out);
  int GetStaveRect(int row, RECT* out);
  POINT GetStaveOrigin(int row);
  int SetSystemRect(int row, const RECT* r);
  int SetStaveRect(int row, const RECT* r);
  int GetStaveArea(int row, RECT* stave, RECT* area);
  static int CalcSystemRect(RECT* out, int y, const CStaveList* list, const ST_PAGE* format,
                            const CStaffTypeTable* types);
  int CalcStaveRect(RECT* out, int y, int staveIndex, int row);

  DWORD InsertScorePart(int where, const char* title, const char* name);
  DWORD InsertSystem(int where, const RECT* r);
  DWORD InsertStave(int where, const RECT* r);

  CString GetTitle();
  CString GetComposer();
  CString GetScorePartTitle(int row);
  int ToShownMeasureNumber(int n);
  int FromShownMeasureNumber(int n);
  CStaveList* GetPartList(int row);
  int GetStavePart(int row, int staveIndex);
  int FindStaveOfPart(int row, int part);
  int MarkScorePart(int row, BOOL bMark);
  int IsScorePartMarked(int row);
  int CheckVersion();

  // The native file (kvx_file.cpp).
  BOOL Load(const char* path);
  BOOL Save(const char* path);

  // Backups and undo snapshots.
  BOOL IsBackupDue();
  // Writes the score to the backup path; on success restarts the clock and the change count.
  BOOL SaveBackup();
  // A new "OVU" temporary file holding every stave block of the score in tree order; its name goes into the
  // buffer (260 characters). FALSE when row 3 cannot be released to the score level.
  BOOL WriteUndoSnapshot(char* nameBuffer);

  // ---- Notation: page and system drawing (notation/page_draw.cpp) ----
  int DrawPage(int row, CDC* dc, CZoomRatio* zoom, BOOL bHighlightCurrentSystem);
  int DrawSystem(int row, CDC* dc, CZoomRatio* zoom, BOOL bHighlightCurrentSystem);
  int DrawStaveLines(int row, CDC* dc, CZoomRatio* zoom, int staffType);
  int DrawBracketsAndBraces(int row, CDC* dc, CZoomRatio* zoom);
  BOOL DrawBrace(CDC* dc, const RECT& r);
  int DrawPartNames(int row, CDC* dc, CZoomRatio* zoom);
  int GetPartNameWidth(int row, CTextFontScope* font, CDC* dc);
  int GetPartNameIndent(int row, CDC* dc);
  void DrawInitialTempo(int row, CDC* dc, CZoomRatio* zoom, int dx, int dy);

  // ---- Notation: the stave symbol dispatcher and lyric lines (notation/stave_symbols.cpp) ----
  BOOL DrawStaveSymbols(int row, CDC* dc, CStaveDrawContext* ctx);
  void DrawLyricExtender(CDC* dc, int x1, int x2, int y);
  void DrawLyricHyphen(CDC* dc, int x1, int x2, int y);
  void DrawLyricDashes(CDC* dc, int x1, int x2, int y, BOOL bCentred);
  int GetClickToolKind(int command);
  BOOL IsInsertStemDown(const CStaveDrawContext* ctx, int y);
  BOOL SetVoiceAtPoint(int x, int y, int voice);

  // ---- Notation: symbol colours, tempo marks, catalogue symbols, pedals, cross-staff lines
  //      (notation/symbol_colours.cpp) ----
  BOOL IsSymbolVisible(CDC* dc, BYTE flags);
  COLORREF GetSymbolColour(int row, int offset, const CStaveDrawContext* ctx);
  COLORREF GetChordItemColour(int row, int stemOffset, const CStaveDrawContext* ctx);
  COLORREF GetVoiceColour(int row, int voice, COLORREF defaultColour, int instrument);
  int LayoutTempoMark(int row, int offset, int x, BOOL bStaveRelative);
  int DrawTempoMark(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int LayoutMarkSymbol(const char* tag, int offset);
  BOOL DrawMarkSymbol(const char* tag, int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  BOOL DrawLineWordSymbol(const char* tag, int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  BOOL DrawPedal(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  BOOL DrawCrossStaffLines(int row, CDC* dc, int noteOffset, CStaveDrawContext* ctx);

  // ---- Notation: clefs, signatures, barlines, repeats, tempo words, dynamics (notation/stave_signs.cpp) ----
  int LayoutClef(int offset, int x, int row);
  int DrawClef(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int LayoutKeySignature(int offset, int x, int row);
  int DrawKeySignature(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int LayoutTimeSignature(int offset, int x, int row);
  int DrawTimeSignature(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  static BOOL IsTwoBeatTimeSignature(int packed);
  int LayoutBarline(int offset);
  int DrawBarline(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int SetBarlineVolta(int referenceX, int voltaByte, int count);
  int RenumberVoltas();
  int LayoutRepeatMark(int offset);
  int DrawRepeatMark(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int LayoutTempoWord(int offset);
  int DrawTempoWord(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int LayoutDynamic(int offset);
  int DrawDynamic(int row, CDC* dc, int offset, CStaveDrawContext* ctx);

  // ---- Notation: the chord, stem and note of a record, head collisions (notation/chord_lookup.cpp) ----
  int FindChordOfRecord(int row, int offset, int* column, int* stem, int* note);
  int SeekChordOfRecord(int row, int offset);
  int GetHeadCollisionX(int stemOffset, BOOL bGrace, int defaultX, int* prevStem);

  // ---- Notation: chord column layout and beam layout (notation/chord_layout.cpp) ----
  int LayoutChordColumn(int offset, int mode);
  int PlaceChordNotes(int stemOffset, int x);
  int LayoutBeam(int stemOffset, int mode);

  // ---- Notation: chord column drawing and beams (notation/chord_draw.cpp) ----
  int DrawChordColumn(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int DrawStemGroup(int row, CDC* dc, int stemOffset, CStaveDrawContext* ctx, int dx, int dy);
  int DrawArticulations(CDC* dc, const BYTE* stem, int stemX, CStaveDrawContext* ctx, int dx, int dy);
  int DrawBeam(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int DrawBeamedStem(CDC* dc, int x, const RECT& line, const BYTE* stem, CStaveDrawContext* ctx, COLORREF colour,
                     BOOL bGrace, int extra);
  int DrawBeamLevel(CDC* dc, int level, int x0, int x1, const RECT& line, BOOL bFirstStemUp, CStaveDrawContext* ctx,
                    BOOL bGrace);

  // ---- Notation: beam geometry (notation/beam_geometry.cpp) ----
  int GetBeamBox(int row, int offset, RECT* out, CStaveDrawContext* ctx, BOOL bDevice, BOOL bStore);
  int GetChordBeamLine(CBeamCursor* cursor, RECT* out, CStaveDrawContext* ctx);
  int FitStemsToBeamLine(int offset, const RECT& line);
  int GetTupletBracketBox(int row, int offset, RECT* out, CStaveDrawContext* ctx);

  // ---- Notation: trills, hairpins, tuplet brackets and their stacking (notation/spanner_symbols.cpp) ----
  int LayoutTrill(DWORD packedOffsets);
  int DrawTrill(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int LayoutHairpin(int offset);
  int DrawHairpin(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int LayoutTupletBracket(int offset);
  int DrawTuplet(int row, CDC* dc, int offset, CStaveDrawContext* ctx);
  int StackTupletBrackets(int row);

  // ---- Notation: the layout-box outline (notation/column_tables.cpp) ----
  void DrawLayoutBox(CDC* dc, const RECT& r, int markX);

  // ---- Notation: text font scaling and lyric verses (notation/text_scaling.cpp) ----
  LOGFONT* ScaleFontToDevice(LOGFONT* out, const LOGFONT* style, int row, CDC* dc, CZoomRatio* zoom);
  int GetLyricVerseCount(int row);

  // ---- Notation: ties and slurs (notation/ties_slurs.cpp) ----
  // The three results of AddTie: the 'tieb' and 'tie-' offsets and, across a system break, the index of the
  // stave of the next system that holds the end; all -1 until made.
  struct TieResult {
    SHORT nStart = -1;
    SHORT nEnd = -1;
    LONG nNextStave = -1;
  };
  int AddTie(CNoteCursor* first, CNoteCursor* second, int direction, TieResult* result);
  int FindTieTarget(CNoteCursor* first, CNoteCursor* second, int* counters, BOOL bSameVoiceOnly);
  int FindTieTargetInNextSystem(CNoteCursor* first, CNoteCursor* second, int* counters, BOOL bSameVoiceOnly);
  int FindNoteTie(int row, int noteOffset, BOOL bStart);
  int DeleteNoteTie(int noteOffset);
  int ComputeTieCurve(int startOffset, int endOffset, int x1, int y1, int x2, int y2, BOOL bBelow);
  int ComputeSlurCurve(int slurOffset, int endOffset, const CShortRect& search, int side, const CShortRect* ends,
                       const CShortRect* controls);
  // Draws one 'slur', 'tieb' or 'tie-' record's curve; returns 1.
  int DrawSlurOrTie(int row, CDC* dc, int offset, CStaveDrawContext* ctx);

  // ---- Notation: text and lyric objects (notation/text_objects.cpp) ----
  int MeasureTextObject(int row, int offset);
  BOOL DrawTextObject(int row, CDC* dc, int offset, CStaveDrawContext* ctx, int* inEdit);
  int EndTextEdit();
  void MeasureAllTexts();
  BOOL ApplyStyleToSelectedTexts(int style, BOOL bQueryOnly);
  int MeasureLyricEditRect(int row, int columnOffset);
  void RelinkLyrics(int row);
  // The colour-override flag: texts are drawn in view colour 4 while it is set.
  BOOL m_bColourOverride = FALSE;

  // ---- Notation: chord and slur re-layout, column search, group hide and show (notation/chord_relayout.cpp) ----
  DWORD RelayoutChords(BOOL bAll, int mode);
  DWORD FindChordColumnsInRect(int row, const CShortRect& r);
  int SetSymbolHidden(int row, int offset, int mode);

  // ---- Notation: hit testing, palette pick-up, selection and ledger ghosts (notation/hit_testing.cpp) ----
  // The record under a page point, or -1; the point comes back in stave coordinates.
  int HitTestSymbol(int row, POINT* pt);
  int PickToolFromSymbol(int row, int x, int y);
  int CompleteTupletSelection(int row);
  int ClearSelection(int row, RECT* out);
  static int DrawLedgerGhosts(CDC* dc, const POINT* pt, const CStaveDrawContext* ctx, int dx, int dy);
  static int DistanceToStep(int height, int y);

  // ---- Notation: drag editing on the page (notation/drag_editing.cpp) ----
  BOOL BeginShapeDrag(int x, int y, RECT* area, CStaveDrawContext* ctx);
  int TrackDrag(int x, int y, RECT* area, CStaveDrawContext* ctx);
  int EndDrag(RECT* area);
  BOOL IsDragging() const { return m_nDragRecord != -1; }
  int CheckDragLimits(int* correction);
  int ApplyChordMove();
  int RepositionRecord(int row, int offset, int partner, BOOL bMidiSync);
  BOOL MoveRecordRun(int row, int first, int before, int count);
  int ClearStaveMarks(int row, RECT* out);
  int MarkCurveNotes(int row, int offset, RECT* out);
  int GetSlurStartX(int row, int offset);
  int GetSlurEndX(int row, int offset);
  // The drag: the last mouse point (page units), the grabbed record's box at the grab, the grabbed handle and the
  // grabbed kind as a palette command (-1 when none).
  POINT m_ptDrag{0, 0};
  CShortRect m_rcDragStart{0, 0, 0, 0};
  int m_nDragHandle = -1;
  int m_nDragKind = -1;

  // Selected records (counted by the selection code).
  int m_nMarkCount = 0;
  int m_nClickVoice = 1;
  CHighlightMarks m_marks;
  // Edit-shape state: 0 off, 1 shape handles shown, 2 a symbol or curve grabbed, 3 a handle grabbed.
  int m_nShapeEditState = 0;
  // The record being dragged, -1 when none; undo steps wait while it is set.
  int m_nDragRecord = -1;
  LONG m_nDragPackedPos = -1;
  void* m_pView = nullptr;
  // The in-place editor of texts and lyrics; idle unless an edit was begun.
  CTextEditor m_editor;
  DWORD m_nAutoSaveMinute = 0;
  int m_nChanges = 0;
  WORD m_nFileVersion = 0;
};

// A row's four indices, put back when the object goes (or by Restore).
class CScoreCursorState {
 public:
  CScoreCursorState() = default;
  CScoreCursorState(CKVXScore* score, int row, BOOL bFallback);
  ~CScoreCursorState() { Restore(); }
  CScoreCursorState(const CScoreCursorState&) = delete;
  CScoreCursorState& operator=(const CScoreCursorState&) = delete;
  int Restore();

 private:
  CKVXScore* m_pScore = nullptr;
  int m_nRow = -1;
  BOOL m_bFallback = FALSE;
  int m_nIndex[4] = {-1, -1, -1, -1};
};

// All four rows, restored 3, 2, 1, 0.
class CScoreCursorGuard {
 public:
  explicit CScoreCursorGuard(CKVXScore* score)
      : m_row0(score, 0, TRUE), m_row1(score, 1, FALSE), m_row2(score, 2, FALSE), m_row3(score, 3, FALSE) {}

 private:
  // Members are destroyed in reverse order: rows 3, 2, 1, 0.
  CScoreCursorState m_row0, m_row1, m_row2, m_row3;
};

DWORD PackScorePos(int scorePart, int page, int system, int stave);

// Deletes the autosave backup when it exists.
void DeleteBackupFile();
// The object whose backup is on disk now; only that object's destruction deletes it (FALSE for any other).
void NoteBackupWriter(const CKVXScore* writer);
BOOL DeleteBackupFileOf(const CKVXScore* writer);
// The snapshot of the score object registered for the score's workspace; 0 when none holds the score.
int WriteUndoSnapshotOfScore(ScoreRoot* score, char* nameBuffer);

// Workspace to score object, filled by the document that owns the score.
void RegisterScoreObject(ScoreWorkspace* ws, CKVXScore* score);
void UnregisterScoreObject(ScoreWorkspace* ws);
CKVXScore* FindScoreObject(ScoreWorkspace* ws);

// -- Score object of a score root ----------------------------------------------------------------------------------
// The registered score object that holds the score root (its current score version), or null. A hit leaves that
// object's workspace current; a miss leaves the current workspace as it was.
CKVXScore* GetKVXScoreOfScore(ScoreRoot* root);
