// Objects of a NIFF file that span several chunks (tuplets, ties, slurs, trill lines, pedal lines): collected
// while a staff is converted and made once both their ends are in the score. What cannot be completed is dropped.
#include <algorithm>
#include <cstring>

#include "niff/export/niff_records.h"
#include "niff/import/niff_importer.h"
#include "notation/chord_tables.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/marks.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/symbol_group.h"
#include "score/walkers.h"

namespace {

// Trill glyphs by variant (plain, sharp, flat, natural), as the layout draws them.
int TrillGlyph(int variant) {
  switch (variant) {
    case 2:
      return 71;
    case 4:
      return 72;
    case 6:
      return 73;
    default:
      return 70;
  }
}

// Accepts the corners in either order: (300,80) and (120,60) give left 120, top 60, right 300,
// bottom 80.
RECT Normalized(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Tuplets.

void CNiffImporter::QueueTuplet(NIFF_CHUNK c) {
  // An id without a node count continues a tuplet begun earlier; anything else needs a description
  // to start a new one. The id is queued in both cases, and AddPendingTuplets later writes the
  // records for a stem.
  NIFF_TAG idTag = Tag(c, kNiffTagId), description = Tag(c, kNiffTagTupletDescription),
           nodes = Tag(c, kNiffTagNumberOfNodes);
  if (idTag && !nodes) {
    ContinueTuplet(TagShort(idTag));
    return;
  }
  if (!description) return;
  int placement = 0;
  if (m_reader.IsOwnDialect())
    if (NIFF_TAG t = Tag(c, kNiffTagLogicalPlacement)) placement = TagByte(t, 1);
  // With an id present, nodes cannot be null here, because that case returned above. Only the low
  // byte of the count is kept, so 259 becomes 3. A tuplet without an id counts as one node under
  // the key -1.
  AddTuplet(description, idTag ? TagShort(nodes) & 0xFF : 1, idTag ? TagShort(idTag) : -1, placement,
            HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::AddTuplet(NIFF_TAG description, int nodes, int id, int placement, bool hidden) {
  TupletEntry e;
  e.actual = TagByte(description, 1);
  e.normal = TagByte(description, 5);
  // A ratio holding a 0 would divide by zero wherever the tuplet's durations are worked out.
  if (e.actual == 0 || e.normal == 0) return;
  // The same pair id is passed for the start record and each later member record, which ties them
  // together.
  e.pairId = NextSpannerId();
  e.nodes = nodes;
  e.placement = placement;
  e.hidden = hidden;
  // A second tuplet with an id already in use replaces the earlier entry, including the shared key
  // -1.
  m_tuplets[id] = e;
  m_pendingTuplets.push_back(id);
}

// Counts the members after the first. With 3 nodes and a counter of 0, two calls raise it to 1 and
// 2 and queue the id each time; a third call finds 3 < 3 false and erases the entry.
void CNiffImporter::ContinueTuplet(int id) {
  auto found = m_tuplets.find(id);
  if (found == m_tuplets.end()) return;
  if (found->second.counter + 1 < found->second.nodes) {
    ++found->second.counter;
    m_pendingTuplets.push_back(id);
  } else {
    m_tuplets.erase(found);
  }
}

// Takes the id queued last, so several tuplets on one stem are handled in reverse order of
// queueing.
bool CNiffImporter::PopTuplet(int* id) {
  if (m_pendingTuplets.empty()) return false;
  *id = m_pendingTuplets.back();
  m_pendingTuplets.pop_back();
  return true;
}

// Empties the queue for one stem, inserting a start record when the entry's counter is 0 and a
// member record otherwise. The stem offset is returned unchanged.
int CNiffImporter::AddPendingTuplets(int stemOffset) {
  int id = 0;
  while (PopTuplet(&id)) {
    auto found = m_tuplets.find(id);
    // The entry may have been erased after its id was queued.
    if (found == m_tuplets.end()) continue;
    const TupletEntry& e = found->second;
    const bool start = e.counter == 0;
    const int type = start ? REC_TUPL : REC_TUPT;
    const DWORD res = StaveAddBeamOrTuplet(m_pRoot, 0, stemOffset, type, e.pairId, e.nodes, start ? 0 : e.counter, 0);
    // A low word of 0 or 0xFFFF counts as a failed insertion; the tuplet is skipped for this stem,
    // so that no other record is overwritten.
    if (!LOWORD(res) || LOWORD(res) == 0xFFFF) continue;
    // The stem is looked up again after the insertion, and the new record is taken to be the one
    // directly behind it, reached by adding the stem's size byte.
    BYTE* stem = Record(stemOffset);
    BYTE* r = stem ? stem + stem[nrec::kSize] : nullptr;
    if (!r) continue;
    if (start) {
      r[nrec::kTupletRatioA] = static_cast<BYTE>(e.actual);
      r[nrec::kTupletRatioB] = static_cast<BYTE>(e.normal);
      r[26] = r[27] = r[28] = 0;
      if (m_reader.IsOwnDialect()) {
        // Placement 1 clears the top bit and 2 sets it; another value leaves what the insertion
        // wrote. Files of another dialect take the bit from the stem's 0x04 flag instead.
        if (e.placement == 1)
          r[nrec::kTupletPlacement] &= 0x7F;
        else if (e.placement == 2)
          r[nrec::kTupletPlacement] |= 0x80;
      } else {
        r[nrec::kTupletPlacement] =
            static_cast<BYTE>((r[nrec::kTupletPlacement] & 0x7F) | ((stem[nrec::kStemFlags] & 0x04) ? 0x80 : 0));
      }
    } else {
      r[nrec::kMemberRatioA] = static_cast<BYTE>(e.actual);
      r[nrec::kMemberRatioB] = static_cast<BYTE>(e.normal);
    }
    if (e.hidden) StaveRecord::SetHidden(r, true);
  }
  return stemOffset;
}

// ---------------------------------------------------------------------------------------------------------------
// Ties.

void CNiffImporter::QueueTie(int stemOffset, int noteOffset, int direction, bool hidden) {
  // Stores where the notehead lies, as page, system and stave indices plus a point, and not its
  // record offset. ResolveTies finds the note again from these, after more of the score has been
  // converted.
  const BYTE* stem = Record(stemOffset);
  const BYTE* note = Record(noteOffset);
  if (!stem || !note) return;
  CStaveDrawContext ctx;
  ctx.Init(m_pScore, 0, nullptr);
  POINT centre{};
  StaveRecord::GetNoteHeadPos(note, &centre, stem, &ctx);
  TieEntry e;
  e.page = static_cast<int>(GetPageIndex(m_pRoot, 0) & 0xFFFF);
  e.system = static_cast<int>(GetSystemIndex(m_pRoot, 0) & 0xFFFF);
  e.stave = static_cast<int>(GetStaveIndex(m_pRoot, 0) & 0xFFFF);
  // The centre is relative to the stave, so the stave's origin is added to give the point the note
  // cursor is later built from.
  e.x = centre.x + ctx.nLeft;
  e.y = centre.y + ctx.nTop;
  e.direction = direction;
  e.hidden = hidden;
  m_ties.push_back(e);
}

void CNiffImporter::ResolveTies() {
  SetCurrentScore(m_pWorkspace);
  CScoreCursorState keep(m_pScore, 0, TRUE);
  const int scorePart = static_cast<int>(GetScorePartIndex(m_pRoot, 0) & 0xFFFF);
  for (const TieEntry& e : m_ties) {
    SetCurrentScore(m_pWorkspace);
    // Selection goes from the outermost level inwards and stops at the first failure; a tie whose
    // place cannot be selected is dropped.
    if (!LOWORD(SelectScorePart(m_pRoot, 0, scorePart)) || !LOWORD(SelectPage(m_pRoot, 0, e.page)) ||
        !LOWORD(SelectSystem(m_pRoot, 0, e.system)) || !LOWORD(SelectStave(m_pRoot, 0, e.stave)))
      continue;
    CNoteCursor first(m_pScore, 0, POINT{e.x, e.y});
    if (first.m_nNote < 0) continue;
    CNoteCursor second(m_pScore, 0);
    second.Reset();
    CKVXScore::TieResult result;
    m_pScore->AddTie(&first, &second, e.direction, &result);
    // The stave is selected again before the search, so that the tie is looked for in its own
    // stave whatever AddTie left selected.
    if (e.hidden && result.nStart >= 0) {
      SelectStave(m_pRoot, 0, e.stave);
      const int tie = m_pScore->FindNoteTie(0, first.m_nNote, TRUE);
      if (tie >= 0) m_pScore->SetSymbolHidden(0, tie, 1);
    }
  }
  m_ties.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Slurs.

void CNiffImporter::QueueSlur(NIFF_CHUNK c, NIFF_CHUNK stemChunk, int stemOffset) {
  // Stores one half of a slur under its id; the two halves arrive in separate calls, in either
  // order. Without an id or a stem record they could not be matched or placed, so the chunk is
  // ignored.
  NIFF_TAG idTag = Tag(c, kNiffTagId);
  const BYTE* stem = Record(stemOffset);
  if (!idTag || !stem) return;
  const int id = TagShort(idTag);
  int direction = 0;
  // A direction byte of 1 gives -1 and another value gives 1. Without the tag the stem's 0x08 flag
  // decides: set gives 1, clear gives -1.
  if (NIFF_TAG d = Tag(c, kNiffTagTieDirection))
    direction = TagByte(d) == 1 ? -1 : 1;
  else
    direction = (stem[nrec::kStemFlags] & 0x08) ? 1 : -1;

  CStaveDrawContext ctx;
  ctx.Init(m_pScore, 0, nullptr);
  POINT base{};
  NIFF_TAG stemPlace = stemChunk ? Tag(stemChunk, kNiffTagAbsolutePlacement) : nullptr;
  // The slur's own placement is an offset from the stem, so the stem's position is needed first:
  // from the file when its chunk has a placement, otherwise worked out from the converted record.
  if (stemPlace) {
    base = POINT{m_rcStave.left + ScaleX(TagShort(stemPlace, 0)), m_rcStave.top + ScaleY(TagShort(stemPlace, 2))};
  } else {
    const int head = CGlyphMetrics(&ctx).GetBoxWidth(LookupNoteValue(nrec::StemCode(stem)).head);
    base.x = m_rcStave.left + StaveRecord::GetStemX(stem, head, &ctx);
    base.y = m_rcStave.top + ((stem[nrec::kStemFlags] & 0x08) ? nrec::Top(stem) : nrec::Bottom(stem));
  }
  // An x of -1 stands for "no placement given"; the control points and ResolveSlurs test for a
  // negative x.
  POINT own{-1, -1};
  if (NIFF_TAG p = Tag(c, kNiffTagAbsolutePlacement))
    own = POINT{base.x + ScaleX(TagShort(p, 0)), base.y + ScaleY(TagShort(p, 2))};

  // The centre of the stem's first notehead, in page units.
  POINT head{base};
  // Steps by each record's size byte over beam and tuplet records, which can stand between a stem
  // and its notes. If no note follows, head keeps the stem position set above.
  const BYTE* note = stem + stem[nrec::kSize];
  while (note && (nrec::Is(note, "beam") || nrec::Is(note, "bea~") || nrec::Is(note, "tupl") || nrec::Is(note, "tup~")))
    note += note[nrec::kSize];
  if (note && nrec::Is(note, "not~")) {
    POINT centre{};
    StaveRecord::GetNoteHeadPos(note, &centre, stem, &ctx);
    head = POINT{centre.x + m_rcStave.left, centre.y + m_rcStave.top};
  }

  auto entry = std::find_if(m_slurs.begin(), m_slurs.end(), [&](const auto& e) { return e.first == id; });
  if (entry == m_slurs.end()) {
    m_slurs.emplace_back(id, SlurEntry{});
    entry = m_slurs.end() - 1;
  }
  SlurEntry& s = entry->second;
  // Control points are offsets from the slur's end, not from the stem, so they need that end's
  // placement. With base (400,200) and a scaled offset of (10,-20) the end is (410,180); a scaled
  // control offset of (30,-10) then gives (440,170).
  auto control = [&](BYTE tagId) {
    NIFF_TAG t = Tag(c, tagId);
    if (!t || own.x < 0) return POINT{-1, -1};
    return POINT{own.x + ScaleX(TagShort(t, 0)), own.y + ScaleY(TagShort(t, 2))};
  };
  // The node count marks the starting half. Direction and visibility are taken from that half
  // alone.
  if (HasTag(c, kNiffTagNumberOfNodes)) {
    s.start = head;
    s.startPlace = own;
    s.outgoing = control(kNiffTagBezierOutgoing);
    s.direction = direction;
    s.hidden = HasTag(c, kNiffTagInvisible);
    s.startStem = stemOffset;
  } else {
    s.end = head;
    s.endPlace = own;
    s.incoming = control(kNiffTagBezierIncoming);
    s.endStem = stemOffset;
  }
}

// Marks the "vrte" and "grcn" records whose boxes hold one of the two points, edges included, so
// that the slur insertion finds its columns. The points are first moved from page to stave
// coordinates, in which the boxes are held.
void CNiffImporter::MarkColumnsAt(POINT start, POINT end) {
  BYTE* st = RowStave(m_pRoot, 0);
  if (!st) return;
  const POINT a{start.x - m_rcStave.left, start.y - m_rcStave.top};
  const POINT b{end.x - m_rcStave.left, end.y - m_rcStave.top};
  for (int off = 0; off >= 0;) {
    BYTE* r = NextRecordByOffset(st, &off);
    if (!r) break;
    if (!nrec::Is(r, "vrte") && !nrec::Is(r, "grcn")) continue;
    RECT box{};
    StaveRecord::GetBox(r, &box);
    auto inside = [&](POINT p) { return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom; };
    if (inside(a) || inside(b)) StaveRecord::SetMarked(r, true);
  }
}

void CNiffImporter::UnmarkColumns() {
  if (BYTE* st = RowStave(m_pRoot, 0)) MarkAllRecords(st, FALSE);
}

// Makes each slur whose two ends are known: marks the columns, inserts the spanner, then shapes
// its curve.
void CNiffImporter::ResolveSlurs() {
  SetCurrentScore(m_pWorkspace);
  for (const auto& [id, s] : m_slurs) {
    // A negative x means that this half was not recorded, so the slur is left out.
    if (s.start.x < 0 || s.end.x < 0) continue;
    MarkColumnsAt(s.start, s.end);
    const RECT span = Normalized(s.start, s.end);
    const POINT pts[2] = {POINT{span.left, span.top}, POINT{span.right, span.bottom}};
    const LONG res = InsertSpanner(m_pRoot, pts, REC_SLUR, 0);
    // The marks come off before the result is tested, so a failed insertion does not leave them
    // for the next slur.
    UnmarkColumns();
    if (res == -1) continue;
    // The result packs two record offsets: 0x01400120 gives start 288 and end 320.
    const int start = static_cast<SHORT>(LOWORD(res)), end = static_cast<SHORT>(HIWORD(res));
    BYTE* r = Record(start);
    if (!r) continue;
    WrW(r, nrec::kHalfWidth, 0);
    if (s.hidden) m_pScore->SetSymbolHidden(0, start, 1);
    r = Record(start);
    CShortRect box{};
    box.Set(nrec::Left(r), nrec::Top(r), nrec::Right(r), nrec::Bottom(r));
    const int ox = m_rcStave.left, oy = m_rcStave.top;
    CShortRect ends{}, controls{};
    // File positions are used only in pairs. If one end or one control point is missing, the curve
    // computation gets null for that pair.
    const bool bothEnds = s.startPlace.x >= 0 && s.endPlace.x >= 0;
    const bool bothControls = s.outgoing.x >= 0 && s.incoming.x >= 0;
    if (bothEnds) ends.Set(s.startPlace.x - ox, s.startPlace.y - oy, s.endPlace.x - ox, s.endPlace.y - oy);
    if (bothControls) controls.Set(s.outgoing.x - ox, s.outgoing.y - oy, s.incoming.x - ox, s.incoming.y - oy);
    // A curve that cannot be computed takes its spanner with it, found by the same points used to
    // insert it.
    if (m_pScore->ComputeSlurCurve(start, end, box, s.direction, bothEnds ? &ends : nullptr,
                                   bothControls ? &controls : nullptr) == -1)
      DeleteSpannerAt(m_pRoot, pts, REC_SLUR);
  }
  m_slurs.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Trill lines.

void CNiffImporter::QueueTrill(NIFF_CHUNK c, int stemOffset, int variant) {
  // Works out the glyph position at a stem, then uses the node, width and id tags to tell a
  // complete line from an opening or closing half.
  const BYTE* stem = Record(stemOffset);
  if (!stem) return;
  CStaveDrawContext ctx;
  ctx.Init(m_pScore, 0, nullptr);
  SIZE glyph{};
  CGlyphMetrics(&ctx).GetBoxSize(&glyph, TrillGlyph(variant));
  const int centre = (nrec::Left(stem) + nrec::Right(stem)) / 2;
  // Centres the glyph on the stem record: edges at 40 and 60 with a glyph 12 wide put its left
  // side at 44 from the stave's left.
  POINT p{m_rcStave.left + centre - glyph.cx / 2, 0};
  NIFF_TAG place = Tag(c, kNiffTagLogicalPlacement);
  // Placement 2 puts the top of the glyph one space below the stem record; otherwise its bottom
  // ends one space above, hence the extra glyph height subtracted.
  if (place && TagByte(place, 1) == 2)
    p.y = m_rcStave.top + nrec::Bottom(stem) + ctx.nSpace;
  else
    p.y = m_rcStave.top + nrec::Top(stem) - ctx.nSpace - glyph.cy;
  const bool hidden = HasTag(c, kNiffTagInvisible);
  NIFF_TAG nodes = Tag(c, kNiffTagNumberOfNodes), width = Tag(c, kNiffTagWidth), idTag = Tag(c, kNiffTagId);
  TrillEntry e;
  e.variant = variant;
  e.hidden = hidden;
  e.start = p;
  if (nodes && width) {
    // The width is a file size like every other and is scaled as one.
    e.end = POINT{p.x + ScaleX(TagShort(width)), p.y + 1};
  } else if (nodes && idTag) {
    // Only the start is known so far; the entry waits in m_trills for a closing chunk with the
    // same id.
    e.id = TagShort(idTag);
  } else if (!nodes && idTag) {
    const int id = TagShort(idTag);
    auto open = std::find_if(m_trills.begin(), m_trills.end(), [&](const TrillEntry& t) { return t.id == id; });
    if (open == m_trills.end()) return;
    // The closing chunk adds a complete entry of its own, taking start and visibility from the
    // opening one. The end uses the opening height, so the line stays level even if the two stems
    // differ.
    e.start = open->start;
    e.end = POINT{p.x, open->start.y + 1};
    e.hidden = open->hidden;
  } else if (!nodes) {
    // Neither nodes nor an id: a trill on a single note, starting and ending at the same point.
    e.end = p;
  } else {
    return;
  }
  m_trills.push_back(e);
}

void CNiffImporter::ResolveTrillLines() {
  SetCurrentScore(m_pWorkspace);
  const int h = m_rcStave.bottom - m_rcStave.top;
  for (const TrillEntry& e : m_trills) {
    // Opening entries that received no end are skipped; their completed counterparts are separate
    // entries.
    if (e.end.x < 0) continue;
    const RECT r = Normalized(e.start, e.end);
    const POINT pts[2] = {POINT{r.left, r.top}, POINT{r.right, r.bottom}};
    const LONG res = InsertSpanner(m_pRoot, pts, REC_TRIL, e.variant);
    if (res == -1) continue;
    const int start = static_cast<SHORT>(LOWORD(res)), end = static_cast<SHORT>(HIWORD(res));
    if (BYTE* rec = Record(start)) rec[nrec::kTrillKind] = static_cast<BYTE>(e.variant);
    m_pScore->LayoutTrill(static_cast<DWORD>(res));
    BYTE* rec = Record(start);
    if (!rec) continue;
    // Width and height are read after LayoutTrill, while the position comes from the file.
    int w = nrec::Right(rec) - nrec::Left(rec), bh = nrec::Bottom(rec) - nrec::Top(rec);
    int left = e.start.x - m_rcStave.left, top = e.start.y - m_rcStave.top;
    int bottom = top + bh;
    // Comparing top + bottom with h tells which side of the stave's middle the box lies on, and a
    // box too close is pushed out. With h 40, a top of 45 below becomes 50; above, a box from -12
    // to -2 moves to top -20, so its bottom is at -10.
    if (top + bottom > h && top < h * 5 / 4) {
      top = h * 5 / 4;
    } else if (top + bottom <= h && bottom > -(h / 4)) {
      top = -(h / 4) - bh;
    }
    StaveRecord::SetBoxAt(rec, left, top, w, bh);
    // The end record gets the same box, so both records of the line agree.
    if (BYTE* last = Record(end)) StaveRecord::SetBoxAt(last, left, top, w, bh);
    if (e.hidden) m_pScore->SetSymbolHidden(0, start, 1);
  }
  m_trills.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Pedal lines.

void CNiffImporter::AddPedalStart(int x, int y, int kind, int height, int id, bool hidden) {
  // Opens or updates the line with this id. Its point joins those already collected, while kind,
  // height and visibility are overwritten by the latest call.
  auto e = std::find_if(m_pedals.begin(), m_pedals.end(), [&](const auto& p) { return p.first == id; });
  if (e == m_pedals.end()) {
    m_pedals.emplace_back(id, PedalEntry{});
    e = m_pedals.end() - 1;
  }
  e->second.points.push_back(POINT{x, y});
  e->second.kind = kind;
  e->second.height = height;
  e->second.hidden = hidden;
}

// Creates the entry if no start has come yet, so a point is not lost when it arrives first. Points
// keep their order of arrival, on which ResolvePedalLines relies.
void CNiffImporter::AddPedalPoint(int x, int y, int id) {
  auto e = std::find_if(m_pedals.begin(), m_pedals.end(), [&](const auto& p) { return p.first == id; });
  if (e == m_pedals.end()) {
    m_pedals.emplace_back(id, PedalEntry{});
    e = m_pedals.end() - 1;
  }
  e->second.points.push_back(POINT{x, y});
}

void CNiffImporter::ResolvePedalLines() {
  for (const auto& [id, e] : m_pedals) {
    // A line needs two distinct entries for its ends; a lone point is dropped.
    if (e.points.size() < 2) continue;
    const POINT first = e.points.front(), last = e.points.back();
    // The line is level at the first point's height: (100,300) to (260,310) with height 20 gives
    // left 100, top 280, right 260, bottom 300.
    const RECT r{first.x, first.y - e.height, last.x, first.y};
    CPedalGroup group(m_pScore, 0);
    const int off = group.Create(r, e.kind);
    if (off < 0) continue;
    // Only kind 16 uses the points between the ends. With four points, indices 1 and 2 become
    // change points; with two, there are none.
    if (e.kind == 16)
      for (std::size_t i = 1; i + 1 < e.points.size(); ++i) group.AddChangePoint(e.points[i]);
    if (e.hidden) m_pScore->SetSymbolHidden(0, off, 1);
  }
  m_pedals.clear();
}
