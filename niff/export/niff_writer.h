// CNiffWriter: writes the open score of a document as one NIFF file.
//
// The whole file is first built in memory as a CNiffForm tree: the setup section from score-level data, then the
// data section by walking every score part, page, system and stave on cursor row 0 and turning each stave's
// records into chunks and tags. Only then is the file written, through a safe save, so a failed write leaves any
// earlier file at the path as it was.
//
// The driver and the walk are in niff_writer.cpp; the object writers in niff_write_notes.cpp (chord columns,
// stems, rests, notes, beams, tuplets, ties), niff_write_marks.cpp (barlines, signatures, dynamics, tempo, texts
// and single marks) and niff_write_lines.cpp (slurs, trills, octave and pedal lines, lyrics).
#pragma once

#include <deque>
#include <memory>
#include <unordered_map>

#include "niff/export/niff_clock.h"
#include "niff/format/niff_form.h"
#include "platform/gdi/geometry.h"
#include "platform/types.h"

class CKVXScore;
struct ScoreRoot;

// Texts of the INFO list (build constants).
namespace niff_info {
inline constexpr const char kRightsNotice[] = "FFIN conversion: Orvantine Notation Project, Coimbra";
inline constexpr const char kEngineer[] = "NIFF conversion by the Orvantine engineering team";
inline constexpr const char kSoftware[] = "Orvantine 2.0";
}  // namespace niff_info

class CNiffWriter {
 public:
  CNiffWriter();
  virtual ~CNiffWriter();
  CNiffWriter(const CNiffWriter&) = delete;
  CNiffWriter& operator=(const CNiffWriter&) = delete;

  // 0 the file was written; 1 the tree was not built (nothing at the path created or changed); 2 the file could
  // not be written (the path cannot be created, the target is held open elsewhere, a write failed), in which case
  // an earlier file at the path is left unchanged. Cursor row 0 is put back as it was. Shows no message.
  int Export(CKVXScore* score, const char* path);

  // The time clock of part index 0-35 (tests).
  const CNiffTimeClock& GetClock(int part) const { return m_aClocks[part]; }

 private:
  // The grace group in progress in a staff walk.
  struct GraceState {
    int nCount = 0;
    int bMainMissing = 0;
    int nMainX = 0;
    CNiffRational scale{0, 1};
    CNiffRational offset{0, 1};
    void Clear() { *this = GraceState(); }
  };
  // State of one staff's record walk.
  struct StaffWalk {
    int nRow = 0;
    int nHeight = 0;
    // Measure origin and column origin, stave coordinates.
    POINT R{0, 0};
    POINT C{0, 0};
    const BYTE* pLastStem = nullptr;
    const BYTE* pLastNote = nullptr;
    GraceState grace;
  };
  // A record kept for a later stem or chord column, possibly in a later stave: a copy of its bytes, so that it
  // stays readable once its stave is left.
  struct HeldRecord {
    BYTE bytes[40] = {};
  };
  struct PedalLink {
    int nStartX = 0;
    int nStartY = 0;
    int nRemaining = 0;
    SHORT nId = -1;
  };
  using LinkMap = std::unordered_map<WORD, SHORT>;

  void Reset();
  ScoreRoot* Score() const;

  // ---- driver (niff_writer.cpp) ----
  int WriteFile(int row, const char* path, const char* version, BOOL allScoreParts);
  int WriteSetup(const char* version);
  int WriteData(int row);
  int WriteScorePart(int row, int index, BOOL several);
  int WritePageHeader(int row, int headerIndex);
  int WriteSystem(int row);
  int WriteStaff(int row, int stave, BOOL openingTempo);
  int WriteStaffObjects(int row);
  int WriteRecord(int offset, StaffWalk& w);
  void SeekBack(int row, int offset);

  // ---- shared helpers ----
  const BYTE* RecordAt(int row, int offset) const;
  int OffsetOf(int row, const BYTE* record) const;
  // Offset of the next record with the tag after the one at offset in the row's stave; -1 none.
  int NextRecordWithTag(int row, int offset, const char* tag) const;
  // Offset of the next "stem" with notes after offset; -1 none.
  int NextStemWithNotes(int row, int offset) const;
  SHORT AddString(const char* text);
  SHORT NewId() { return ++m_nNextId; }
  static POINT StemPoint(const BYTE* stem);
  static POINT NotePoint(const BYTE* stem, const BYTE* note, int h);
  static int StepToY(int step, int h);
  static int YToStep(int y, int h);
  bool Place(CNiffChunk* c, int x, int y);
  bool PlaceLeftBottom(CNiffChunk* c, const BYTE* r, const POINT& origin);
  bool PlaceCentre(CNiffChunk* c, const BYTE* r, const POINT& origin);
  bool Hide(CNiffChunk* c, const BYTE* r);
  bool TagLogical(CNiffChunk* c, int h, int v, int p);
  bool TagIdOf(CNiffChunk* c, int id);
  bool TagNodes(CNiffChunk* c, int n);
  bool TagWidthOf(CNiffChunk* c, int w);
  bool TagHeightOf(CNiffChunk* c, int h);
  bool TagAnchor(CNiffChunk* c, DWORD id);
  bool TagSmall(CNiffChunk* c);
  bool TagBezierIn(CNiffChunk* c, int x, int y);
  bool TagBezierOut(CNiffChunk* c, int x, int y);

