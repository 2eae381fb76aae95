/*
 * Implements the exported operations on barlines and measures. A call finds the document by key
 * and score, then the stave's track by part and stave, then the bar by its handle, and a miss on
 * the way ends it early. Each score part also has a track of its own, whose repeat bars carry the
 * repeat data for the whole part, so many edits change the stave bar first and then its
 * counterpart there. VLMMIDI_SetMeasureDuration brings these pieces together: it works out a
 * measure's length, moves the bars of all matching tracks of the part and then brings signatures
 * and the measure map into line.
 */
#include "midi/engine/bar_exports.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "midi/engine/content_exports.h"
#include "midi/engine/export_support.h"
#include "midi/engine/measure_map.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "platform/types.h"

using namespace midi;

namespace {

// Stave -1 selects the part's own track rather than that of a stave. The result can be null, so
// callers test it.
CMidiTrack* OwnTrack(CMidDoc& doc, int part) { return StaveTrack(doc, part, -1); }

// The repeat bar of the same barline in the score part's own track.
CMidiBar* RepeatBarOf(CMidDoc& doc, int part, CMidiTrack& stave, CMidiBar& bar) {
  CMidiTrack* own = OwnTrack(doc, part);
  if (!own) return nullptr;
  // A handle counts only within its own track, so the bar is matched across the two tracks by its
  // id.
  WORD h = FindBarById(*own, GetBarId(stave, bar.m_wHandle));
  return BarAt(own, h);
}

// Overwrites the whole repeat state of a bar, jump flags included, so flags set earlier through
// VLMMIDI_SetBarJumpFlags are gone afterwards. For example, start 1, end 1, count 0 and volta 0
// give flags 3 and a count of 2, as a repeat start plays at least twice.
void SetRepeatData(CMidiBar& b, int start, int end, int count, int volta, int further) {
  int flags = 0;
  if (start) {
    flags |= 1;
    if (count < 2) count = 2;
  }
  if (end) flags |= 2;
  if (volta) flags |= 4;
  if (further) flags |= 8;
  b.SetRepeatFlags(flags);
  // The old mask must go before SetPass: the test below takes an empty mask to mean that volta
  // named no pass.
  b.SetPassMask(0);
  b.SetPass(volta);
  // The passes of a repeat start run from the first.
  if (start && !b.GetPassMask()) b.SetPass(1);
  b.SetRepeatCount(count);
  b.SetJumpFlags(0);
}

}  // namespace

KELVO_EXPORT int VLMMIDI_PutBarLine(void* key, void* score, int repeatStart, int repeatEnd, int repeatCount,
                                    int voltaPass, int furtherMark, int part, int page, int system, int scorePos,
                                    int stave, int time, int handle, int staveIndex) {
  // Only a registered score gets bars: its stave track is made on demand, its document never is.
  if (!FindScoreEntry(key, score)) return 0;
  if (!VLMMIDI_NewTrack(key, score, part, stave)) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  if (time < 0) time = 0;
  if (!IsMidiTime(time)) return 0;
  // The song is lengthened before the bar goes in, so the bar does not lie beyond the song's end.
  if (time > doc->GetSongLength()) doc->SetSongLength(time, true, true, nullptr);
  CMidiBar bar;
  bar.m_lTime = time;
  bar.m_abScoreKey = {static_cast<BYTE>(part), static_cast<BYTE>(page), static_cast<BYTE>(system),
                      static_cast<BYTE>(staveIndex)};
  bar.m_wHandle = static_cast<WORD>(handle);
  bar.m_nScorePos = static_cast<SHORT>(scorePos);
  WORD h = bar.AttachToBar(*t);
  if (!h) return 0;
  // Only the stave with index 0 adds the repeat bar, so the part's own track gets one for the
  // barline and not one for every stave.
  if (staveIndex == 0) {
    if (CMidiTrack* own = OwnTrack(*doc, part)) {
      WORD found = FindBarAtOrAfterId(*own, GetBarId(*t, h));
      // The new repeat bar may not come later than the bar that follows it. With a time of 960 and
      // a follower at 768 it is placed at 768; without a follower the given time stands.
      LONG limit = found ? own->At(found)->AbsTime() : INT_MAX;
      CMidiRepeatBar rb;
      LONG rt = std::min<LONG>(time, limit);
      rb.m_lTime = rt < 0 ? 0 : rt;
      // The last key byte is the stave here, while the stave bar above carries the stave index.
      rb.m_abScoreKey = {static_cast<BYTE>(part), static_cast<BYTE>(page), static_cast<BYTE>(system),
                         static_cast<BYTE>(stave)};
      rb.m_wHandle = found;
      rb.m_nScorePos = static_cast<SHORT>(scorePos);
      SetRepeatData(rb, repeatStart, repeatEnd, repeatCount, voltaPass, furtherMark);
      rb.AttachToBar(*own);
    }
  }
  return h;
}

