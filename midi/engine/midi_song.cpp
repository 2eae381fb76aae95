/*
 * Keeps the tracks, selection and undo and redo lists of one MIDI document, and does the song-wide
 * work on them: creating and deleting tracks, inserting tempo, meter and offset events, selecting
 * by time range and deriving the time bases. Tracks sit in slots whose index is their identity, so
 * a deletion may leave an empty slot that the loops over tracks must pass over. Song-wide meta
 * events go to track 0 through one helper, which sorts them in by time inside an undo group.
 * Methods that touch tracks or events first set up a CurrentMidDoc for their scope, because events
 * find their track through the current document.
 */
#include "midi/engine/midi_song.h"

#include <algorithm>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_io.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/play_order.h"

namespace midi {

CMidiSong::CMidiSong(CMidDoc* doc) : m_pDoc(doc) {}

// The undo and redo lists are emptied before the tracks and their events are destroyed.
CMidiSong::~CMidiSong() {
  m_undo.ClearEventList();
  m_redo.ClearEventList();
  RemoveAllTracks();
}

void CMidiSong::RemoveAllTracks() {
  m_selection.RemoveAll();
  // Tracks look themselves up through the current document while their events leave.
  CurrentMidDoc current(m_pDoc);
  m_tracks.clear();
  m_scorePartTracks.clear();
}

// A negative index appends; a larger one than the array holds grows it with empty slots in
// between. Null means the slot is taken or the index is above 126, since 127 is kNoTrack in an
// event's track byte.
CMidiTrack* CMidiSong::AddTrack(int index) {
  if (index < 0) index = static_cast<int>(m_tracks.size());
  if (index > 126) return nullptr;
  if (index < static_cast<int>(m_tracks.size()) && m_tracks[static_cast<std::size_t>(index)]) return nullptr;
  if (index >= static_cast<int>(m_tracks.size())) m_tracks.resize(static_cast<std::size_t>(index) + 1);
  auto t = std::make_unique<CMidiTrack>();
  t->m_cIndex = static_cast<signed char>(index);
  m_tracks[static_cast<std::size_t>(index)] = std::move(t);
  return m_tracks[static_cast<std::size_t>(index)].get();
}

// Indexes run downward from -1: the first track gets ~0 = -1, the second ~1 = -2. This keeps them
// apart from the song tracks in the same signed byte.
CMidiTrack* CMidiSong::AddScorePartTrack() {
  if (m_scorePartTracks.size() >= 126) return nullptr;
  auto t = std::make_unique<CMidiTrack>();
  t->m_cIndex = static_cast<signed char>(~static_cast<int>(m_scorePartTracks.size()));
  m_scorePartTracks.push_back(std::move(t));
  return m_scorePartTracks.back().get();
}

std::vector<CMidiTrack*> CMidiSong::AllTracks() const {
  std::vector<CMidiTrack*> all;
  for (auto& t : m_tracks)
    if (t) all.push_back(t.get());
  for (auto& t : m_scorePartTracks)
    if (t) all.push_back(t.get());
  return all;
}

// Answers microseconds per quarter note. With the fallback bases of 384 ticks per whole and 192
// per second this is 384 * 250000 / 192 = 500000.
LONG CMidiSong::GetTempoAt(LONG time) const {
  // Without a tempo event the time bases tell it: ticks per whole at the second base's ticks per second.
  const int whole = m_pDoc && m_pDoc->m_nTicksPerWhole ? m_pDoc->m_nTicksPerWhole : 384;
  const int second = m_pDoc && m_pDoc->m_nSecondTimeBase ? m_pDoc->m_nSecondTimeBase : 192;
  LONG tempo = static_cast<LONG>(static_cast<long long>(whole) * 250000 / second);
  CMidiTrack* t = GetTrack(0);
  if (!t) return tempo;
  for (CMidiEvent* e = t->First(); e; e = t->NextOf(*e)) {
    // The list is in time order, so the last valid tempo at or before the asked time wins and the
    // rest need not be read.
    if (e->AbsTime() > time) break;
    CMidiMetaEvent* m = e->AsMeta();
    if (m && m->m_bMetaType == kMetaTempo && m->DataSize() >= 3) {
      const BYTE* d = m->GetDataBytes();
      LONG v = (d[0] << 16) | (d[1] << 8) | d[2];
      // Values below 4 are passed over and the earlier tempo stays in force.
      if (v >= 4) tempo = v;
    }
  }
  return tempo;
}

// The handle counts only if the list still holds this very event there. Unlike Deselect, this
// leaves the event's own m_wSelHandle as it was.
void CMidiSong::RemoveFromSelection(CMidiEvent* e) {
  if (e && e->m_wSelHandle && m_selection.GetAt(e->m_wSelHandle) == e) m_selection.RemoveAt(e->m_wSelHandle);
}

// Empties the selection without telling the views; DeselectAll is the variant that sends a hint.
// Each event's handle must be zeroed too, because IsSelected looks at nothing else.
void CMidiSong::ClearSelection() {
  while (CMidiObject* o = m_selection.GetTail()) {
    CMidiEvent* e = static_cast<CMidiEvent*>(o);
    m_selection.RemoveTail();
    e->m_wSelHandle = 0;
  }
}

void CMidiSong::GetSelectionExtent(LONG& start, LONG& end) const {
  start = INT_MAX;
  end = 0;
  WORD pos = m_selection.Head();
  while (CMidiObject* o = m_selection.GetNextItem(pos, true)) {
    CMidiEvent* e = static_cast<CMidiEvent*>(o);
    // For a tied note this is the start of its tie chain, not the event's own time.
    LONG t = e->GetEventTime();
    // Pairs count from their opening event to their closing event.
    bool closing = e->GetPartnerIfEnd() != nullptr;
    bool opening = e->GetPartnerIfBegin() != nullptr;
    if (!closing && t < start) start = t;
    if (!opening && t > end) end = t;
  }
  // Nothing set a start: the selection is empty or holds closing events only, and both ends are
  // answered as 0.
  if (start == INT_MAX) start = end = 0;
}

// The selection goes first, while its events still exist to have their handles zeroed, then the
// undo lists, then the tracks. The division comes last because it is a quarter of the ticks per
// whole just set: 384 / 4 = 96.
void CMidiSong::Clear() {
  ClearSelection();
  m_selection.RemoveAll();
  m_undo.ClearEventList();
  m_redo.ClearEventList();
  RemoveAllTracks();
  m_wFormat = 0;
  m_bFromRiff = false;
  m_bTrackCount = 0;
  m_aNoteCounts = {};
  m_aMovedCounts = {};
  m_dwVoiceGroupMask = 0;
  if (CMidDoc* doc = m_pDoc) {
    doc->m_bSmpte = false;
    doc->m_nFramesPerSecond = 0;
    doc->SetTicksPerWhole(384);
    doc->SetTimeBase(192);
    doc->m_lGridStep = 24;
    doc->m_lSelStart = doc->m_lSelEnd = 0;
    doc->m_lPlayPos = doc->m_lPlayFrom = doc->m_lPlayTo = INT_MAX;
    doc->m_lSongLength = 0;
  }
  m_wDivision = static_cast<WORD>(m_pDoc ? m_pDoc->m_nTicksPerWhole / 4 : 96);
}

// Builds a two-track format 1 song with a zero offset, 500000 microseconds per quarter and 4/4
// time. False means there is no document or a track could not be made.
bool CMidiSong::NewSong() {
  CMidDoc* doc = m_pDoc;
  if (!doc) return false;
  CurrentMidDoc current(doc);
  doc->m_lSongLength = 10000;
  if (CreateTrack(true, kNoTrack, true, true) == kNoTrack) return false;
  if (CreateTrack(true, kNoTrack, true, true) == kNoTrack) return false;
  ResetReadState();
  m_wFormat = 1;
  InsertSmpteOffset(0, 0, 0, 0, 0);
  InsertTempo(500000, 0);
  InsertTimeSignature(4, 2, 0, 8, 0);
  // The setup steps above are dropped from the journal, so undo cannot take the new song apart.
  m_undo.ClearEventList();
  m_redo.ClearEventList();
  return true;
}

int CMidiSong::CountTracks() const {
  int n = 0;
  for (auto& t : m_tracks)
    if (t) ++n;
  return n;
}

int CMidiSong::FirstTrackIndex() const { return NextTrackIndex(-1); }
// Skips empty slots and answers kNoTrack past the last track, so a walk starts at FirstTrackIndex
// and ends on that value.
int CMidiSong::NextTrackIndex(int index) const {
  for (int i = index + 1; i < TrackCount(); ++i)
    if (m_tracks[static_cast<std::size_t>(i)]) return i;
  return kNoTrack;
}
int CMidiSong::LastTrackIndex() const {
  for (int i = TrackCount() - 1; i >= 0; --i)
    if (m_tracks[static_cast<std::size_t>(i)]) return i;
  return kNoTrack;
}

// Numbers count the existing tracks only, while slot indexes stay put: with slots 0 and 2 filled,
// the numbers are 0 and 1. Only tracks whose number changed send a hint.
void CMidiSong::RenumberTracks(bool notify) {
  LONG number = 0;
  for (auto& t : m_tracks) {
    if (!t) continue;
    if (t->m_lNumber != number) {
      t->m_lNumber = number;
      if (notify && m_pDoc) {
        MidiHintRecord r;
        r.track = t->m_cIndex;
        m_pDoc->UpdateViews(nullptr, kHintTrackRenamed, &r);
      }
    }
    ++number;
  }
}

// Answers the track's index, or kNoTrack on failure. Passing kNoTrack as index appends, and an
// index already in use is answered with nothing changed. Undo is recorded only if both the caller
// and the document want it.
int CMidiSong::CreateTrack(bool initialEvents, int index, bool notify, bool undo) {
  CMidDoc* doc = m_pDoc;
  if (!doc) return kNoTrack;
  CurrentMidDoc current(doc);
  if (index != kNoTrack && GetTrack(index)) return index;
  if (index != kNoTrack && (index < 0 || index > 126)) return kNoTrack;
  ClearSelection();
  undo = undo && doc->m_bUndoEnabled;
  if (undo) BeginUndoGroup(nullptr);
  CMidiTrack* t = AddTrack(index == kNoTrack ? -1 : index);
  if (!t) {
    if (undo) EndUndoGroup(nullptr);
    return kNoTrack;
  }
  int i = t->m_cIndex;
  if (i == 0 && m_wFormat != 0) t->m_wFlags |= CMidiTrack::kFirstOfMultiTrack;
  if (undo) {
    // A new action makes the redo list stale. The creation is recorded ahead of the initial
    // events, so stepping backward meets the events first and the track last.
    m_redo.ClearEventList();
    m_undo.RecordToggle(1, i);
  }
  if (initialEvents) {
    bool was = doc->m_bUndoEnabled;
    // The inserts below consult the document's switch, so it follows the caller's choice for their
    // duration and is restored afterward.
    doc->m_bUndoEnabled = undo;
    t->InsertKeySignature(0, false, 0);
    CMidiMetaEvent eot(kMetaEndOfTrack, 0, nullptr);
    eot.InsertByTime(*t, false, false, 0, 0, false, false);
    doc->m_bUndoEnabled = was;
  }
  ++m_bTrackCount;
  if (notify) {
    MidiHintRecord r;
    r.track = i;
    doc->UpdateViews(nullptr, kHintTrackCreated, &r);
  }
  RenumberTracks(notify);
  if (undo) EndUndoGroup(nullptr);
  return i;
}

// Part 0 is the ordinary track 0, created without undo or hints. Higher parts are filled up in
// order: asking for part 3 with one present adds parts 2 and 3.
int CMidiSong::CreateScorePartTrack(bool initialEvents, int scorePart) {
  if (scorePart == 0) return CreateTrack(initialEvents, 0, false, false) == kNoTrack ? kNoTrack : 0;
  if (scorePart < 0 || scorePart > 126) return kNoTrack;
  while (ScorePartTrackCount() < scorePart)
    if (!AddScorePartTrack()) return kNoTrack;
  return scorePart;
}

void CMidiSong::DeleteScorePartTrack(int scorePart) {
  if (scorePart <= 0 || scorePart > ScorePartTrackCount()) return;
  CurrentMidDoc current(m_pDoc);
  // Part n lives in slot n - 1. Only empty slots at the end are trimmed, so the other parts keep
  // their indexes.
  m_scorePartTracks[static_cast<std::size_t>(scorePart - 1)].reset();
  while (!m_scorePartTracks.empty() && !m_scorePartTracks.back()) m_scorePartTracks.pop_back();
}

// A negative index names a score-part track, -1 being part 1, which goes without undo or hints.
// Otherwise the hint is sent while the track still exists, so views can still look at it.
int CMidiSong::DeleteTrack(int index, bool notify, bool undo) {
  CMidDoc* doc = m_pDoc;
  if (!doc) return kNoTrack;
  CurrentMidDoc current(doc);
  if (index < 0) {
    DeleteScorePartTrack(-index);
    return index;
  }
  CMidiTrack* t = GetTrack(index);
  if (!t) return kNoTrack;
  undo = undo && doc->m_bUndoEnabled;
  if (undo) BeginUndoGroup(nullptr);
  ClearSelection();
  if (notify) {
    MidiHintRecord r;
    r.track = index;
    doc->UpdateViews(nullptr, kHintTrackDeleted, &r);
  }
  if (undo) {
    // Each event is journaled from the last to the first; the loop ends because DeleteWithUndo
    // takes the event out of the track.
    while (CMidiEvent* e = t->Last()) {
      // Bars leave without handing their events on: everything of the track goes.
      if (CMidiBar* b = e->AsBar()) b->Detach(*t, false);
      e->DeleteWithUndo(t, false, nullptr);
    }
  }
  m_tracks[static_cast<std::size_t>(index)].reset();
  if (m_bTrackCount) --m_bTrackCount;
  while (!m_tracks.empty() && !m_tracks.back()) m_tracks.pop_back();
  RenumberTracks(notify);
  if (undo) {
    // Recorded after the events, the mirror of CreateTrack: stepping backward brings the track
    // back before its events need it.
    m_undo.RecordToggle(0, index);
    EndUndoGroup(nullptr);
  }
  doc->SetModifiedFlag();
  return index;
}

namespace {
// Answers the new event's handle, or 0 when there is no track 0. Negative times become 0. The
// event here is a local, so the track must link a copy of it.
WORD InsertMeta(CMidiSong& song, int type, const BYTE* bytes, LONG n, LONG time, bool replace) {
  CMidiTrack* t = song.GetTrack(0);
  if (!t) return 0;
  CMidiMetaEvent m(type, n, bytes);
  m.m_lTime = time < 0 ? 0 : time;
  BeginUndoGroup(nullptr);
  WORD h = m.InsertByTime(*t, true, replace, 0, 0, false, true);
  EndUndoGroup(nullptr);
  return h;
}
}  // namespace

// Takes microseconds per quarter; 0 means 500000. The value is stored as three bytes, high byte
// first (500000 is 07 A1 20), hence the upper limit. Refusals answer 0xFFFF here, not the 0 of
// InsertMeta.
WORD CMidiSong::InsertTempo(LONG us, LONG time) {
  if (!GetTrack(0)) return 0xFFFF;
  if (us == 0) us = 500000;
  if (us < 0 || us > 0xFFFFFF) return 0xFFFF;
  BYTE d[3] = {static_cast<BYTE>(us >> 16), static_cast<BYTE>(us >> 8), static_cast<BYTE>(us)};
  CurrentMidDoc current(m_pDoc);
  // A tempo at the time of another one of the same slot takes its place.
  WORD h = InsertMeta(*this, kMetaTempo, d, 3, time, true);
  // Tick positions do not give real time without the tempo, so the measure map is rebuilt after
  // each insertion.
  if (m_pDoc) BuildMeasureMap(*m_pDoc);
  return h;
}

// The denominator is a power of two: 4, 2 is 4/4 and 6, 3 is 6/8. A power of 0 is replaced only
// when num is 0 too, since otherwise it is a valid whole-note beat.
WORD CMidiSong::InsertTimeSignature(int num, int pow, int clocks, int n32, LONG time) {
  if (num == 0) {
    num = 4;
    if (pow == 0) pow = 2;
  }
  if (pow < 0) pow = 2;
  // The file counts MIDI clocks per metronome click, 24 to a quarter whatever the song's time base.
  if (clocks == 0) clocks = pow <= 6 ? kMidiClocksPerWhole >> pow : 1;
  if (n32 == 0) n32 = 8;
  BYTE d[4] = {static_cast<BYTE>(num), static_cast<BYTE>(pow), static_cast<BYTE>(clocks), static_cast<BYTE>(n32)};
  CurrentMidDoc current(m_pDoc);
  return InsertMeta(*this, kMetaTimeSig, d, 4, time, false);
}

// The last signature at or before the time wins; without one the answer is 4/4, 24 clocks and 8
// thirty-seconds. The denominator comes back as its power of two, and null outputs are skipped.
void CMidiSong::GetTimeSignatureAt(LONG time, int* num, int* pow, int* clocks, int* n32) const {
  int a = 4, b = 2, c = kMidiClocksPerWhole / 4, d = 8;
  if (CMidiTrack* t = GetTrack(0)) {
    for (CMidiEvent* e = t->First(); e && e->AbsTime() <= time; e = t->NextOf(*e)) {
      CMidiMetaEvent* m = e->AsMeta();
      if (m && m->m_bMetaType == kMetaTimeSig && m->DataSize() >= 4) {
        const BYTE* p = m->GetDataBytes();
        a = p[0], b = p[1], c = p[2], d = p[3];
      }
    }
  }
  if (num) *num = a;
  if (pow) *pow = b;
  if (clocks) *clocks = c;
  if (n32) *n32 = d;
}

WORD CMidiSong::InsertSmpteOffset(int h, int m, int s, int f, int hs) {
  BYTE d[5] = {static_cast<BYTE>(h), static_cast<BYTE>(m), static_cast<BYTE>(s), static_cast<BYTE>(f), static_cast<BYTE>(hs)};
  CurrentMidDoc current(m_pDoc);
  return InsertMeta(*this, kMetaSmpte, d, 5, 0, false);
}

WORD CMidiSong::InsertFirstTrackKeySignature(int sharps, bool minor, LONG time) {
  CMidiTrack* t = GetTrack(0);
  CurrentMidDoc current(m_pDoc);
  return t ? t->InsertKeySignature(sharps, minor, time) : 0;
}

// Writes the document's current channel settings into the tracks at time 0. Only voices that have
// notes are handled, a flag bit must mark each setting as present, and a value the track already
// has at time 0 is not inserted again.
void CMidiSong::AddMixerEvents() {
  CMidDoc* doc = m_pDoc;
  if (!doc) return;
  CurrentMidDoc current(doc);
  BeginUndoGroup(nullptr);
  for (auto& tp : m_tracks) {
    if (!tp) continue;
    CMidiTrack& t = *tp;
    int voices = std::min(t.GetVoiceCount(), 16);
    for (int v = 0; v < voices; ++v) {
      if (t.CountNotes(v, false) <= 0) continue;
      const ChannelState& st = doc->Channel(t.VoicePort(v), t.VoiceOutChannel(v));
      if ((st.flags & 0x01) && st.program != 0xFF && t.GetProgram(v, 0, nullptr) != st.program)
        t.InsertProgramChange(v, 0, st.program);
      if ((st.flags & 0x02) && t.GetController(v, 7, 0, nullptr) != st.volume) t.InsertControlChange(v, 0, 7, st.volume);
      if ((st.flags & 0x04) && t.GetController(v, 10, 0, nullptr) != st.pan) t.InsertControlChange(v, 0, 10, st.pan);
    }
  }
  EndUndoGroup(nullptr);
}

bool CMidiSong::Deselect(CMidiEvent* e) {
  if (!e || !e->m_wSelHandle || m_selection.GetAt(e->m_wSelHandle) != e) return false;
  m_selection.RemoveAt(e->m_wSelHandle);
  e->m_wSelHandle = 0;
  return true;
}

// The hint goes out even when nothing was selected, then with kNoTrack and a count of 0. Otherwise
// its track is that of the last event removed.
void CMidiSong::DeselectAll() {
  int track = kNoTrack;
  int count = 0;
  while (CMidiObject* o = m_selection.GetTail()) {
    auto* e = static_cast<CMidiEvent*>(o);
    track = e->m_cTrack;
    m_selection.RemoveTail();
    e->m_wSelHandle = 0;
    ++count;
  }
  if (m_pDoc) {
    MidiHintRecord r;
    r.track = track;
    r.count = count;
    m_pDoc->UpdateViews(nullptr, kHintSelection, &r);
  }
}

void CMidiSong::SelectRange(DWORD mask) {
  CMidDoc* doc = m_pDoc;
  if (!doc) return;
  CurrentMidDoc current(doc);
  const LONG s = doc->m_lSelStart, e = doc->m_lSelEnd;
  // The selected tracks in plain time order, the selection's end included.
  CMidiPlayIterator it(this, 0, TrackCount() - 1, kGroupAll, s, s, e, CMidiTrack::kSelected, CMidiTrack::kSelected,
                       false);
  std::vector<CMidiEvent*> inside;
  // Events are gathered first and selected afterward, so no selecting happens while the iterator
  // is running.
  while (it.Next())
    if (CMidiEvent* ev = it.Current(); ev && ev->MatchesClassMask(mask)) inside.push_back(ev);
  for (CMidiEvent* ev : inside) {
    if (ev->GetPartnerIfEnd() == nullptr && ev->GetPartnerIfBegin() != nullptr) continue;  // an opening event
    if (CMidiEvent* open = ev->GetPartnerIfEnd()) {
      // A pair is selected through its closing event, and only when it lies wholly inside.
      LONG ot = open->AbsTime();
      // With a range of 100 to 200, a note from 50 to 150 is dropped here because its opening
      // event lies before the range.
      if (ot < s || ot > e) continue;
    }
    ev->Select(true, false, nullptr);
  }
}

// INT_MAX for either end keeps the document's present value, and reversed ends are swapped. An
// empty range deselects all tracks and events; a real range with no track selected selects every
// track first.
void CMidiSong::SetSelectionRange(LONG start, LONG end, DWORD mask) {
  CMidDoc* doc = m_pDoc;
  if (!doc) return;
  CurrentMidDoc current(doc);
  if (start == INT_MAX) start = doc->m_lSelStart;
  if (end == INT_MAX) end = doc->m_lSelEnd;
  if (end < start) std::swap(start, end);
  LONG oldStart = doc->m_lSelStart, oldEnd = doc->m_lSelEnd;
  // Taken before the flags change, so that tracks losing their selection are still told to redraw
  // below.
  std::vector<bool> wasSelected;
  bool any = false;
  for (auto& t : m_tracks) {
    wasSelected.push_back(t && (t->m_wFlags & CMidiTrack::kSelected));
    any = any || wasSelected.back();
  }
  if (start >= end) {
    for (auto& t : m_tracks)
      if (t) t->m_wFlags &= ~CMidiTrack::kSelected;
    ClearSelection();
  } else if (!any) {
    for (auto& t : m_tracks)
      if (t) t->m_wFlags |= CMidiTrack::kSelected;
  }
  doc->m_lSelStart = start;
  doc->m_lSelEnd = end;
  SelectRange(mask);
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    CMidiTrack* t = m_tracks[i].get();
    if (!t || !(wasSelected[i] || (t->m_wFlags & CMidiTrack::kSelected))) continue;
    MidiHintRecord r;
    r.track = t->m_cIndex;
    // The hint covers the old and new ranges together, with its count field carrying the end time:
    // going from 100..200 to 150..400 sends 100 and 400.
    r.value = std::min(oldStart, start);
    r.count = static_cast<int>(std::max(oldEnd, end));
    doc->UpdateViews(nullptr, 28, &r);
  }
}

