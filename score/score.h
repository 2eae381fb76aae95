// The score model: the block tree, cursor rows, stave streams and records, staff lists, parts and voices.
//
// Results follow one convention: a 32-bit value whose low word is 1, an offset or the level reached for success
// and 0 (0xffff where an offset is returned) for failure; count and index getters return 0xffff when the row
// stands above their level; pointer getters return null. Every call works on the score made current with
// SetCurrentScore where it needs the workspace.
#pragma once

#include <string>

#include "score/page_image.h"
#include "score/score_layout.h"

using LPSTAVEREC = BYTE*;  // a record inside a locked stave stream

// ---------------------------------------------------------------------------------------------------------------
// Resolution of the page being worked on, and the page image descriptor (score_tree.cpp).

// Resets the globals of the score model (tests).
void ResetScoreGlobalsForTests();

// ---------------------------------------------------------------------------------------------------------------
// Score tree (score_tree.cpp).

ScoreWorkspace* AllocScoreWorkspace();
HGLOBAL AllocScoreRoot();
HGLOBAL AllocScorePartBlock();
HGLOBAL AllocPageBlock();
HGLOBAL AllocSystemBlock();
HGLOBAL AllocStaveStream();
void* LockScoreBlock(HGLOBAL h);
// Shows "Can't allocate memory for score header buffer".
void ShowScoreAllocFailure();
ScoreRoot* NewScoreRoot(ScoreWorkspace* ws);
void FreeScoreTempoData(ScoreRoot* score);

ScoreWorkspace* GetCurrentScore();
ScoreWorkspace* SetCurrentScore(ScoreWorkspace* ws);
ScoreRoot* GetCurrentScoreRoot(ScoreWorkspace* ws);

CStaffTypeTable* GetStaffTypeTable(ScoreRoot* score);
CInstrumentList* GetInstrumentList(ScoreRoot* score);
ST_PAGE* GetPageFormat(ScoreRoot* score, int row);
ST_PAGE* GetEffectivePageFormat(ScoreRoot* score, int row);
DWORD SetPageFormat(ScoreRoot* score, int row, const ST_PAGE* format);
CStaveList* GetStaveList(ScoreRoot* score, int row);
CStaveList* GetEffectiveStaveList(ScoreRoot* score, int row);
BYTE* GetStaveHeader(ScoreRoot* score, int row);
CShortRect* GetSystemRect(ScoreRoot* score, int row);
CShortRect* GetStaveRect(ScoreRoot* score, int row);
char* GetPageImagePath(ScoreRoot* score, int row);
int GetPageImageNumber(ScoreRoot* score, int row);
BOOL IsFirstPage(ScoreRoot* score, int row);
BOOL IsLastPage(ScoreRoot* score, int row);

// Raw access to the blocks a row stands in (null where it does not).
BYTE* RowScorePart(ScoreRoot* score, int row);
BYTE* RowPage(ScoreRoot* score, int row);
BYTE* RowSystem(ScoreRoot* score, int row);
BYTE* RowStave(ScoreRoot* score, int row);
BYTE* CursorRow(ScoreRoot* score, int row);
BYTE* ScoreRootBytes(ScoreRoot* score);

// Short rectangles.
void SetShortRect(CShortRect* r, int l, int t, int rr, int b);
BOOL IsShortRectEmpty(const CShortRect* r);
BOOL RectsOverlapX(const CShortRect* a, const CShortRect* b);
BOOL RectsOverlapY(const CShortRect* a, const CShortRect* b);
BOOL ShortRectsTouch(const CShortRect* a, const CShortRect* b);
BOOL PtInShortRect(const CShortRect* r, POINT pt);
BOOL IntersectShortRect(CShortRect* out, const CShortRect* a, const CShortRect* b);
BOOL UnionShortRect(CShortRect* out, const CShortRect* a, const CShortRect* b);
BOOL OffsetShortRect(CShortRect* r, int dx, int dy);
BOOL InflateRectInPage(CShortRect* r, int dx, int dy);
BOOL ClipRectToPage(CShortRect* out, const CShortRect* r);
BOOL IsRectInPage(const CShortRect* r);
BOOL CenterShortRect(const CShortRect* outer, CShortRect* r);
BOOL IsInRange(SHORT v, SHORT lo, SHORT hi);
BOOL RangesOverlap(SHORT a0, SHORT a1, SHORT b0, SHORT b1);