KELVO_EXPORT int VLMMIDI_ChangeBarLineRepet(void* key, void* score, int repeatStart, int repeatEnd, int repeatCount,
                                            int voltaPass, int furtherMark, int part, int stave, int bar, int skip) {
  // With skip set the call counts as done, before the document is even looked up.
  if (skip) return 1;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* b = BarAt(t, bar);
  CMidiBar* rb = b ? RepeatBarOf(*doc, part, *t, *b) : nullptr;
  if (!rb) return 0;
  // Comes before SetRepeatData, while the bar still has its old values.
  rb->UndoRecordChange(nullptr);
  SetRepeatData(*rb, repeatStart, repeatEnd, repeatCount, voltaPass, furtherMark);
  return 1;
}

// Changes the position of the stave bar only; the repeat bar in the part's own track is not looked
// up.
KELVO_EXPORT int VLMMIDI_ChangeBarLineIndex(void* key, void* score, int scorePos, int part, int stave, int bar) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiBar* b = BarAt(StaveTrack(*doc, part, stave), bar);
  if (!b) return 0;
  b->SetBarScorePos(static_cast<SHORT>(scorePos));
  return 1;
}

KELVO_EXPORT int VLMMIDI_ChangeBarLineTime(void* key, void* score, int time, int part, int stave, int bar, int firstStave) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* b = BarAt(t, bar);
  if (!b) return 0;
  // Found before anything moves, while both tracks are still in their old state.
  CMidiBar* rb = firstStave ? RepeatBarOf(*doc, part, *t, *b) : nullptr;
  // Every later bar moves by the same shift: the last of them must stay in range too.
  CMidiBar* last = b;
  while (last->NextBar()) last = last->NextBar();
  // A bar at 384 moved to 768 takes a last bar at 1920 to 2304, and that time must be valid as
  // well. The sum is made in long long so that it cannot overflow before the test.
  if (!IsMidiTime(std::max(time, 0)) ||
      !IsMidiTime(static_cast<long long>(last->AbsTime()) + std::max(time, 0) - b->AbsTime()))
    return 0;
  b->MoveBar(time);
  if (firstStave) {
    if (!rb) return 0;
    rb->MoveBar(time);
  }
  return 1;
}

KELVO_EXPORT int VLMMIDI_DeleteBarLine(void* key, void* score, int part, int stave, int bar, int keepRepeatBar) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* b = BarAt(t, bar);
  if (!b) return 0;
  // Must be looked up before the deletion, because the search needs the id of the stave bar.
  CMidiBar* rb = keepRepeatBar ? nullptr : RepeatBarOf(*doc, part, *t, *b);
  b->DeleteWithUndo(t, true, nullptr);
  if (rb) rb->DeleteWithUndo(nullptr, true, nullptr);
  return 1;
}

KELVO_EXPORT int VLMMIDI_ClearMeasure(void* key, void* score, int part, int stave, int startBar, int endBar,
                                      int withRepeatTrack) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  // Without a track there is nothing to clear, and that counts as success.
  if (!t) return 1;
  CMidiBar* s = BarAt(t, startBar);
  CMidiBar* e = BarAt(t, endBar);
  CMidiBar* rs = (withRepeatTrack && s) ? RepeatBarOf(*doc, part, *t, *s) : nullptr;
  CMidiBar* re = (withRepeatTrack && e) ? RepeatBarOf(*doc, part, *t, *e) : nullptr;
  // A bar that was not found is passed on as handle 0. The last argument is -1 in the stave's
  // track; in the part's own track, which serves several staves, the call below names the stave.
  ClearMeasureContents(*t, s ? s->m_wHandle : 0, e ? e->m_wHandle : 0, -1);
  if (withRepeatTrack && rs) ClearMeasureContents(*rs->GetTrack(), rs->m_wHandle, re ? re->m_wHandle : 0, stave);
  return 1;
}

