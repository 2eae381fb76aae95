/*
 * Writes notes, tempo, controllers, hairpins, lyrics, programs and signatures into the measures of
 * the MIDI song behind a score. Typically an export finds the document from key and score, picks
 * the track by part and stave, builds the event on the stack and hands it to Place or PutAfterBar,
 * which insert it and hang it under its bar. Bars arrive as track handles, and 0 is returned when
 * a step fails. Order matters: a hairpin's second marker looks for the first, ProcessCrescendos
 * applies markers already placed, and ClearBarNoteCrossing removes a flag left by a legato note.
 */
#include "midi/engine/content_exports.h"

#include <algorithm>
#include <cstring>

#include "midi/engine/bar_exports.h"
#include "midi/engine/export_support.h"
#include "midi/engine/measure_map.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/score_table.h"
#include "platform/types.h"

using namespace midi;

namespace {

// The absolute time of a time relative to the start bar; -1 past the latest tick an event may have.
LONG AbsoluteTime(CMidDoc& doc, CMidiBar* start, LONG time, LONG length = 0) {
  // The sum is formed in 64 bits so that a late bar plus a large offset cannot overflow before the
  // range check. A result before the song is pulled to 0: a bar at 384 with time -400 gives 0, not
  // -16.
  long long t = (start ? static_cast<long long>(start->AbsTime()) : 0) + time;
  if (t < 0) t = 0;
  // The end of the event must fit too, so a note that starts in range but ends past the last tick
  // is refused.
  if (!IsMidiTime(t + std::max<LONG>(length, 0))) return -1;
  // The song grows to the start of the event only; the length plays no part here.
  if (t > doc.GetSongLength()) doc.SetSongLength(static_cast<LONG>(t), true, true, nullptr);
  return static_cast<LONG>(t);
}

enum class From { EndBar, StartBar };

// Inserts the event in its measure, under the start bar: backward from the end bar (after the items of its time),
// or forward from the start bar (before them).
CMidiEvent* Place(CMidDoc& doc, CMidiTrack& t, CMidiBar* start, int endBar, CMidiEvent& e, LONG time, int scorePos,
                  bool replace, LONG length = 0, From from = From::EndBar) {
  // The time is written into the caller's object even on failure, when it becomes -1 and nothing
  // is inserted.
  e.m_lTime = AbsoluteTime(doc, start, time, length);
  if (e.m_lTime < 0) return nullptr;
  // A handle that names no bar in this track is replaced by 0 instead of being passed on as an
  // anchor.
  WORD end = BarAt(&t, endBar) ? static_cast<WORD>(endBar) : 0;
  WORD h = from == From::StartBar ? e.InsertByTime(t, true, replace, start ? start->m_wHandle : 0, length, false, true)
                                  : e.InsertByTime(t, false, replace, end, length, false, true);
  // Both 0 and 0xFFFF count as a failed insertion.
  if (!h || h == 0xFFFF) return nullptr;
  CMidiEvent* placed = t.At(h);
  if (!placed) return nullptr;
  // From here on the track's own event is changed, not e, which in these callers is a local that
  // ends with the call. Without a start bar the parent is left as the insertion set it, but the
  // score position is still written.
  if (start) placed->Reparent(start, false, true);
  placed->m_nScorePos = static_cast<SHORT>(scorePos);
  return placed;
}

// Turns a voice row and instrument into the channel number for an event. The mask keeps the result
// in 0 to 15, and both inputs are cut to a byte first.
int Slot(CMidDoc& doc, CMidiTrack& t, int voiceRow, int instrument) {
  return t.RegisterVoiceKey(static_cast<BYTE>(voiceRow), static_cast<BYTE>(instrument), doc.GetVoiceMode()) & 15;
}

}  // namespace