// ---------------------------------------------------------------------------------------------------------------
// Cursor rows and tree editing (score_cursor.cpp).

DWORD StartCursor(ScoreRoot* score, int row);
DWORD GetCursorLevel(ScoreRoot* score, int row);
void SetCursorLevel(ScoreRoot* score, int row, int level);
DWORD GetScorePartCount(ScoreRoot* score);
DWORD GetPageCount(ScoreRoot* score, int row);
DWORD GetSystemCount(ScoreRoot* score, int row);
DWORD GetStaveCount(ScoreRoot* score, int row);
DWORD GetScorePartIndex(ScoreRoot* score, int row);
DWORD GetPageIndex(ScoreRoot* score, int row);
DWORD GetSystemIndex(ScoreRoot* score, int row);
DWORD GetStaveIndex(ScoreRoot* score, int row);

DWORD SelectScorePart(ScoreRoot* score, int row, int index);
DWORD SelectPage(ScoreRoot* score, int row, int index);
DWORD SelectSystem(ScoreRoot* score, int row, int index);
DWORD SelectStave(ScoreRoot* score, int row, int index);
DWORD ReleaseScorePart(ScoreRoot* score, int row);
DWORD ReleasePage(ScoreRoot* score, int row);
DWORD ReleaseSystem(ScoreRoot* score, int row);
DWORD ReleaseStave(ScoreRoot* score, int row);

DWORD InsertScorePart(ScoreWorkspace* ws, ScoreRoot* score, int where, const char* title, const char* name);
DWORD InsertPage(ScoreWorkspace* ws, ScoreRoot* score, int where);
DWORD InsertSystem(ScoreWorkspace* ws, ScoreRoot* score, int where, const CShortRect* rect);
DWORD InsertStave(ScoreRoot* score, int where, const CShortRect* rect);
DWORD InitStaveStream(ScoreRoot* score);

DWORD DeleteScorePart(ScoreWorkspace* ws, ScoreRoot* score);
DWORD DeletePage(ScoreWorkspace* ws, ScoreRoot* score);
DWORD DeleteSystem(ScoreWorkspace* ws, ScoreRoot* score);
DWORD DeleteStave(ScoreWorkspace* ws, ScoreRoot* score);

DWORD ApplyStaveList(ScoreWorkspace* ws, ScoreRoot* score, int row, CStaveList* list);
DWORD MatchSystemStaves(ScoreWorkspace* ws, ScoreRoot* score, CStaveList* current, CStaveList* target);

DWORD CopyCursorRow(ScoreRoot* score, int source, int target);
DWORD SaveCursorPosition(ScoreRoot* score, int row, CursorPos* pos);
DWORD RestoreCursorPosition(ScoreRoot* score, int row, const CursorPos* pos);
LPSTAVEREC SeekScoreRecord(ScoreRoot* score, int row, int scorePart, int page, int system, int stave, int offset,
                           BOOL byPart);
LPSTAVEREC NextRecordOfPart(ScoreRoot* score, int row, int scorePart, int staveOrPart, int* offset, int* stave,
                            int* system, int* page, int* scorePartOut, BOOL byPart);
LPSTAVEREC FindRecordOfType(ScoreRoot* score, int row, int scorePart, int staveOrPart, int* offset, int* stave,
                            int* system, int* page, int* scorePartOut, int type, BOOL includeStart, BOOL byPart);

// StavePos of the row's current stave (null when the row is not on a stave).
BYTE* RowStavePos(ScoreRoot* score, int row);

// ---------------------------------------------------------------------------------------------------------------
// Stave streams and records (stave_stream.cpp).

constexpr int kRecordTypeCount = 48;
struct RecordType {
  char tag[4];
  BYTE bZero;
  BYTE bSize;
};
extern const RecordType g_aRecordTypes[kRecordTypeCount];