KELVO_EXPORT int VLMMIDI_ClearStave(void* key, void* score, int stave, int system, int page, int part, int* barBefore,
                                    int* barAfter, int* repeatBefore, int* repeatAfter, int* time, int firstStave) {
  if (!VLMMIDI_NewTrack(key, score, part, stave)) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiTrack* own = OwnTrack(*doc, part);
  if (!t || !own) return 0;
  WORD before = 0, after = 0, rBefore = 0, rAfter = 0;
  LONG staveTime = 0, ownTime = 0;
  BYTE b0 = static_cast<BYTE>(part), b1 = static_cast<BYTE>(page), b2 = static_cast<BYTE>(system);
  // The stave's track passes true as last argument for every stave, the part's own track only for
  // the first stave, so that shared track is not treated once for each stave.
  FindBarsOfStave(*t, b0, b1, b2, &before, &after, &staveTime, true);
  FindBarsOfStave(*own, b0, b1, b2, &rBefore, &rAfter, &ownTime, firstStave != 0);
  if (barBefore) *barBefore = before;
  if (barAfter) *barAfter = after;
  if (repeatBefore) *repeatBefore = rBefore;
  if (repeatAfter) *repeatAfter = rAfter;
  // The time handed out is the one from the part's own track, not the stave's.
  if (time) *time = ownTime;
  return 1;
}

// Takes the handle of any event, not just of a bar. Failure is -1 because 0 is a valid time.
KELVO_EXPORT int VLMMIDI_GetTime(void* key, void* score, int part, int stave, int handle) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc || handle == 0 || handle == 0xFFFF) return -1;
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiEvent* e = t ? t->At(static_cast<WORD>(handle)) : nullptr;
  return e ? e->AbsTime() : -1;
}

KELVO_EXPORT int VLMMIDI_GetBarPosInScore(void* key, void* score, int part, int stave, int bar, unsigned char* b0,
                                          unsigned char* b1, unsigned char* b2, unsigned char* b3, short* pos) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  CMidiBar* b = BarAt(StaveTrack(*doc, part, stave), bar);
  if (!b) return 0;
  b->GetScoreKey(b0, b1, b2, b3);
  if (pos) *pos = b->GetAbsScorePos();
  return 1;
}

// Several values share a byte. An m_bClef of 0x31 gives clef 1, hairpin 1 and crescendo 1; its two
// top bits are the grace flags read by VLMMIDI_HasBarGraces. An m_bMarks of 0x5A gives slur depth
// 2, note crossing 1 and trill value 5.
KELVO_EXPORT int VLMMIDI_GetBarClefSigns(void* key, void* score, int part, int stave, int bar, unsigned char* clef,
                                         signed char* keySig, unsigned char* numerator, unsigned char* denomLog2,
                                         int* hairpin, int* crescendo, unsigned char* slurDepth,
                                         unsigned char* trillFirst, unsigned char* trillSecond, int* trillPhase,
                                         int* trillOverhang, unsigned char* trillValue, unsigned char* ottava,
                                         int* noteCrossing) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  CMidiBar* b = BarAt(StaveTrack(*doc, part, stave), bar);
  if (!b) return 0;
  if (clef) *clef = b->m_bClef & 0x0F;
  if (keySig) *keySig = b->m_cKey;
  if (numerator) *numerator = b->m_bNumerator;
  if (denomLog2) *denomLog2 = b->m_bDenomLog2;
  if (hairpin) *hairpin = (b->m_bClef >> 4) & 1;
  if (crescendo) *crescendo = (b->m_bClef >> 5) & 1;
  if (slurDepth) *slurDepth = b->m_bMarks & 7;
  if (trillFirst) *trillFirst = b->m_bTrillFirst;
  if (trillSecond) *trillSecond = b->m_bTrillSecond;
  if (trillPhase) *trillPhase = b->m_nTrillPhase;
  if (trillOverhang) *trillOverhang = b->m_cTrillOverhang;
  if (trillValue) *trillValue = static_cast<unsigned char>(b->m_bMarks >> 4);
  if (ottava) *ottava = b->m_bBarInfo;
  if (noteCrossing) *noteCrossing = (b->m_bMarks >> 3) & 1;
  return 1;
}