// Places a note-on with its note-off, then settles parent, score position, ties and accent on the
// stored pair. Failures before the insertion return 0; after it the result is 1 even if no tied
// predecessor was found. The last argument is not read.
KELVO_EXPORT int VLMMIDI_PutNoteToMeasure(void* key, void* score, int part, int stave, int scorePos, int startBar,
                                          int endBar, int voiceRow, int instrument, int pitch, int time, int length,
                                          int tieBegin, int tieEnd, int accent, int sforzando, int neighbour,
                                          int velocity, int legato, int ottava, int) {
  // A shifted pitch outside 0 to 127 has no MIDI key: the note is refused, never written with bit 7 set.
  pitch += 12 * ottava;
  if (pitch < 0 || pitch > 127) return 0;
  // Bit 30 of length is a flag asking for a full measure. It must be cleared before the rest is
  // used as a tick count.
  const bool wholeMeasure = (length & (1 << 30)) != 0;
  length &= ~(1 << 30);
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  int slot = Slot(*doc, *t, voiceRow, instrument);
  CMidiBar* start = BarAt(t, startBar);
  CMidiBar* owner = start;
  // For a neighbour note the parent comes from the end bar's side, while its time still counts
  // from the start bar.
  if (neighbour && BarAt(t, endBar)) owner = BarAt(t, VLMMIDI_GetNextBarWithBegGraces(key, score, part, stave, endBar));
  // A whole note is 384 ticks: 3/4 gives 3 * (384 >> 2) = 288, and 6/8 gives 6 * 48 = 288 as well.
  // Capping the shift at 7 keeps the beat at 3 ticks or more.
  if (start && wholeMeasure) length = start->m_bNumerator * (384 >> std::min<int>(start->m_bDenomLog2, 7));
  CMidiNote on(true);
  on.m_bChannel = static_cast<BYTE>(slot);
  on.m_bData1 = static_cast<BYTE>(pitch);
  if (accent) on.m_bNoteFlags |= NOTE_ACCENT;
  if (sforzando) on.m_bNoteFlags |= NOTE_STRONG;
  // The lower limit is 1 because a MIDI note-on with velocity 0 means note-off.
  on.SetData2(std::clamp(velocity, 1, 127));
  on.m_bBaseVelocity = on.m_bData2;
  if (length < 0) length = 0;
  // The absolute start is needed before Place runs, because the legato step below compares it with
  // bar times. It is clamped to 0 just as AbsoluteTime does.
  const long long from = std::max<long long>(0, (start ? static_cast<long long>(start->AbsTime()) : 0) + time);
  if (!IsMidiTime(from + length)) return 0;
  const LONG noteStart = static_cast<LONG>(from);
  // Legato lengthens the note by a rounded quarter: 96 becomes 96 + 98 / 4 = 120. A note that
  // begins a tie or is a neighbour keeps its length.
  if (legato && !tieBegin && !neighbour) {
    length += (length + 2) / 4;
    bool crossed = false;
    // The stretched note may cross one barline, which is flagged, but is cut at the second. From
    // tick 0 with bars at 288 and 576, a length of 480 grows to 600; the bar at 288 gets the flag
    // and the note ends at 576.
    for (CMidiBar* b = start ? start->NextBar() : nullptr; b; b = b->NextBar()) {
      if (b->AbsTime() >= noteStart + length) break;
      if (!crossed) {
        b->m_bMarks |= BAR_TIED_OVER;
        crossed = true;
      } else {
        length = b->AbsTime() - noteStart;
        break;
      }
    }
  }
  // The start bar is passed as null because noteStart is already absolute; passing the bar would
  // add its time twice. The length is at least 1, so the note-off falls after the note-on. Place
  // checks the range again, now with the stretched length.
  CMidiEvent* placed = Place(*doc, *t, nullptr, endBar, on, noteStart, 0, false, std::max(1, length));
  if (!placed) return 0;
  auto* pOn = static_cast<CMidiNote*>(placed);
  auto* pOff = static_cast<CMidiNote*>(pOn->GetPartner());
  // Without an owner bar the note stays where it was placed, and the tie and accent steps are
  // skipped.
  if (owner) {
    pOn->Reparent(owner, false, true);
    pOn->m_nScorePos = static_cast<SHORT>(scorePos);
    // The note-off names the same record: the accent's write-back below goes through it.
    if (pOff && pOff->GetParent() == owner) pOff->m_nScorePos = static_cast<SHORT>(scorePos);
    if (tieEnd) {
      pOn->SetTied(true);
      // The note tied from: its own channel first, then any other, because a stave's voice rows sound on channels
      // of their own and the tied pair may stand in two rows (a stem turning at the barline). Unmatched, the first
      // half would sound to the end of the song and this one never.
      int chosen = pitch, channel = slot;
      // One pass tries the exact pitch, then a semitone above, then one below, either on the
      // note's own channel or on the other fifteen. With pitch 61 on channel 2, a match at 62 on
      // channel 2 therefore wins over 61 on channel 3. Without a match the chosen values keep
      // their defaults.
      const auto search = [&](bool ownChannel) {
        for (int p : {pitch, pitch + 1, pitch - 1})
          for (int ch = 0; ch < 16; ++ch)
            if ((ch == slot) == ownChannel && p >= 0 && p <= 127 && pOn->FindTiedPrev(false, p, ch)) {
              chosen = p;
              channel = ch;
              return true;
            }
        return false;
      };
      if (!search(true)) search(false);
      // The continuing note takes over the pitch and channel of the note it is tied from. Both of
      // its ends must change together, since a note-off ends only a note of the same key and
      // channel.
      pOn->m_bData1 = static_cast<BYTE>(chosen);
      pOn->m_bChannel = static_cast<BYTE>(channel);
      if (pOff) {
        pOff->m_bData1 = static_cast<BYTE>(chosen);
        pOff->m_bChannel = static_cast<BYTE>(channel);
      }
    }
    // The two directions of a tie sit on different ends: the note-on carries the tie from before,
    // the note-off the tie onward.
    if (tieBegin && pOff) pOff->SetTied(true);
    // This runs last, when the parent, score position, pitch and channel of the pair are final.
    if (accent && pOff) doc->SyncNoteToScore(*pOff);
  }
  return 1;
}

