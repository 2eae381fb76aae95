// CNiffImporter: builds a new score part of a score from a NIFF file.
//
// The reader loads and checks the file; the importer refuses files beyond the score's capacities, makes the
// instruments, title, composer and text styles, one new score part with its pages, systems and staves in page
// units, converts every staff's chunks into records (niff_import_staff.cpp) and makes the objects that span
// several chunks once both their ends exist (niff_import_links.cpp). Score-to-MIDI conversion is off while the
// score is built; the MIDI rendition is rebuilt at the end.
//
// Every value taken from the file reaches the score only through a range check: part indexes stay in 0..35,
// grouping ranges name staves of the system, bit fields keep their width, sizes are clamped to 16 bits.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "niff/import/niff_reader.h"
#include "notation/zoom_ratio.h"
#include "platform/types.h"

class CKVXScore;
struct ScoreRoot;
struct ScoreWorkspace;

// String of the capacity refusal.
constexpr UINT IDS_NIFF_NOT_SUPPORTED = 57368;

class CNiffImporter {
 public:
  explicit CNiffImporter(CKVXScore* score);
  virtual ~CNiffImporter();
  CNiffImporter(const CNiffImporter&) = delete;
  CNiffImporter& operator=(const CNiffImporter&) = delete;

  // Runs the whole import of the file; nonzero on success, 0 after the failure has been reported. record, when
  // given, takes the file information after a success.
  BOOL Import(const char* path, NiffFileInfo* record = nullptr);
  // The same over an open file (a memory file in tests and fuzzing); path names the file in messages.
  BOOL Import(CFile& file, const char* path, NiffFileInfo* record = nullptr);

  CNiffReader& Reader() { return m_reader; }

  // ---- the driver's steps (niff_importer.cpp) ----
  BOOL CheckLimits();
  void ImportParts();
  void InitScorePartHeader();
  void ImportFonts();
  BOOL BuildScore();

 private:
  // ---- driver ----
  // Everything after the file has been loaded.
  BOOL BuildFromReader(NiffFileInfo* record);
  CZoomRatio NewPage(int it);
  void NewSystem(int it, const CZoomRatio& zoom);
  void NewStaff(int it, const CZoomRatio& zoom);
  void FinishPage();
  void ImportGroupings();
  void ImportBracketsAndBraces(int it);
  void ImportBarlineGroups(int it);
  void MarkGroupRange(int a, int b, WORD field);
  void GetPageMargins(int it, const CZoomRatio& zoom, int* top, int* bottom, int* left, int* right);
  // The file's resolution in dots per inch (0 when the units say none).
  int FileResolution() const;
  RECT ScaledRect(const NiffRect& r, const CZoomRatio& zoom) const;
  // The part's position among the "part" chunks for a part ID of a foreign file; the ID itself otherwise.
  int InstrumentOfPartId(int partId) const;

  // ---- staff objects (niff_import_staff.cpp) ----
 public:
  BOOL ConvertSystem(int it);

 private:
  struct Clock {
    LONG measureStart = 0;
    LONG x = 0, y = 0;
    bool first = true;
  };
  struct BarEntry {
    LONG x = 0;
    int code = 0;
    int endingFlags = 0;
    int endingCount = 0;
    int barlines = 0;
  };
  // A chunk's tag, as the reader gives it.
  NIFF_TAG Tag(NIFF_CHUNK c, BYTE id) const { return m_reader.FindTag(c, id); }
  bool HasTag(NIFF_CHUNK c, BYTE id) const { return m_reader.FindTag(c, id, 0) != nullptr; }
  static int TagShort(NIFF_TAG t, int at = 0);
  static int TagByte(NIFF_TAG t, int at = 0);
  // Advances the clock over a time-slice; false when it has no placement.
  bool StepClock(Clock& clock, NIFF_CHUNK slice) const;
  // Position of an object: the slice, plus its tag 1 when there.
  bool ObjectPos(const Clock& clock, NIFF_CHUNK c, LONG* x, LONG* y) const;