namespace {
// A clef of 0, a key of 127 and a zero in either half of the time signature mean no change. Key 0
// is a real key and so cannot serve as that mark. Setting clef 2 on 0x51 gives 0x52: the flags in
// the high half stay.
void ApplySigns(CMidiBar& b, int clef, int keySig, int num, int den) {
  if (clef) b.m_bClef = static_cast<BYTE>((b.m_bClef & 0xF0) | (clef & 0x0F));
  if (keySig != 127) b.m_cKey = static_cast<signed char>(keySig);
  if (num && den) {
    b.m_bNumerator = static_cast<BYTE>(num);
    b.m_bDenomLog2 = static_cast<BYTE>(den);
  }
}
}  // namespace

KELVO_EXPORT int VLMMIDI_SetBarClefSigns(void* key, void* score, int part, int stave, int bar, int clef, int keySig,
                                         int num, int den, int hairpin, int crescendo, int slurDepth, int,
                                         int ottava) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  // Handle 0 names no bar; the call has nothing to do and succeeds.
  if (bar == 0) return 1;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* b = BarAt(t, bar);
  if (!b) return 0;
  ApplySigns(*b, clef, keySig, num, den);
  // Any value other than 0 and 1 leaves the flag as it is; the same goes for crescendo, for a slur
  // depth of 255 and for an ottava of 127.
  if (hairpin == 0 || hairpin == 1) b->m_bClef = static_cast<BYTE>(hairpin ? b->m_bClef | 0x10 : b->m_bClef & ~0x10);
  if (crescendo == 0 || crescendo == 1) b->m_bClef = static_cast<BYTE>(crescendo ? b->m_bClef | 0x20 : b->m_bClef & ~0x20);
  if (slurDepth != 255) b->m_bMarks = static_cast<BYTE>((b->m_bMarks & ~7) | (slurDepth & 7));
  if (ottava != 127) b->m_bBarInfo = static_cast<BYTE>(ottava);
  CMidiBar* rb = RepeatBarOf(*doc, part, *t, *b);
  if (!rb) return 0;
  // The repeat bar takes over only clef, key and time signature. VLMMIDI_GetPrevBarTimeSign reads
  // the time signature from there, so the two bars must agree.
  ApplySigns(*rb, clef, keySig, num, den);
  return 1;
}

// Each argument has its own value for no change: 255 for the two notes, a negative phase or
// overhang, and a trill value outside 0 to 15. Value 5 on marks of 0x0A gives 0x5A, keeping slur
// depth and note crossing.
KELVO_EXPORT int VLMMIDI_SetBarTrill(void* key, void* score, int part, int stave, int bar, int first, int second,
                                     int phase, int overhang, int value) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiBar* b = BarAt(StaveTrack(*doc, part, stave), bar);
  if (!b) return 0;
  if (first != 255) b->m_bTrillFirst = static_cast<BYTE>(first);
  if (second != 255) b->m_bTrillSecond = static_cast<BYTE>(second);
  if (phase >= 0) b->m_nTrillPhase = static_cast<SHORT>(phase);
  if (overhang >= 0) b->m_cTrillOverhang = static_cast<signed char>(overhang);
  if (value >= 0 && value < 16) b->m_bMarks = static_cast<BYTE>((b->m_bMarks & 0x0F) | (value << 4));
  return 1;
}