// Only part 0 may set a tempo, and it is stored in the song's first track whichever stave named
// the bars. The sign of value is dropped and zero is refused, which also protects the division.
KELVO_EXPORT int VLMMIDI_PutTempoToMeasure(void* key, void* score, int part, int stave, int marker, int startBar,
                                           int endBar, int value, int time) {
  value = value < 0 ? -value : value;
  if (value == 0 || part != 0) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  // Converts beats per minute to microseconds per quarter note, rounded to nearest: 120 gives
  // 500000 and 7 gives 8571429.
  LONG us = (value / 2 + 60000000) / value;
  CMidiSong& song = doc->Song();
  // If either bar handle is 0, the tempo goes through the song's own insertion, and marker and
  // time are ignored.
  if (startBar == 0 || endBar == 0) return song.InsertTempo(us, 0) != 0xFFFF ? 1 : 0;
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiTrack* first = song.GetTrack(0);
  CMidiBar* s = BarAt(t, startBar);
  CMidiBar* e = BarAt(t, endBar);
  if (!t || !first || !s || !e) return 0;
  // A handle is valid only within its own track, so each bar is carried over to the first track by
  // its bar identifier.
  CMidiBar* fs = BarAt(first, FindBarById(*first, GetBarId(*t, s->m_wHandle)));
  CMidiBar* fe = BarAt(first, FindBarById(*first, GetBarId(*t, e->m_wHandle)));
  // With marker -1 the value itself is stored instead of a time per quarter.
  LONG stored = marker == -1 ? value : us;
  // Three data bytes hold at most 16777215. A tempo of 4 needs 15000000 and fits; 3 needs 20000000
  // and is refused.
  if (stored > 0xFFFFFF) return 0;
  BYTE d[3] = {static_cast<BYTE>(stored >> 16), static_cast<BYTE>(stored >> 8), static_cast<BYTE>(stored)};
  CMidiMetaEvent tempo(kMetaTempo, 3, d);
  BeginUndoGroup(nullptr);
  CMidiEvent* placed = Place(*doc, *first, fs, fe ? fe->m_wHandle : 0, tempo, time, marker, false);
  // A fermata's factor is told from a tempo by its absolute score position -1, whatever the bar's own position.
  if (placed && marker == -1) placed->m_nScorePos = static_cast<SHORT>(-1 - placed->GetBaseScorePos());
  EndUndoGroup(nullptr);
  BuildMeasureMap(*doc);
  return placed ? 1 : 0;
}

namespace {
// Shared path for the controller exports. The value is clamped to 0 to 127, so 200 is stored as
// 127 and never spills into bit 7; the controller number is passed on unchecked.
int PutController(void* key, void* score, int part, int stave, int scorePos, int startBar, int endBar, int voiceRow,
                  int instrument, int number, int value, int time) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  CMidiControlChange cc(Slot(*doc, *t, voiceRow, instrument), number, std::clamp(value, 0, 127));
  return Place(*doc, *t, BarAt(t, startBar), endBar, cc, time, scorePos, false) ? 1 : 0;
}
}  // namespace