// Derives one time base from the other at the tempo in force. SMPTE songs keep the ticks per
// second fixed, others the ticks per whole: 384 at 500000 gives 192 per second. The products need
// 64 bits, as 3840 ticks times 1000000 already passes 32.
void CMidiSong::UpdateTimeBaseAt(LONG time, LONG tempo, int num, int den) {
  CMidDoc* doc = m_pDoc;
  if (!doc) return;
  if (tempo == 0) tempo = GetTempoAt(time);
  if (tempo <= 0) tempo = 500000;
  if (doc->m_bSmpte) {
    doc->m_nTicksPerWhole = static_cast<int>((static_cast<long long>(doc->m_nSecondTimeBase) * tempo * 4 + 500000) / 1000000);
  } else {
    doc->m_nSecondTimeBase =
        static_cast<int>((static_cast<long long>(doc->m_nTicksPerWhole) * 1000000 + 500000) / (static_cast<long long>(tempo) * 4));
  }
  // Here den is a power of two, so 0 is a real value and only a negative one asks for a lookup;
  // for num, 0 does.
  if (num == 0 || den < 0) {
    int n = 4, d = 2;
    GetTimeSignatureAt(time, &n, &d, nullptr, nullptr);
    if (num == 0) num = n;
    if (den < 0) den = d;
  }
  doc->m_nNumerator = num;
  doc->m_nDenomLog2 = den;
  // The bases at time 0 are kept separately, so later tempo changes do not overwrite them.
  if (time == 0) {
    doc->m_nBaseTicksPerWhole = doc->m_nTicksPerWhole;
    doc->m_nBaseSecondTimeBase = doc->m_nSecondTimeBase;
  }
}

}  // namespace midi