KELVO_EXPORT int VLMMIDI_HasBarGraces(void* key, void* score, int part, int stave, int bar, int which) {
  CMidDoc* doc = FindScoreEntry(key, score);
  CMidiBar* b = doc ? BarAt(StaveTrack(*doc, part, stave), bar) : nullptr;
  if (!b) return 0;
  // The result is the bit itself, 0x40 or 0x80, so test it against zero and not against 1.
  return b->m_bClef & (which ? 0x80 : 0x40);
}

KELVO_EXPORT int VLMMIDI_SetBarGraces(void* key, void* score, int part, int stave, int bar, int value, int chain) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiBar* b = BarAt(StaveTrack(*doc, part, stave), bar);
  if (!b) return 0;
  if (!chain) {
    b->m_bClef = static_cast<BYTE>(value ? b->m_bClef | 0x40 : b->m_bClef & ~0x40);
    return 1;
  }
  // Marks this bar and goes on through bars with no gap to the next one. The test follows the
  // change, so the first bar with a gap is still marked and ends the run.
  for (CMidiBar* x = b; x; x = x->NextBar()) {
    x->m_bClef = static_cast<BYTE>(value ? x->m_bClef | 0x80 : x->m_bClef & ~0x80);
    if (x->GetGapToNeighbour(false) != 0) break;
  }
  return 1;
}

KELVO_EXPORT int VLMMIDI_GetNextBarWithBegGraces(void* key, void* score, int part, int stave, int bar) {
  CMidDoc* doc = FindScoreEntry(key, score);
  CMidiBar* b = doc ? BarAt(StaveTrack(*doc, part, stave), bar) : nullptr;
  // The given bar itself is tested first, so a caller that wants the one after it must pass the
  // next handle.
  for (; b; b = b->NextBar())
    if ((b->m_bClef & 0x40) && b->GetGapToNeighbour(false) != 0) return b->m_wHandle;
  return 0;
}

KELVO_EXPORT int VLMMIDI_GetNextBarBeginningNotEmpty(void* key, void* score, int part, int stave, int bar) {
  CMidDoc* doc = FindScoreEntry(key, score);
  CMidiBar* b = doc ? BarAt(StaveTrack(*doc, part, stave), bar) : nullptr;
  if (!b) return 0;
  LONG end = doc->GetSongLength();
  while (b && b->AbsTime() < end && b->GetGapToNeighbour(false) == 0) b = b->NextBar();
  if (!b) return 0;
  // The loop can also stop at the song's end or at a gap of INT_MAX, and neither counts as a
  // measure with content.
  return (b->AbsTime() < end && b->GetGapToNeighbour(false) != INT_MAX) ? b->m_wHandle : 0;
}

// The mirror of VLMMIDI_GetNextBarBeginningNotEmpty: it walks backwards, measures the gap on the
// other side and stops at time 0.
KELVO_EXPORT int VLMMIDI_GetPrevBarEndingNotEmpty(void* key, void* score, int part, int stave, int bar) {
  CMidDoc* doc = FindScoreEntry(key, score);
  CMidiBar* b = doc ? BarAt(StaveTrack(*doc, part, stave), bar) : nullptr;
  if (!b) return 0;
  while (b && b->AbsTime() > 0 && b->GetGapToNeighbour(true) == 0) b = b->PrevBar();
  if (!b) return 0;
  return (b->AbsTime() > 0 && b->GetGapToNeighbour(true) != INT_MAX) ? b->m_wHandle : 0;
}

KELVO_EXPORT int VLMMIDI_SetBarJumpFlags(void* key, void* score, int part, int stave, int bar, int flags) {
  if (flags == 255) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* b = BarAt(t, bar);
  if (!b) return 0;
  WORD oldStave = b->GetJumpFlags();
  b->SetJumpFlags(static_cast<WORD>(flags));
  CMidiBar* rb = RepeatBarOf(*doc, part, *t, *b);
  if (!rb) return 0;
  WORD old = rb->GetJumpFlags();
  // The repeat bar gathers flags from the part's staves, so what this stave had set before is
  // taken out and the new flags are put in. With 5 on the repeat bar, 1 formerly on the stave and
  // new flags 2, the result is 6.
  WORD now = static_cast<WORD>(flags | (old & ~oldStave));
  rb->SetJumpFlags(now);
  return now != old ? 1 : 0;
}