// Record type numbers.
enum : int {
  REC_ARPG = 0,
  REC_BARL,
  REC_BEAM,
  REC_BEAT,
  REC_CLEF,
  REC_GRCN,
  REC_KYSG,
  REC_NOTE,
  REC_SBEG,
  REC_SEND,
  REC_STEM,
  REC_STDR,
  REC_TMSG,
  REC_TUPL,
  REC_TUPT,
  REC_VRTE,
  REC_DYNS,
  REC_TEMP,
  REC_REPE,
  REC_TIEB,
  REC_TIEE,
  REC_TRIL,
  REC_TRIE,
  REC_SLUR,
  REC_SLUE,
  REC_DYNA,
  REC_DYNE,
  REC_ALL8,
  REC_ALLE,
  REC_REPT,
  REC_REPTE,
  REC_TEXT,
  REC_GUCH,
  REC_PEDL,
  REC_PEDD,
  REC_PEDE,
  REC_FING,
  REC_TEMK,
  REC_BOWG,
  REC_BRTH,
  REC_SFZD,
  REC_SFZE,
  REC_RITT,
  REC_RITE,
  REC_ACCT,
  REC_ACCE,
  REC_CRES,
  REC_CREE
};

int GetRecordType(const BYTE* record);
BYTE* WriteRecordTag(BYTE* buffer, int type);
int GetRecordSize(const BYTE* record);
int GetObjectSize(const BYTE* record);
bool RecordHasBox(const BYTE* record);
bool IsTag(const BYTE* record, const char* tag);
DWORD GetRecordX(const BYTE* record);
int FindPairStart(const BYTE* stream, const BYTE* tag, int id);
int GetObjectX(const BYTE* stream, int offset);
int GetRowObjectX(ScoreRoot* score, int row, int offset);
int GetStemHeadX(ScoreRoot* score, int row, int offset);

// Chord column sizes (also the walks of note entry).
WORD NoteGroupSize(const BYTE* record);
WORD StemGroupSize(const BYTE* record);
WORD ChordColumnSize(const BYTE* record);

BYTE* OpenRecordGap(ScoreRoot* score, int row, int n);
DWORD GrowStaveStream(ScoreRoot* score, int row);
BYTE* DeleteStaveBytes(ScoreRoot* score, int row, int n);
void MarkAllRecords(BYTE* stream, BOOL set);

BYTE* InsertRecordAtX(ScoreRoot* score, int row, int x, int size, int type);
BYTE* InsertRecordHere(ScoreRoot* score, int row, int size, int type);
BYTE* InsertRecordGapAtX(ScoreRoot* score, int row, int x, int n);

BYTE* FindInsertPointX(ScoreRoot* score, int row, int x);
BYTE* StaveFindObjectAtX(ScoreRoot* score, int row, int x);
int FindChordColumnAtX(ScoreRoot* score, int row, int* x);

BYTE* RewindStave(ScoreRoot* score, int row);
BYTE* NextRecord(ScoreRoot* score, int row);
BYTE* PrevRecord(ScoreRoot* score, int row);
BYTE* NextObject(ScoreRoot* score, int row);
BYTE* PrevObject(ScoreRoot* score, int row);
BYTE* GetCurrentRecord(ScoreRoot* score, int row);
BYTE* GetStaveRecords(ScoreRoot* score, int row);
DWORD GetRecordOffset(ScoreRoot* score, int row);
DWORD SeekRecordOffset(ScoreRoot* score, int row, int offset);
DWORD NextRecordOffset(ScoreRoot* score, int row);
DWORD NextObjectOffset(ScoreRoot* score, int row);
DWORD SeekChordNote(ScoreRoot* score, int row, int column, int stem, int note);
DWORD GetChordColumnOffset(ScoreRoot* score, int row);
DWORD GetStemOffset(ScoreRoot* score, int row);
DWORD GetNoteOffset(ScoreRoot* score, int row);
BYTE* NextRecordByOffset(BYTE* stream, int* offset);
BYTE* NextBarRecord(BYTE* stream, int* offset);
BYTE* FindBarRecordBefore(BYTE* stream, int* offset);
LONG GetRecordTime(ScoreRoot* score, const BYTE* record, int scorePart, int part, LONG barTime);

DWORD CountCrossStaffNotes(ScoreRoot* score, int row, int* below, int* above);
DWORD RecountCrossStaffNotes(ScoreRoot* score, int row);
DWORD AdjustCrossStaffCount(ScoreRoot* score, int row, int oldFlags, int newFlags);

// Checks the stream invariant, the sentinels and the record sizes (what a loaded stave must hold); false with a
// reason.
bool CheckStaveStream(const BYTE* stream, std::string* why);
// CheckStaveStream, and the top-level objects in x order (the end records of spanners, which carry their start's
// x, passed over).
bool CheckStaveXOrder(const BYTE* stream, std::string* why);

// ---------------------------------------------------------------------------------------------------------------
// Staff lists, parts, voices and instruments (staff_lists.cpp, voices.cpp).