// Controller 7 is channel volume in the MIDI standard.
KELVO_EXPORT int VLMMIDI_PutVolumeToMeasure(void* key, void* score, int part, int stave, int scorePos, int startBar,
                                            int endBar, int voiceRow, int instrument, int volume, int time) {
  return PutController(key, score, part, stave, scorePos, startBar, endBar, voiceRow, instrument, 7, volume, time);
}

// Controller 64 is the sustain pedal. It is written as fully down or fully up, so any nonzero down
// becomes 127.
KELVO_EXPORT int VLMMIDI_PutPedalToMeasure(void* key, void* score, int part, int stave, int scorePos, int startBar,
                                           int endBar, int voiceRow, int instrument, int down, int time) {
  return PutController(key, score, part, stave, scorePos, startBar, endBar, voiceRow, instrument, 64, down ? 127 : 0,
                       time);
}

namespace {
// The nearest marker of the other kind with the same identifier that has no partner yet, searched from a newly
// placed marker towards where its partner stands: back from an end marker, on from a begin marker.
CMidiCrescendo* FindOpenPartner(CMidiTrack& t, CMidiCrescendo& placed) {
  // The probe is never inserted. It has the opposite kind and the same identifier, so that
  // IsSameSlot can be asked about each candidate.
  CMidiCrescendo probe(!placed.IsCrescBegin(), placed.GetMarkId(), 0);
  const bool forward = placed.IsCrescBegin();
  for (CMidiEvent* e = forward ? t.NextOf(placed) : t.PrevOf(placed); e; e = forward ? t.NextOf(*e) : t.PrevOf(*e)) {
    if (e->GetClass() != MidiClass::Crescendo || !probe.IsSameSlot(*e)) continue;
    // A marker that already has a partner is stepped over and the walk goes on, so an identifier
    // used again along the track does not break up a finished hairpin.
    if (!e->GetPartner()) return static_cast<CMidiCrescendo*>(e);
  }
  return nullptr;
}
}  // namespace

// Here span is the identifier that joins the two markers, not a duration, and a nonzero direction
// means a begin marker. Either end may be placed first. A marker without a partner yet still
// returns 1.
KELVO_EXPORT int VLMMIDI_PutCrescendoToMeasure(void* key, void* score, int part, int stave, int scorePos, int startBar,
                                               int endBar, int direction, int span, int level, int time) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  CMidiBar* start = BarAt(t, startBar);
  // One call places one marker at its own time; the begin and the end of a hairpin come in two calls that share
  // the identifier, and the second one completes the pair.
  // A begin marker stands before the notes of its time, so that the ramp starts with them.
  CMidiCrescendo marker(direction != 0, span, level);
  CMidiEvent* placed =
      Place(*doc, *t, start, endBar, marker, time, scorePos, false, 0, direction ? From::StartBar : From::EndBar);
  if (!placed) return 0;
  auto* own = static_cast<CMidiCrescendo*>(placed);
  if (CMidiCrescendo* other = FindOpenPartner(*t, *own)) {
    // The other marker was in the track before this call, so its old state is recorded before the
    // link changes it. The links are set on both sides.
    other->UndoRecordChange(nullptr);
    own->SetPartner(other);
    other->SetPartner(own);
    // A marker without a level takes one from the other end: a pair made without levels runs from 105 to 50.
    CMidiCrescendo* begin = own->IsCrescBegin() ? own : other;
    CMidiCrescendo* end = own->IsCrescBegin() ? other : own;
    // The end is filled first. With both levels 0 the end becomes 50, and the begin then reads
    // that and becomes 105. A begin of 50 gives an end of 105; any other begin gives 50.
    if (end->m_bLevel == 0) end->m_bLevel = begin->m_bLevel == 50 ? 105 : 50;
    if (begin->m_bLevel == 0) begin->m_bLevel = end->m_bLevel == 50 ? 105 : 50;
  }
  return 1;
}

KELVO_EXPORT int VLMMIDI_PutShortCrescToMeasure(void* key, void* score, int part, int stave, int scorePos, int startBar,
                                                int endBar, int startLevel, int endLevel, int endTime, int time) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  if (!t) return 0;
  // The converter gives the end of the ramp; the marker holds its length.
  CMidiShortCresc sc(startLevel, endLevel, std::max(0, endTime - time));
  return Place(*doc, *t, BarAt(t, startBar), endBar, sc, time, scorePos, false, 0, From::StartBar) ? 1 : 0;
}