  BOOL BuildSystemBarlines(int it);
  void PlaceBarlinesBetweenNotes(int it, std::vector<BarEntry>& list);
  void ConvertStaff(int it);
  void BeginStaff(int it);
  void ConvertSignatures(int it);
  void ConvertClef(NIFF_CHUNK c, const Clock& clock);
  void ConvertKeySignature(NIFF_CHUNK c, const Clock& clock);
  void ConvertTimeSignature(NIFF_CHUNK c, const Clock& clock);
  // Pass 0: ordinary stems and rests; pass 1: grace stems. Returns true when pass 0 met grace stems.
  bool ConvertNotes(int it, int pass);
  void ApplyAccidental(NIFF_CHUNK c, int noteOffset);
  void ApplyArticulation(NIFF_CHUNK c, int stemOffset);
  void ApplyOrnament(NIFF_CHUNK c, NIFF_CHUNK next, int columnOffset, int stemOffset);
  void ConvertOtherObjects(int it);
  void ConvertDynamic(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void ConvertRepeatMark(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void ConvertTempo(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void InsertTempoSpanner(const char* tag, int variant, int x, int y, bool hidden);
  void ConvertHairpin(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void ConvertOttava(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void ConvertPedal(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void ConvertFingering(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void ConvertBowing(NIFF_CHUNK c, LONG x, LONG y, bool placed);
  void ConvertBreathMark(NIFF_CHUNK c, LONG x, LONG y, bool placed);

 public:
  // Inserts the mark of a palette command at a page point; its offset or -1.
  int InsertPaletteSymbol(int paletteId, int x, int y, bool centred);

 private:
  int ScaleX(LONG v) const;
  int ScaleY(LONG v) const;
  // Page point of a staff-relative file position.
  POINT PagePoint(LONG x, LONG y) const;
  int StepY(int step) const;
  BYTE* Record(int offset) const;
  void HideRecord(int offset, bool hidden);

  // ---- deferred links (niff_import_links.cpp) ----
  struct TupletEntry {
    int pairId = 0;
    int nodes = 0;
    int counter = 0;
    int actual = 0, normal = 0;
    int placement = 0;
    bool hidden = false;
  };
  struct TieEntry {
    int page = 0, system = 0, stave = 0;
    int x = 0, y = 0;
    int direction = 0;
    bool hidden = false;
  };
  struct SlurEntry {
    POINT start{-1, -1}, end{-1, -1};
    POINT startPlace{-1, -1}, outgoing{-1, -1}, incoming{-1, -1}, endPlace{-1, -1};
    int direction = 1;
    bool hidden = false;
    int startStem = -1, endStem = -1;
  };
  struct TrillEntry {
    POINT start{-1, -1}, end{-1, -1};
    int variant = 1;
    int id = -1;
    bool hidden = false;
  };
  struct PedalEntry {
    std::vector<POINT> points;
    int kind = 16;
    int height = 0;
    bool hidden = false;
  };

  void QueueTuplet(NIFF_CHUNK c);
  void AddTuplet(NIFF_TAG description, int nodes, int id, int placement, bool hidden);
  void ContinueTuplet(int id);
  bool PopTuplet(int* id);
  int AddPendingTuplets(int stemOffset);
  void QueueTie(int stemOffset, int noteOffset, int direction, bool hidden);
  void ResolveTies();
  void QueueSlur(NIFF_CHUNK c, NIFF_CHUNK stem, int stemOffset);
  void ResolveSlurs();
  void MarkColumnsAt(POINT start, POINT end);
  void UnmarkColumns();
  void QueueTrill(NIFF_CHUNK c, int stemOffset, int variant);
  void ResolveTrillLines();
  void AddPedalStart(int x, int y, int kind, int height, int id, bool hidden);
  void AddPedalPoint(int x, int y, int id);
  void ResolvePedalLines();

  CNiffReader m_reader;
  std::string m_strPath;
  CKVXScore* m_pScore;
  ScoreRoot* m_pRoot = nullptr;
  ScoreWorkspace* m_pWorkspace = nullptr;
  std::vector<TieEntry> m_ties;
  // Keyed by slur ID; resolved in the order the IDs first came.
  std::vector<std::pair<int, SlurEntry>> m_slurs;
  std::vector<TrillEntry> m_trills;
  // Per notes pass.
  std::map<int, TupletEntry> m_tuplets;
  std::vector<int> m_pendingTuplets;
  // Per other-objects pass, in the order the IDs first came.
  std::vector<std::pair<int, PedalEntry>> m_pedals;

  // The file's resolution, the page format's, and the zoom between them.
  int m_nResolution = 300;
  // While the score is built its tempo counts as unset until a text-less tempo mark sets it.
  bool m_bTempoSet = false;
  // Staff transform of the stave being converted.
  RECT m_rcStave{};
  LONG m_nSrcWidth = 0, m_nSrcHeight = 0, m_nDstWidth = 0, m_nDstHeight = 0;
  LONG m_nFileStaffHeight = 0;
  bool m_bLastStaffOfSystem = false;
};