KELVO_EXPORT int VLMMIDI_SetBarTemplates(void* key, void* score, int part, int stave, int bar, const unsigned char* bytes) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  CMidiBar* b = BarAt(StaveTrack(*doc, part, stave), bar);
  if (!b) return 0;
  // A null pointer changes nothing and still succeeds; otherwise four bytes are read.
  if (bytes)
    for (int i = 0; i < 4; ++i) b->m_abTemplates[static_cast<std::size_t>(i)] = bytes[i];
  return 1;
}

KELVO_EXPORT int VLMMIDI_AdjustRepetitions(void* key, void* score) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc || doc->m_bViewsOff) return 0;
  BusyGuard busy(doc);
  return CopyRepeatMarks(*doc);
}

// Gives -1 without a document and 0 without a bar or own track. A result of 1 does not prove that
// the outputs were written, so callers set them to defaults first.
KELVO_EXPORT int VLMMIDI_GetPrevBarTimeSign(void* key, void* score, int part, int stave, int bar, int* num, int* den,
                                            int* time, int fromPrevious) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return -1;
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* b = BarAt(t, bar);
  if (b && fromPrevious) b = b->PrevBar();
  if (!b) return 0;
  CMidiTrack* own = OwnTrack(*doc, part);
  if (!own) return 0;
  // The part's own track need not hold a bar with this id, so the next one serves, and the bar
  // before that one carries the wanted signature.
  WORD h = FindBarAtOrAfterId(*own, GetBarId(*t, b->m_wHandle));
  CMidiBar* rb = BarAt(own, h);
  if (!rb) return 1;  // nothing follows: the outputs stay as they are
  if (CMidiBar* before = rb->PrevBar()) {
    if (num) *num = before->m_bNumerator;
    if (den) *den = before->m_bDenomLog2;
    if (time) *time = before->AbsTime();
  }
  return 1;
}

KELVO_EXPORT int VLMMIDI_GetSysBegTime(void* key, void* score, int system, int page, int part) {
  // Part, page and system are packed in the order of the bars' key bytes, so one comparison orders
  // them: part 1, page 2, system 3 gives 0x010203.
  DWORD want = (static_cast<DWORD>(part & 0xFF) << 16) | (static_cast<DWORD>(page & 0xFF) << 8) | static_cast<DWORD>(system & 0xFF);
  if (want == 0) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  CMidiTrack* own = doc ? OwnTrack(*doc, part) : nullptr;
  if (!own) return 0;
  LONG last = 0;
  for (CMidiBar* b = BarAt(own, own->m_wFirstBar); b; b = b->NextBar()) {
    DWORD k = (static_cast<DWORD>(b->m_abScoreKey[0]) << 16) | (static_cast<DWORD>(b->m_abScoreKey[1]) << 8) | b->m_abScoreKey[2];
    last = b->AbsTime();
    if (k >= want) return last;
  }
  // No bar reaches the wanted system: the last bar's time is returned, or 0 for a track without
  // bars.
  return last;
}

KELVO_EXPORT int VLMMIDI_SetPlayRange(void* key, void* score, int first, int last) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  const CMidiMeasureMap& map = doc->m_measureMap;
  // Measures count from 1 and the map from 0, so measures 3 to 5 run from GetStart(2) to
  // GetEnd(4). INT_MAX stands for no limit; a first measure of 1 needs none and gives it too.
  LONG from = (first > 1 && first <= map.GetCount()) ? map.GetStart(first - 1) : INT_MAX;
  LONG to = (last >= 1 && last >= first && last <= map.GetCount()) ? map.GetEnd(last - 1) : INT_MAX;
  if (from != doc->m_lPlayFrom || to != doc->m_lPlayTo) {
    MidiHintRecord r;
    r.value = from;
    r.count = static_cast<int>(to);
    // The views are told while the document still holds the old range; the new one travels in the
    // record.
    doc->UpdateViews(nullptr, 7, &r);
  }
  doc->m_lPlayFrom = from;
  doc->m_lPlayTo = to;
  return 1;
}