KELVO_EXPORT int VLMMIDI_PutLyricToMeasure(void* key, void* score, int part, int stave, int scorePos, int startBar,
                                           int endBar, int time, const char* text) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* start = BarAt(t, startBar);
  if (!t || !start) return 0;
  // A null text becomes a lyric of length 0, and the terminating zero is not counted in the data.
  CMidiMetaEvent lyric(kMetaLyric, static_cast<LONG>(std::strlen(text ? text : "")), text);
  if (!Place(*doc, *t, start, endBar, lyric, time, scorePos, true)) return 0;
  // A track with lyrics also gets one at tick 0, empty if need be. The scan can stop at the first
  // later event because the track is in time order, and the lyric just placed counts if it stands
  // at 0.
  bool hasStart = false;
  for (CMidiEvent* e = t->First(); e && e->AbsTime() == 0; e = t->NextOf(*e))
    if (e->IsMetaType(kMetaLyric)) hasStart = true;
  if (!hasStart) {
    CMidiMetaEvent empty(kMetaLyric, 0, nullptr);
    empty.m_lTime = 0;
    empty.InsertByTime(*t, true, false, 0, 0, false, true);
  }
  doc->SetModifiedFlag();
  return 1;
}

namespace {
// Stores a clone of e directly behind the bar, at the bar's own time, and returns its handle, or 0
// on failure. The closing bar is refused because no measure follows it.
int PutAfterBar(CMidDoc& doc, CMidiTrack& t, CMidiBar& bar, CMidiEvent& e) {
  if (!bar.NextBar()) return 0;
  e.m_lTime = bar.AbsTime();
  WORD h = e.InsertCloneIntoTrack(t, true, bar.m_wHandle);
  CMidiEvent* placed = t.At(h);
  if (!placed) return 0;
  // The clone is recorded for undo, not e, because the clone is what the track holds.
  placed->UndoRecordInsert(nullptr);
  placed->Reparent(&bar, false, true);
  doc.SetModifiedFlag();
  return h;
}
}  // namespace

KELVO_EXPORT int VLMMIDI_PutProgChangeToMeasure(void* key, void* score, int part, int stave, int startBar, int voiceRow,
                                                int instrument, int program) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* bar = BarAt(t, startBar);
  if (!bar) return 0;
  // The voice key is registered before PutAfterBar runs, so this happens even when the closing bar
  // is then refused.
  CMidiProgramChange pc(Slot(*doc, *t, voiceRow, instrument), program);
  return PutAfterBar(*doc, *t, *bar, pc) ? 1 : 0;
}

KELVO_EXPORT int VLMMIDI_PutChanCableToMeasure(void* key, void* score, int part, int stave, int startBar, int voiceRow,
                                               int instrument, int portBefore, int chanBefore, int portAfter,
                                               int chanAfter) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* bar = BarAt(t, startBar);
  if (!bar) return 0;
  CMidiChanCableMark mark(Slot(*doc, *t, voiceRow, instrument), portBefore, chanBefore, portAfter, chanAfter);
  WORD h = static_cast<WORD>(PutAfterBar(*doc, *t, *bar, mark));
  if (!h) return 0;
  // The mark is fetched by handle because the local one is not in the track. The returned message
  // is dropped; the call is made only when both earlier values lie above 15, outside the four-bit
  // range.
  if (portBefore > 15 && chanBefore > 15) t->At(h)->GetShortMessage(1);
  return 1;
}