constexpr UINT IDR_DEFAULT_INSTRUMENTS = 140;

DWORD ScoreGetStaveDefIndex(ScoreRoot* score, int row);
int ScoreFindStaveByDefIndex(ScoreRoot* score, int row, int part);
int GetStaveVoiceBytes(ScoreRoot* score, int row, BYTE* buffer, int length);

int LoadDefaultInstruments(CInstrumentList* list);
BOOL GetPartNames(ScoreRoot* score, int row, int part, const char** name, const char** abbreviation);
BOOL GetPartStrings(int part, const char** name, const char** abbreviation, const CInstrumentList* instruments,
                    const PartDef* parts);
BOOL SetPartNames(ScoreRoot* score, int row, int part, const char* name, const char* abbreviation);
BOOL SetPartInstrument(ScoreRoot* score, int row, int part, int instrument);
PartDef* GetPartDefs(BYTE* scorePart);

VoicePlaySettings* GetVoiceSettings(ScoreRoot* score, int row, int part, int voice);
void InitVoiceSettings(VoicePlaySettings* settings, BOOL bResetPair);
BOOL ResetPartVoices(ScoreRoot* score, int row);
BOOL ResetAllPartVoices(ScoreRoot* score);
void ResetVoiceSettings(ScoreRoot* score);
void ClearAllPortChannels(ScoreRoot* score);
void ClearPortChannelUse(ScoreRoot* score, BOOL bClearTable);
BOOL ReadVoiceSettings(ScoreRoot* score, int row, int part, int voice, int* port, int* channel, int* program,
                       int* silenced, int* solo, int* volume, int* pan, int* transposition);
int GetVoicePortDevSet(ScoreRoot* score, int row, int part, int voice);
int GetVoiceChannel(ScoreRoot* score, int row, int part, int voice);
BOOL GetVoicePortAndChannel(ScoreRoot* score, int row, int part, int voice, int* devset, int* channel);
BOOL IsVoiceSolo(ScoreRoot* score, int row, int part, int voice);
BOOL IsVoiceSilenced(ScoreRoot* score, int row, int part, int voice);
BOOL IsSoloVoice(ScoreRoot* score, int port, int channel, BOOL dflt);
BOOL SetSoloPortChannel(ScoreRoot* score, int port, int channel);
void ClearSoloPortChannel(ScoreRoot* score);
BOOL SetVoiceSolo(ScoreRoot* score, int row, int part, int voice, BOOL on);
BOOL SetPartPan(ScoreRoot* score, int row, int part, int pan);
void SetDefaultPans(ScoreRoot* score);
BOOL PropagateVoiceSettings(ScoreRoot* score, int row, const VoicePlaySettings* settings);
BOOL AssignVoicePortChannel(ScoreRoot* score, int row, int part, int voice, int port, int channel, BOOL bRawPort);
BOOL FindFreePortChannel(ScoreRoot* score, int* port, int* channel);
BOOL NextFreePortChannel(ScoreRoot* score, int* port, int* channel);
BOOL AssignFreePortChannels(ScoreRoot* score);
BOOL VoicesPlayAlike(ScoreRoot* score, int row, const CStaveList* parts, int part, int voiceA, int voiceB);
int FindCommonVoice(ScoreRoot* score, int row, int part, int* voice);
// Usage count of a (port, channel) pair in the score's table.
BYTE* PortUsage(ScoreRoot* score, int port, int channel);

// ---------------------------------------------------------------------------------------------------------------
// Undo journal (undo_journal.cpp).

DWORD FreeScoreWorkspace(ScoreWorkspace* ws);
DWORD FreeScoreVersion(ScoreWorkspace* ws);
int CountVersionsUsingStave(ScoreWorkspace* ws, HGLOBAL stave);
// Room made in the undo stores before a stave leaves the tree.
void UndoMakeRoomForStaveDelete(ScoreWorkspace* ws);
// The stave-copy ring stands on an undone step (its current and newest indices differ).
bool UndoStaveRingOnUndoneStep(ScoreWorkspace* ws);

// ---------------------------------------------------------------------------------------------------------------
// Readable dumps (stave_dump.cpp): one line per record, "offset tag x=.. box=(l,t,r,b) fields".

std::string DumpStaveRecord(const BYTE* stream, int offset);
std::string DumpStave(const BYTE* stream);
std::string DumpRowStave(ScoreRoot* score, int row);