  // ---- time-slices ----
  int WriteTimeSlice(int type, const CNiffRational& start, POINT placement, int ending);

  // ---- chord columns (niff_write_notes.cpp) ----
  int WriteChordColumn(int offset, StaffWalk& w);
  int WriteGraceColumn(int offset, StaffWalk& w);
  void MeasureGraceGroup(int offset, StaffWalk& w);
  int WriteStem(const BYTE* r, StaffWalk& w);
  int WriteArticulations(const BYTE* r);
  int WriteOrnaments(const BYTE* r);
  int WriteRest(const BYTE* r, StaffWalk& w);
  int WriteNote(const BYTE* r, StaffWalk& w);
  int WriteBeam(const BYTE* r, StaffWalk& w);
  int WriteTuplet(const BYTE* r);
  int WriteTie(const BYTE* r, StaffWalk& w);

  // ---- signatures, barlines, dynamics, tempo and marks (niff_write_marks.cpp) ----
  int WriteBarline(const BYTE* r, StaffWalk& w, BOOL first);
  int WriteRepeatSign(const BYTE* r, StaffWalk& w);
  int WriteClef(const BYTE* r, StaffWalk& w);
  int WriteTimeSignature(const BYTE* r, StaffWalk& w);
  int WriteKeySignature(const BYTE* r, StaffWalk& w);
  int WriteDynamic(const BYTE* r, StaffWalk& w);
  int WriteCrescendoWord(const BYTE* r, StaffWalk& w);
  int WriteSforzando(const BYTE* r, const StaffWalk& w);
  int WriteHairpin(const BYTE* r, StaffWalk& w);
  int WriteTempoWord(const BYTE* r, StaffWalk& w);
  int WriteTempoChange(const BYTE* r, const StaffWalk& w);
  int WriteRitardando(const BYTE* r, const StaffWalk& w);
  int WriteTempoMark(const BYTE* r, StaffWalk& w);
  int WriteText(int offset, StaffWalk& w);
  int WriteFingering(const BYTE* r, StaffWalk& w);
  int WriteBowing(const BYTE* r, StaffWalk& w);
  int WriteBreathMark(const BYTE* r, StaffWalk& w);
  int WritePedalMark(const BYTE* r, StaffWalk& w);
  // "acct", "ritt", "sfzd": written now, or held for the next chord column when they stand nearer to it.
  int WriteWaitingMark(int offset, StaffWalk& w, std::deque<HeldRecord>& pending);
  int WritePendingTempoChanges(const StaffWalk& w);
  int WritePendingRitardandos(const StaffWalk& w);
  int WritePendingSforzandos(const StaffWalk& w);

  // ---- slurs, trills, octave and pedal lines, lyrics (niff_write_lines.cpp) ----
  int WriteSlurNode(const BYTE* r, const StaffWalk& w);
  int WritePendingSlurStarts(const BYTE* stem);
  int WriteTrillStart(int offset, StaffWalk& w);
  int WriteTrillEnd(int offset, StaffWalk& w);
  int WritePendingTrills(int stemOffset, const StaffWalk& w);
  int WriteTrillNode(const BYTE* r, const BYTE* stem, int fromOffset, int row);
  int WriteOctaveSign(const BYTE* r, const StaffWalk& w);
  int WritePedalLine(const BYTE* r, const StaffWalk& w);
  int WriteLyrics(int offset, const StaffWalk& w);

  static HeldRecord Hold(const BYTE* r);

  CKVXScore* m_pScore = nullptr;
  // The stream of the stave being walked: the export changes no stave, so it stays where it is for the walk.
  const BYTE* m_pStream = nullptr;
  std::unique_ptr<CNiffForm> m_form;
  CNiffStringTable* m_pStrings = nullptr;
  SHORT m_nNextId = -1;
  LinkMap m_beamLinks, m_hairpinLinks, m_tieLinks, m_tupletLinks, m_slurLinks, m_trillLinks, m_octaveLinks;
  std::unordered_map<WORD, PedalLink> m_pedalLinks;
  std::deque<HeldRecord> m_pendingSlurs, m_pendingTrills, m_pendingTempoChanges, m_pendingRitardandos,
      m_pendingSforzandos;
  CNiffTimeClock m_aClocks[36];
  CNiffTimeClock* m_pClock = nullptr;
  SHORT m_aVerseId[4] = {-1, -1, -1, -1};
  BYTE m_aVerseContinues[4] = {};
};