KELVO_EXPORT int VLMMIDI_TimeSignToMeasure(void* key, void* score, int part, int stave, int bar, int num, int den,
                                           int after) {
  if (part != 0 || num <= 0 || den <= 0) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  int power = 0;
  // Counts halvings to get the power of two that the event stores: 8 goes through 4, 2 and 1 and
  // gives 3, and 1 gives 0.
  for (int d = den / 2; d > 0; d /= 2) ++power;
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiTrack* first = doc->Song().GetTrack(0);
  CMidiBar* b = BarAt(t, bar);
  if (!t || !first || !b) return 0;
  CMidiBar* fb = BarAt(first, FindBarById(*first, GetBarId(*t, b->m_wHandle)));
  if (!fb || !fb->NextBar()) return 0;
  // The last two bytes are the usual 24 MIDI clocks per metronome click and 8 thirty-second notes
  // per quarter.
  BYTE d[4] = {static_cast<BYTE>(num), static_cast<BYTE>(power), 24, 8};
  CMidiMetaEvent ts(kMetaTimeSig, 4, d);
  ts.m_lTime = fb->AbsTime();
  // The signature has the same time as the bar, so only its place in the track tells before from
  // after.
  WORD h = after ? ts.InsertCloneIntoTrack(*first, true, fb->m_wHandle) : ts.InsertCloneIntoTrack(*first, false, fb->m_wHandle);
  CMidiEvent* placed = first->At(h);
  if (!placed) return 0;
  placed->UndoRecordInsert(nullptr);
  // Before the bar or after it, the signature belongs to the measure the bar begins.
  placed->Reparent(fb, false, true);
  // Measure positions depend on the signatures, so the map is rebuilt before the views are told to
  // refresh.
  BuildMeasureMap(*doc);
  doc->UpdateViews(nullptr, kHintSongLength, nullptr);
  doc->SetModifiedFlag();
  return 1;
}

// Writes the key behind the bar of the given stave, then, unless stop is set, repeats it for the
// part's track at stave -1. If that second write fails the result is 0, although the first one
// stays.
KELVO_EXPORT int VLMMIDI_KeySignToMeasure(void* key, void* score, int part, int stave, int bar, int keySig, int stop) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave < 0 ? -1 : stave);
  CMidiBar* b = BarAt(t, bar);
  if (!b || !b->NextBar()) return 0;
  // Flats are negative and stored as a signed byte: -3 becomes 0xFD. The second byte, the mode, is
  // written as 0, which means major.
  BYTE d[2] = {static_cast<BYTE>(static_cast<signed char>(keySig)), 0};
  CMidiMetaEvent ks(kMetaKeySig, 2, d);
  if (!PutAfterBar(*doc, *t, *b, ks)) return 0;
  doc->UpdateViews(nullptr, kHintSongLength, nullptr);
  if (stave >= 0 && !stop) {
    CMidiTrack* own = StaveTrack(*doc, part, -1);
    if (!own) return 0;
    WORD h = FindBarById(*own, GetBarId(*t, b->m_wHandle));
    // The repeat goes one level deep, since stave -1 fails the test above. The handle is looked up
    // again because the other track numbers its bars separately.
    return VLMMIDI_KeySignToMeasure(key, score, part, -1, h, keySig, 0);
  }
  return 1;
}

KELVO_EXPORT int VLMMIDI_ProcessCrescendos(void* key, void* score, int part, int stave, int startBar, int endBar) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  BusyGuard busy(doc);
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* start = BarAt(t, startBar);
  if (!start) return 0;
  // A ramp that began before the range still reaches into it, so the nearest begin marker further
  // back is applied first.
  if (start->m_bClef & BAR_IN_CRESCENDO)
    for (CMidiEvent* e = t->PrevOf(*start); e; e = t->PrevOf(*e))
      if (e->IsCrescendo() && e->IsCrescBegin()) {
        e->ApplyDynamics(false);
        break;
      }
  bool met = false;
  for (CMidiEvent* e = t->NextOf(*start); e && e->m_wHandle != endBar; e = t->NextOf(*e)) {
    if (!e->IsCrescendo()) continue;
    // An end marker that comes first in the range belongs to a ramp begun earlier, so it is
    // skipped. For end, begin, end only the last two are applied.
    if (e->IsCrescBegin() || met) e->ApplyDynamics(false);
    met = true;
  }
  return 1;
}

// Clears at most one flag, on the first flagged bar among those at the same tick as the given one.
// The result is 1 whether or not a flag was found.
KELVO_EXPORT int VLMMIDI_ClearBarNoteCrossing(void* key, void* score, int part, int stave, int bar) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  CMidiTrack* t = StaveTrack(*doc, part, stave);
  CMidiBar* b = BarAt(t, bar);
  if (!b) return 0;
  while (b) {
    if (b->m_bMarks & BAR_TIED_OVER) {
      b->m_bMarks &= ~BAR_TIED_OVER;
      break;
    }
    CMidiBar* next = b->NextBar();
    // Bars may share a tick; the walk stops at the first one with a later time.
    if (!next || next->AbsTime() != b->AbsTime()) break;
    b = next;
  }
  return 1;
}