namespace {
// The tracks of a score part: its own track and its stave tracks.
std::vector<CMidiTrack*> TracksOfPart(CMidDoc& doc, int part) {
  std::vector<CMidiTrack*> out;
  if (CMidiTrack* own = OwnTrack(doc, part)) out.push_back(own);
  CMidiSong& song = doc.Song();
  for (int i = song.FirstTrackIndex(); i != kNoTrack; i = song.NextTrackIndex(i)) {
    if (i == 0) continue;
    int p, s;
    doc.GetPartAndStave(i, p, s);
    if (p == part) out.push_back(song.GetTrack(i));
  }
  return out;
}
}  // namespace

KELVO_EXPORT int VLMMIDI_SetMeasureDuration(void* key, void* score, int part, int stave, int startBar, int endBar,
                                            unsigned int word, int keepKey, int* shorter, int* longer) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return -1;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  CMidiBar* s = BarAt(t, startBar);
  // Without an end bar the measure ends at the bar after the start bar. An end bar alone gives a
  // measure starting at time 0.
  CMidiBar* e = endBar ? BarAt(t, endBar) : (s ? s->NextBar() : nullptr);
  if (!e) return 0;  // no measure to work on
  LONG startTime = s ? s->AbsTime() : 0;
  const bool newSystem = !endBar && s && !s->SameGroup(*e);
  int num = e->m_bNumerator, pow = std::min<int>(e->m_bDenomLog2, 7);
  if (newSystem) {
    // Set beforehand because VLMMIDI_GetPrevBarTimeSign leaves them untouched when no bar
    // precedes.
    int n = num, d = pow, tm = static_cast<int>(startTime);
    VLMMIDI_GetPrevBarTimeSign(key, score, part, stave, e->m_wHandle, &n, &d, &tm, 0);
    num = n;
    pow = std::min(d, 7);
    e->m_bNumerator = static_cast<BYTE>(num);
    e->m_bDenomLog2 = static_cast<BYTE>(pow);
    startTime = tm;
  }
  // A whole note is 384 ticks, so a quarter is 96 and 3/4 makes 288. The exponent stops at 7
  // because 384 / 128 = 3 is the last even division.
  LONG beat = 384 >> pow;
  LONG notated = num * beat;
  LONG L;
  // Bit 30 takes the notated length and wins over bit 31, which repeats the nearest earlier
  // positive duration. Otherwise the low 29 bits are the length in ticks.
  if (word & (1u << 30)) {
    L = notated;
  } else if (word & (1u << 31)) {
    L = 0;
    for (CMidiBar* b = e->PrevBar(); b; b = b->PrevBar())
      if (b->m_lDuration > 0) {
        L = b->m_lDuration;
        break;
      }
  } else {
    L = static_cast<LONG>(word & 0x1FFFFFFF);
  }
  // Must be read before the bars move; the end of the function compares it with the new length.
  const LONG oldDistance = e->AbsTime() - startTime;
  e->m_lDuration = L;
  if (L) {
    if (shorter && L < notated) *shorter = 1;
    if (longer && L > notated) *longer = 1;
  }
  LONG latestEnd = startTime, H = 0;
  const LONG id = GetBarId(*t, e->m_wHandle);
  const int count = CountBarsInGroup(*t, id);
  std::vector<std::pair<CMidiTrack*, WORD>> matching;
  std::vector<CMidiTrack*> withoutSystem;
  // Tracks with as many bars in this group as the edited stave are moved together. Those with none
  // are dealt with separately, and those with another number are left alone.
  for (CMidiTrack* x : TracksOfPart(*doc, part)) {
    int c = CountBarsInGroup(*x, id);
    if (c == 0) {
      withoutSystem.push_back(x);
      continue;
    }
    if (c != count) continue;
    CMidiBar* ex = BarAt(x, FindBarAtOrAfterId(*x, id));
    if (!ex) continue;
    matching.push_back({x, ex->m_wHandle});
    if (newSystem) continue;
    CMidiBar* prev = ex->PrevBar();
    // A duration is stored on the bar that ends the measure, so the end is the previous bar's time
    // plus this bar's duration.
    LONG end = prev ? prev->AbsTime() + (ex->m_lDuration > 0 ? ex->m_lDuration : 0) : ex->AbsTime();
    if (x != t && ex->m_lDuration >= 0) latestEnd = std::max(latestEnd, end);
    // H becomes the longest duration among the tracks. It takes in the new length too, since that
    // was stored on the end bar before this loop.
    H = std::max(H, ex->m_lDuration);
  }
  if (!newSystem && (word & (1u << 30)) && H) H = notated;
  if (newSystem) {
    latestEnd = startTime;
    H = 0;
  }
  int beats = 0;
  if (H > 0) {
    // The beat halves for a short measure, down to a power of two of 7 at most.
    while (H <= beat / 2 && pow < 7) {
      beat /= 2;
      ++pow;
    }
    // Rounds up to whole beats. H 100 with beat 96 gives 2 beats, 192 ticks; H 20 first halves the
    // beat to 24 and gives 1. The cap of 255 keeps the count within the numerator's byte.
    beats = static_cast<int>(std::min<LONG>((H + beat - 1) / beat, 255));
  }
  LONG played = beats * beat;
  LONG end = startTime + played;
  // Another stave's measure may end later. Then the end goes there and the start bar follows,
  // keeping the length: start 960, length 192 and latest end 1200 put the end at 1200 and the
  // start at 1008.
  if (end < latestEnd) {
    end = latestEnd;
    if (!newSystem && s) s->SetEventTime(std::max<LONG>(0, end - played));
  }
  for (auto& [x, h] : matching) {
    CMidiBar* ex = BarAt(x, h);
    if (ex && ex->SameGroup(*e)) ex->MoveBar(end);
  }
  // Comes after the loop above, because VLMMIDI_GetSysBegTime reads bar times from the part's own
  // track, which that loop may have moved.
  for (CMidiTrack* x : withoutSystem) {
    CMidiBar* later = BarAt(x, FindBarAtOrAfterId(*x, id));
    if (later && !later->SameGroup(*e))
      later->MoveBar(VLMMIDI_GetSysBegTime(key, score, later->m_abScoreKey[2], later->m_abScoreKey[1], later->m_abScoreKey[0]));
  }
  int mNum = num, mPow = e->m_bDenomLog2;
  // Bit 29 keeps the notated signature even when the played length differs from it.
  if (beats > 0 && !(word & (1u << 29))) {
    mNum = beats;
    mPow = pow;
  }
  if (part == 0 && startTime == 0) doc->Song().InsertTimeSignature(mNum, mPow, 0, 8, 0);
  if (!newSystem && s) {
    if (mNum != s->m_bNumerator || mPow != s->m_bDenomLog2)
      VLMMIDI_TimeSignToMeasure(key, score, part, stave, s->m_wHandle, mNum, 1 << mPow, 1);
    // The measure may now have a signature of its own, so the end bar's signature is stated again
    // for what follows. The shift turns the stored exponent into a denominator: 3 becomes 8.
    if (e->m_bNumerator != mNum || e->m_bDenomLog2 != mPow)
      VLMMIDI_TimeSignToMeasure(key, score, part, stave, e->m_wHandle, e->m_bNumerator, 1 << e->m_bDenomLog2, 0);
  }
  if (s && e->m_cKey != s->m_cKey) {
    if (part == 0 && startTime == 0) {
      if (!keepKey) doc->Song().InsertFirstTrackKeySignature(e->m_cKey, false, 0);
      t->InsertKeySignature(e->m_cKey, false, 0);
    } else if (!newSystem) {
      VLMMIDI_KeySignToMeasure(key, score, part, stave, s->m_wHandle, e->m_cKey, keepKey);
    }
  }
  // Only a change in part 0 rebuilds the measure map and marks the document as modified here.
  if (part == 0) {
    BuildMeasureMap(*doc);
    doc->UpdateViews(nullptr, kHintSongLength, nullptr);
    doc->SetModifiedFlag();
    // Repeat marks are copied again only when the measure turned from empty to filled or the other
    // way round.
    if ((played != 0) != (oldDistance != 0)) VLMMIDI_AdjustRepetitions(key, score);
  }
  return static_cast<int>(played);
}
