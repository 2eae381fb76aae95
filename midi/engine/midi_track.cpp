/*
 * Maintains one track's list of events in time order, together with what is derived from it: the
 * bar chain with its groups and page heads, the item counts, and the note counts and output
 * channels of sixteen voices. Events and bars name each other by handle, 0 meaning none, so stored
 * handles must be reset or relinked whenever the list changes. Lookups by time stop at the first
 * later event and therefore depend on the order that RepositionEvent restores. Voice counts are
 * kept in the track and again in the song, and a voice's first note triggers the choice of its
 * channel. Methods that need the document take the current one and fall back to a plain result
 * when there is none.
 */
#include "midi/engine/midi_track.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "midi/engine/bar_chain.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/name_sets.h"
#include "midi/engine/player.h"
#include "platform/text/cstring.h"

namespace midi {

// COLORREF holds blue, green and red from the high byte down, so 0x0000FF is red and 0xFF0000 is
// blue.
const COLORREF g_aVoiceColours[16] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x0080FF,
                                      0x808080, 0x000080, 0x008000, 0x800000, 0x808000, 0x800080, 0x008080, 0xC0C0C0};

namespace {
CMidDoc* Doc() { return g_pCurMidDoc; }
}  // namespace

// Voice v starts on port 0, channel v, because a map word keeps the channel in its low four bits
// and the port above them. 0xFF in a voice key means that it is not set; GetVoiceColour tests for
// it.
CMidiTrack::CMidiTrack() {
  for (int v = 0; v < 16; ++v) {
    m_aVoiceMap[static_cast<std::size_t>(v)] = static_cast<WORD>(v);
    m_aVoiceKeys[static_cast<std::size_t>(v)] = {0xFF, 0xFF};
  }
}

// The events go first, while the track is still whole. The views then get just the track's index,
// not a pointer to an object that is about to vanish.
CMidiTrack::~CMidiTrack() {
  DeleteAllEvents();
  if (CMidDoc* doc = Doc()) {
    MidiHintRecord r;
    r.track = m_cIndex;
    doc->UpdateViews(nullptr, kHintTrackDeleted, &r);
  }
}

void CMidiTrack::DeleteAllEvents() {
  // Last to first, as removing the tail would, but the list is dropped as a whole at the end instead of handle by
  // handle: leaving the selection and the events' destructors do not read the track's list.
  for (WORD h = m_events.TailHandle(); h != 0;) {
    const WORD prev = m_events.GetPrev(h);
    auto* e = static_cast<CMidiEvent*>(m_events.GetAt(h));
    if (e) {
      e->LeaveSelection();
      delete e;
    }
    h = prev;
  }
  // Everything below was derived from the list and would otherwise keep handles of deleted events.
  // NoteBarChainChange without an argument also drops the remembered bar place.
  m_events.RemoveAll();
  m_wEndOfTrackItems = m_wTrackNameItems = 0;
  NoteBarChainChange();
  m_wBarCount = 0;
  m_wFirstBar = m_wLastBar = m_wLastGroupHead = 0;
  m_aPageFirstBars = {};
  m_wNameEvent = m_wInstrEvent = 0;
}

// Works out all group and page heads from the bar chain in one pass. Consecutive bars for which
// SameGroup holds form a group, and just its first bar carries group links; the others keep 0. The
// walk ends at `leaving`, so that bar and those behind it are not visited.
void CMidiTrack::RelinkBarGroups(WORD leaving) {
  m_aPageFirstBars = {};
  m_wLastGroupHead = 0;
  CMidiBar* prev = nullptr;
  CMidiBar* lastHead = nullptr;
  for (CMidiEvent* e = At(m_wFirstBar); e; e = At(e->AsBar()->m_wNextBar)) {
    CMidiBar* b = e->AsBar();
    if (!b || b->m_wHandle == leaving) break;
    b->m_wNextGroup = b->m_wPrevGroup = 0;
    if (!prev || !prev->SameGroup(*b)) {
      if (lastHead) {
        lastHead->m_wNextGroup = b->m_wHandle;
        b->m_wPrevGroup = lastHead->m_wHandle;
      }
      lastHead = b;
    }
    // The first bar met for a page becomes its head, since later ones find the slot filled. Pages
    // from kPageHeads on have no slot and are passed over.
    BYTE page = b->m_abScoreKey[1];
    if (page < kPageHeads && !m_aPageFirstBars[page]) m_aPageFirstBars[page] = b->m_wHandle;
    prev = b;
  }
  m_wLastGroupHead = lastHead ? lastHead->m_wHandle : 0;
}

// Does the work of RelinkBarGroups for one bar that joined or left, touching just the
// neighbourhood. The bar chain must already show the change, because the walk follows NextBar.
// `before` and `after` are the neighbours, null at the ends of the chain. Whenever the new page
// head can't be told from these neighbours, it falls back to the full pass.
void CMidiTrack::RelinkBarGroupsAround(CMidiBar* before, CMidiBar* after, WORD bar, BYTE page, bool joined) {
  if (m_wFirstBar == 0) {
    RelinkBarGroups();
    return;
  }
  if (page < kPageHeads) {
    WORD& head = m_aPageFirstBars[page];
    if (joined) {
      // The new bar heads its page unless a bar of that page stands before it.
      if (!(before && before->m_abScoreKey[1] == page)) {
        if (head == 0 || (after && head == after->m_wHandle)) {
          head = bar;
        } else {
          RelinkBarGroups();
          return;
        }
      }
    } else if (head == bar) {
      // The leaving bar headed its page: the next bar takes over if it is on the same page,
      // otherwise the full pass looks for one.
      if (after && after->m_abScoreKey[1] == page) {
        head = after->m_wHandle;
      } else {
        RelinkBarGroups();
        return;
      }
    }
  }
  // Heads before the group that holds `before` keep their links; from that group's head on, the heads are worked
  // out again up to the first head behind `after`, whose standing did not change.
  CMidiBar* start = before;
  if (start)
    while (CMidiBar* p = start->PrevBar()) {
      if (!p->SameGroup(*start)) break;
      start = p;
    }
  // Read before the loop clears the links of `start`; it is the last head in front of the stretch
  // being redone.
  CMidiBar* lastHead = start ? start->PrevGroup() : nullptr;
  if (!start) {
    CMidiEvent* f = At(m_wFirstBar);
    start = f ? f->AsBar() : nullptr;
  }
  bool passed = false;
  CMidiBar* prev = start ? start->PrevBar() : nullptr;
  for (CMidiBar* b = start; b; b = b->NextBar()) {
    const bool isHead = !prev || !prev->SameGroup(*b);
    // Example: groups A A, B B, C C, and a bar leaves between the two B bars. `start` is the first
    // B and `after` the second. Once the second B is done, the first C is a head behind the
    // change: it is tied to B and the walk ends, with m_wLastGroupHead still right. If `after` is
    // null, the loop runs to the end of the chain and the last head is stored below.
    if (isHead && passed) {
      // Behind the change: this head and everything after it stand as before.
      b->m_wPrevGroup = lastHead ? lastHead->m_wHandle : 0;
      if (lastHead) lastHead->m_wNextGroup = b->m_wHandle;
      return;
    }
    b->m_wNextGroup = b->m_wPrevGroup = 0;
    if (isHead) {
      if (lastHead) {
        lastHead->m_wNextGroup = b->m_wHandle;
        b->m_wPrevGroup = lastHead->m_wHandle;
      }
      lastHead = b;
    }
    if (b == after) passed = true;
    prev = b;
  }
  m_wLastGroupHead = lastHead ? lastHead->m_wHandle : 0;
}

// Marks the bar chain as changed by raising a counter. The remembered place counts as valid only
// while its stamp equals that counter, so raising it discards the place unless the place is found
// at or shortly before `lastUnchanged`. Without that bar nothing can be kept.
void CMidiTrack::NoteBarChainChange(const CMidiBar* lastUnchanged) {
  // Bars are put and cleared near the end of the chain while the lookups ask for the bars just before: the kept
  // place is looked for a few bars back only.
  constexpr int kPlaceLookBack = 16;
  bool keep = false;
  if (lastUnchanged && m_atOrAfterPlace.bar && m_atOrAfterPlace.changes == m_dwBarChainChanges) {
    const CMidiBar* b = lastUnchanged;
    for (int i = 0; b && i < kPlaceLookBack; ++i, b = BarOf(*this, b->m_wPrevBar)) {
      if (b->m_wHandle == m_atOrAfterPlace.bar) {
        keep = true;
        break;
      }
    }
  }
  ++m_dwBarChainChanges;
  // Carries the place over to the new count: with the counter going from 41 to 42, a kept place is
  // stamped 42 and stays usable.
  if (keep) m_atOrAfterPlace.changes = m_dwBarChainChanges;
}

// Builds the chain anew from the order of the event list, so the list must be in its final order
// first. Groups come last because RelinkBarGroups walks the links made here.
void CMidiTrack::RebuildBarChain() {
  NoteBarChainChange();
  CMidiBar* prev = nullptr;
  m_wFirstBar = m_wLastBar = 0;
  m_wBarCount = 0;
  for (CMidiEvent* e = First(); e; e = NextOf(*e)) {
    CMidiBar* b = e->AsBar();
    if (!b) continue;
    b->m_wPrevBar = prev ? prev->m_wHandle : 0;
    b->m_wNextBar = 0;
    if (prev) prev->m_wNextBar = b->m_wHandle;
    else m_wFirstBar = b->m_wHandle;
    m_wLastBar = b->m_wHandle;
    ++m_wBarCount;
    prev = b;
  }
  RelinkBarGroups();
}

// `change` is the difference to add, negative when an item leaves. The end-of-track count lets
// RepositionEvent skip its search when the track holds no such item.
void CMidiTrack::CountListedItem(const CMidiEvent& e, int change) {
  if (e.IsEndOfTrack())
    m_wEndOfTrackItems = static_cast<WORD>(m_wEndOfTrackItems + change);
  else if (e.IsMetaType(kMetaTrackName))
    m_wTrackNameItems = static_cast<WORD>(m_wTrackNameItems + change);
}

// ---------------------------------------------------------------------------------------------------------------
// Names.
int CMidiTrack::GetName(char* buf, int size, int flags) const {
  // The result is cut to fit and always ends in a zero: "Piano" with a size of 4 gives "Pia" and
  // returns 3. With no buffer or no room it returns 0 and writes nothing.
  std::string s = GetName(flags);
  if (!buf || size <= 0) return 0;
  int n = std::min<int>(static_cast<int>(s.size()), size - 1);
  std::memcpy(buf, s.data(), static_cast<std::size_t>(n));
  buf[n] = 0;
  return n;
}

std::string CMidiTrack::GetName(int flags) const {
  std::string out;
  bool number = false;
  if (flags & kNameNumber) {
    CString s;
    if (flags & kNameLong) s.Format(24709u, static_cast<unsigned>(m_lNumber));
    else s.Format("%2u", static_cast<unsigned>(m_lNumber));
    out = s.str();
    number = true;
  }
  // Searches from the head of the track, so the earliest event of the type supplies the text.
  auto firstMeta = [&](int type) -> const CMidiMetaEvent* {
    for (CMidiEvent* e = First(); e; e = NextOf(*e))
      if (e->IsMetaType(type)) return static_cast<const CMidiMetaEvent*>(e);
    return nullptr;
  };
  if (flags & kNameTrack) {
    if (const CMidiMetaEvent* m = firstMeta(kMetaTrackName)) {
      if (number) out += " : ";
      out += m->Text();
      if (!(flags & kNameInstrument)) return out;
      out += " / ";
    }
  }
  if (flags & kNameInstrument) {
    if (const CMidiMetaEvent* m = firstMeta(kMetaInstrument)) {
      if (number) out += " : ";
      out += m->Text();
    }
  }
  return out;
}

// Inserts the name at time 0 as one undo group. Null text counts as empty, and m_wNameEvent keeps
// its former value when the insertion fails.
void CMidiTrack::SetTrackName(const char* text, bool notify) {
  CMidDoc* doc = Doc();
  if (!doc) return;
  BeginUndoGroup(nullptr);
  CMidiMetaEvent name(kMetaTrackName, static_cast<LONG>(std::strlen(text ? text : "")), text);
  name.m_lTime = 0;
  WORD h = name.InsertByTime(*this, true, true, 0, 0, false, true);
  if (h) m_wNameEvent = h;
  EndUndoGroup(nullptr);
  if (notify) {
    MidiHintRecord r;
    r.track = m_cIndex;
    doc->UpdateViews(nullptr, kHintTrackRenamed, &r);
    // A name given with notice is the user's, and becomes the part's name in the score. The conversion names
    // its tracks after the parts without notice, which must not detach the parts from their instruments.
    doc->SyncTrackNameToScore(*this);
  }
}

// Leaves three events at time 0 in this order: channel prefix, instrument name, program change.
// They are made from last to first, each placed before the handle of the one already there.
// Returns the program change's handle, or 0 when that could not be inserted, in which case nothing
// else is attempted.
WORD CMidiTrack::SetInstrument(int voice, const char* text, int program, bool notify) {
  CMidDoc* doc = Doc();
  if (!doc) return 0;
  BeginUndoGroup(nullptr);
  WORD pc = InsertProgramChange(voice, 0, program);
  if (!pc) {
    EndUndoGroup(nullptr);
    return 0;
  }
  LONG len = static_cast<LONG>(std::strlen(text ? text : ""));
  CMidiEvent* before = At(m_events.GetPrev(pc));
  WORD instr = 0;
  // A name standing directly before the program change is rewritten in place instead of getting a
  // second one beside it. Its old content is recorded for undo before SetData overwrites it.
  if (before && before->IsMetaType(kMetaInstrument)) {
    before->UndoRecordChange(nullptr);
    static_cast<CMidiMetaEvent*>(before)->SetData(reinterpret_cast<const BYTE*>(text ? text : ""), len, true);
    instr = before->m_wHandle;
  } else {
    CMidiMetaEvent name(kMetaInstrument, len, text);
    name.m_lTime = 0;
    // Backward from the program change: it lands just before it.
    instr = name.InsertByTime(*this, false, false, pc, 0, false, true);
  }
  if (instr) {
    m_wInstrEvent = instr;
    CMidiEvent* prior = At(m_events.GetPrev(instr));
    // The prefix is reused only if it names this very channel; voice 19 is compared as channel 3.
    // The size test comes before the byte is read because the data could be empty.
    bool hasPrefix = prior && prior->IsMetaType(kMetaChannelPrefix) && prior->GetDataBytes() &&
                     static_cast<CMidiMetaEvent*>(prior)->DataSize() >= 1 && prior->GetDataBytes()[0] == (voice & 15);
    if (!hasPrefix) {
      BYTE v = static_cast<BYTE>(voice & 15);
      CMidiMetaEvent prefix(kMetaChannelPrefix, 1, &v);
      prefix.m_lTime = 0;
      prefix.InsertByTime(*this, false, false, instr, 0, false, true);
    }
  }
  EndUndoGroup(nullptr);
  if (notify) {
    MidiHintRecord r;
    r.track = m_cIndex;
    doc->UpdateViews(nullptr, 9, &r);
  }
  return pc;
}

WORD CMidiTrack::InsertKeySignature(int sharps, bool minor, LONG time) {
  if (time < 0) time = 0;
  // The standard MIDI file stores sharps as a signed byte, with flats negative: three flats, -3,
  // become 0xFD. The second byte is 1 for minor.
  BYTE d[2] = {static_cast<BYTE>(static_cast<signed char>(sharps)), static_cast<BYTE>(minor ? 1 : 0)};
  CMidiMetaEvent key(kMetaKeySig, 2, d);
  key.m_lTime = time;
  BeginUndoGroup(nullptr);
  WORD h = key.InsertByTime(*this, true, false, 0, 0, false, true);
  EndUndoGroup(nullptr);
  return h;
}

// Returns the last program change of the voice at or before `time`, or 0 if there is none. A voice
// without counted notes also gives 0, whatever changes the track holds. `handle` is written only
// on a hit, so the caller must preset it.
int CMidiTrack::GetProgram(int voice, LONG time, WORD* handle) const {
  if (m_aNoteCounts[static_cast<std::size_t>(voice & 15)] == 0) return 0;
  int program = 0;
  for (CMidiEvent* e = First(); e && e->AbsTime() <= time; e = NextOf(*e)) {
    if (e->GetClass() == MidiClass::ProgramChange && e->GetChannel() == (voice & 15)) {
      program = e->GetData1();
      if (handle) *handle = e->m_wHandle;
    }
  }
  return program;
}

namespace {
WORD InsertChannelEventAt(CMidiTrack& t, CMidiEvent& ev, LONG time) {
  CMidDoc* doc = g_pCurMidDoc;
  if (!doc) return 0;
  if (time < 0) time = 0;
  ev.m_lTime = time;
  // The search starts from the nearer end of the song: with a length of 1000, time 300 goes
  // forward and time 500 backward.
  bool forward = time < doc->GetSongLength() / 2;
  return ev.InsertByTime(t, forward, true, 0, 0, false, false);
}
}  // namespace

WORD CMidiTrack::InsertProgramChange(int voice, LONG time, int program) {
  CMidiProgramChange pc(voice, program);
  WORD h = InsertChannelEventAt(*this, pc, time);
  if (h) At(h)->NotifyViews(kHintChanged, nullptr, 0);
  return h;
}

// Like GetProgram, the last match up to `time` wins and `handle` stays untouched without one. Here
// a voice with no notes is searched too.
int CMidiTrack::GetController(int voice, int number, LONG time, WORD* handle) const {
  int value = 0;
  for (CMidiEvent* e = First(); e && e->AbsTime() <= time; e = NextOf(*e)) {
    if (e->IsController(number) && e->GetClass() == MidiClass::ControlChange && e->GetChannel() == (voice & 15)) {
      value = e->GetData2();
      if (handle) *handle = e->m_wHandle;
    }
  }
  return value;
}

WORD CMidiTrack::InsertControlChange(int voice, LONG time, int number, int value) {
  CMidiControlChange cc(voice, number, value);
  return InsertChannelEventAt(*this, cc, time);
}

// ---------------------------------------------------------------------------------------------------------------
// Placement.
void CMidiTrack::RestoreTimeOrder(WORD from) {
  CMidiEvent* e = from ? At(from) : First();
  if (!e) return;
  for (CMidiEvent* next = NextOf(*e); next; e = next, next = NextOf(*e)) {
    if (next->IsEndOfTrack() || next->AbsTime() >= e->AbsTime()) continue;
    // The item moves back before the run of later items; the walk goes on from where it stood.
    CMidiEvent* stay = e;
    RepositionEvent(next->m_wHandle);
    next = stay;
  }
}

// Puts one event where its time belongs and returns 1 if it moved. Before that it stretches the
// end-of-track item, the song length and m_lEndTime to cover the new time, so none of them ends
// before the event.
int CMidiTrack::RepositionEvent(WORD h) {
  CMidiEvent* e = At(h);
  CMidDoc* doc = Doc();
  if (!e || !doc) return 0;
  if (e->AbsTime() < 0) e->SetEventTime(0);
  LONG t = e->AbsTime();
  CMidiEvent* eot = nullptr;
  for (CMidiEvent* x = m_wEndOfTrackItems ? Last() : nullptr; x; x = PrevOf(*x))
    if (x->IsEndOfTrack()) {
      eot = x;
      break;
    }
  if (eot && eot != e && eot->AbsTime() < t) {
    eot->UndoRecordChange(nullptr);
    eot->SetEventTime(t);
    // The end-of-track item must also be last in the list, not just late enough; handle 0 as the
    // target puts it at the tail.
    if (Last() != eot) {
      m_events.MoveBefore(0, eot->m_wHandle);
      eot->NotifyViews(kHintMoved, nullptr, 0);
    } else {
      eot->NotifyViews(kHintChanged, nullptr, 0);
    }
  }
  if (t > doc->GetSongLength()) doc->SetSongLength(t, true, true, nullptr);
  if (t > m_lEndTime) m_lEndTime = t;
  if (e->IsEndOfTrack()) return 0;
  // Only strictly earlier events are passed here and only strictly later ones in the backward
  // walk, so events of equal time keep their order. An event whose time goes from 0 to 200 in a
  // list 100, 200, 200 lands before the first 200.
  CMidiEvent* x = NextOf(*e);
  bool passed = false;
  while (x && !x->IsEndOfTrack() && x->AbsTime() < t) {
    passed = true;
    x = NextOf(*x);
  }
  if (passed) {
    e->UndoRecordChange(nullptr);
    m_events.MoveBefore(x ? x->m_wHandle : 0, h);
    return 1;
  }
  x = PrevOf(*e);
  CMidiEvent* lastPassed = nullptr;
  // End-of-track items are passed whatever their time, so an event that stood behind one comes to
  // stand before it.
  while (x && (x->IsEndOfTrack() || x->AbsTime() > t)) {
    lastPassed = x;
    x = PrevOf(*x);
  }
  if (lastPassed) {
    e->UndoRecordChange(nullptr);
    m_events.MoveAfter(x ? x->m_wHandle : 0, h);
    return 1;
  }
  return 0;
}

// Lets the note given by `h`, called Y, win over other notes X of the same pitch and voice. With Y
// from 100 to 200, X 50-300 is split into 50-100 and 200-300, X 50-150 is cut to 50-100, X 150-250
// starts at 200, and X 120-180 is deleted. Notes that merely touch Y stay. `h` can be either end
// of Y. Returns 0 when nothing changed.
int CMidiTrack::ResolveNoteOverlap(WORD h) {
  CMidDoc* doc = Doc();
  CMidiEvent* ev = At(h);
  if (!doc || !ev || !ev->IsNote()) return 0;
  auto* y = static_cast<CMidiNote*>(ev);
  if (y->IsNoteOff()) y = static_cast<CMidiNote*>(y->GetPartner());
  auto* yOff = y ? static_cast<CMidiNote*>(y->GetPartner()) : nullptr;
  // A note without both ends, or of no length, has no extent to compare and is deleted itself.
  if (!y || !yOff || y->AbsTime() == yOff->AbsTime()) {
    (y ? y : static_cast<CMidiNote*>(ev))->DeleteWithUndo(this, true, nullptr);
    return kHintDeleted;
  }
  const LONG ys = y->AbsTime(), ye = yOff->AbsTime();
  const int pitch = y->Pitch(), voice = y->GetChannel();
  // The notes X of the same pitch and voice around Y, by their note-on handles.
  std::vector<WORD> xs;
  CMidiEvent* start = y;
  while (PrevOf(*start) && PrevOf(*start)->AbsTime() >= ys) start = PrevOf(*start);
  // Collects each X once, whichever of its two ends is met. The walk can stop at the first
  // matching event at or behind Y's end: it either closes a note that reaches over Y or begins
  // after it.
  for (CMidiEvent* e = start; e; e = NextOf(*e)) {
    if (e != y && e != yOff && e->IsNote() && e->GetData1() == pitch && e->GetChannel() == voice) {
      auto* n = static_cast<CMidiNote*>(e);
      CMidiNote* on = n->IsNoteOn() ? n : static_cast<CMidiNote*>(n->GetPartner());
      if (on && std::find(xs.begin(), xs.end(), on->m_wHandle) == xs.end()) xs.push_back(on->m_wHandle);
      if (e->AbsTime() >= ye) break;
    }
  }
  int result = 0;
  // Notes before Y's start with no partner in view are found through a backward search as well. Such a note ends
  // after Y's start, so its note-off stands at or after `start`: the forward walk over the offs there tells how far
  // back the earliest of them begins, and the backward search stops before that time (converted notes go in at
  // the end of a track, where this walk is short and the walk back over the whole track would not be).
  LONG earliest = std::numeric_limits<LONG>::max();
  for (CMidiEvent* e = start; e; e = NextOf(*e)) {
    if (e == y || e == yOff || !e->IsNote() || e->IsNoteOn() || e->GetData1() != pitch || e->GetChannel() != voice)
      continue;
    CMidiEvent* on = e->GetPartner();
    if (on && on->IsNote() && on->IsNoteOn() && on->GetPartner() == e && on->AbsTime() < ys)
      earliest = std::min(earliest, on->AbsTime());
  }
  for (CMidiEvent* e = PrevOf(*start); e && e->AbsTime() >= earliest; e = PrevOf(*e)) {
    if (e->IsNote() && e->IsNoteOn() && e->GetData1() == pitch && e->GetChannel() == voice) {
      CMidiEvent* off = e->GetPartner();
      if (off && off->AbsTime() > ys && std::find(xs.begin(), xs.end(), e->m_wHandle) == xs.end())
        xs.push_back(e->m_wHandle);
    }
  }
  // The events are looked up again by handle in each round, because the branches below insert,
  // move and delete events of this track.
  for (WORD xh : xs) {
    auto* xOn = static_cast<CMidiNote*>(At(xh));
    if (!xOn || !xOn->IsNote()) continue;
    auto* xOff = static_cast<CMidiNote*>(xOn->GetPartner());
    if (!xOff) continue;
    LONG xs0 = xOn->AbsTime(), xe = xOff->AbsTime();
    if (xs0 < ys && xe > ys && xe > ye) {
      // Split X around Y.
      CMidiNote cutOff(*xOff);
      // The copy must not share the original's selection entry or partner; its partner is set
      // below once both new ends exist.
      cutOff.m_wSelHandle = 0;
      cutOff.SetPartner(nullptr);
      WORD hCut = cutOff.LinkCloneIntoTrack(*this, false, y->m_wHandle);
      CMidiNote restart(*xOn);
      restart.m_wSelHandle = 0;
      restart.SetPartner(nullptr);
      WORD hRestart = restart.LinkCloneIntoTrack(*this, true, yOff->m_wHandle);
      if (!hCut || !hRestart) continue;
      auto* pCut = static_cast<CMidiNote*>(At(hCut));
      auto* pRestart = static_cast<CMidiNote*>(At(hRestart));
      pCut->SetEventTime(ys);
      pRestart->SetEventTime(ye);
      xOn->UndoRecordChange(nullptr);
      xOff->UndoRecordChange(nullptr);
      // The four ends are paired anew: the old note-on with the new note-off before Y, and the new
      // note-on behind Y with the old note-off. The old ends were recorded for undo first, with
      // their former partners.
      xOn->SetPartner(pCut);
      pCut->SetPartner(xOn);
      pRestart->SetPartner(xOff);
      xOff->SetPartner(pRestart);
      pRestart->OnJoinTrack(this);
      // The second part may begin in a later measure.
      if (WORD bar = FindBarAtTime(*this, ye)) pRestart->Reparent(At(bar)->AsBar(), false, true);
      pCut->UndoRecordInsert(nullptr);
      pRestart->UndoRecordInsert(nullptr);
      pRestart->NotifyViews(kHintInserted, nullptr, 0);
      result = kHintChanged;
    } else if (xs0 < ys && xe > ys) {
      // This also covers an X that ends together with Y: 50-200 becomes 50-100. The note-off is
      // placed before Y's note-on, so at time 100 the old note ends before the new one begins.
      xOff->UndoRecordChange(nullptr);
      xOff->SetEventTime(ys);
      m_events.MoveBefore(y->m_wHandle, xOff->m_wHandle);
      xOff->NotifyViews(kHintMoved, nullptr, 0);
      result = kHintChanged;
    } else if (xs0 >= ys && xs0 < ye && xe > ye) {
      // The note-on leaves the track with its old time and joins again at its new one, so the
      // calls must stay around the move. Its new start can fall in another bar, hence the new
      // parent.
      xOn->OnLeaveTrack(this);
      xOn->UndoRecordChange(nullptr);
      xOn->SetEventTime(ye);
      m_events.MoveAfter(yOff->m_wHandle, xOn->m_wHandle);
      xOn->OnJoinTrack(this);
      if (WORD bar = FindBarAtTime(*this, ye)) xOn->Reparent(At(bar)->AsBar(), false, true);
      xOn->NotifyViews(kHintMoved, nullptr, 0);
      result = kHintChanged;
    } else if (xs0 >= ys && xe <= ye) {
      xOn->DeleteWithUndo(this, true, nullptr);
      result = kHintChanged;
    }
  }
  if (result) doc->SetModifiedFlag();
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Voices.
int CMidiTrack::RegisterVoiceKey(BYTE low, BYTE high, int mode) {
  // In these two modes a setting from the score link, if it is not negative, makes the track use a
  // single key, and its notes go to voice 0.
  if (mode == 2 || mode == 5) {
    CMidDoc* doc = Doc();
    if (!doc) return 0;
    int setting = ScoreLink().getVoiceSetting ? ScoreLink().getVoiceSetting(*doc, *this) : -1;
    if (setting >= 0) {
      m_aVoiceKeys[0] = {static_cast<BYTE>(setting), high};
      m_wVoiceKeys = 1;
      return 0;
    }
  }
  for (int i = 0; i < m_wVoiceKeys; ++i)
    if (m_aVoiceKeys[static_cast<std::size_t>(i)][0] == low && m_aVoiceKeys[static_cast<std::size_t>(i)][1] == high) return i;
  // A new pair takes the next free voice. When all sixteen are in use, further pairs share voice
  // 0.
  if (m_wVoiceKeys < 16) {
    m_aVoiceKeys[m_wVoiceKeys] = {low, high};
    return m_wVoiceKeys++;
  }
  return 0;
}

// The number of voices to offer. A track without registered keys counts as having 4. In mode 5 the
// key count is not held to the limit: 6 keys with a limit of 4 give 6, while mode 2 gives 4.
int CMidiTrack::GetVoiceCount() const {
  CMidDoc* doc = Doc();
  if (!doc) return 16;
  int limit = doc->GetVoiceLimit();
  if (!doc->m_bLinked) return limit;
  int keys = m_wVoiceKeys ? m_wVoiceKeys : 4;
  switch (doc->GetVoiceMode()) {
    case 2: return std::min(keys, limit);
    case 1: return std::min(limit, 4);
    case 5: return keys;
    default: return limit;
  }
}

COLORREF CMidiTrack::GetVoiceColour(int voice) const {
  CMidDoc* doc = Doc();
  voice &= 15;
  if (!doc || !doc->m_bLinked) return g_aVoiceColours[voice];
  int mode = doc->GetVoiceMode();
  if (mode == 5) return g_aVoiceColours[0];
  if (voice >= m_wVoiceKeys) return g_aVoiceColours[voice];
  const auto& key = m_aVoiceKeys[static_cast<std::size_t>(voice)];
  // Mode 2 colours by the second key byte through the document, other modes by the first one in
  // the fixed table, wrapped at 16: key 18 takes entry 2. Unset keys fall back to 0.
  if (mode == 2) return doc->GetInstrumentColour(key[1] == 0xFF ? 0 : key[1]);
  return g_aVoiceColours[key[0] == 0xFF ? 0 : key[0] % 16];
}

// Each call needs a later RemoveNoteFromVoice with the same voice and `moved`, or the counts of
// track and song drift apart from the notes. The channel is chosen on the step from 0 to 1 only.
void CMidiTrack::AddNoteToVoice(int voice, bool moved) {
  voice &= 15;
  m_dwVoiceMask |= 1u << voice;
  if (m_aNoteCounts[static_cast<std::size_t>(voice)]++ == 0) AssignVoiceChannel(voice);
  if (CMidDoc* doc = Doc()) {
    CMidiSong& song = doc->Song();
    ++song.m_aNoteCounts[static_cast<std::size_t>(voice)];
    song.m_dwVoiceGroupMask |= 1u << voice;
    if (moved) ++song.m_aMovedCounts[static_cast<std::size_t>(voice)];
  }
  if (moved) ++m_aMovedCounts[static_cast<std::size_t>(voice)];
}

void CMidiTrack::RemoveNoteFromVoice(int voice, bool moved) {
  voice &= 15;
  auto& c = m_aNoteCounts[static_cast<std::size_t>(voice)];
  // A mask bit is cleared when the last note goes, and a count already at 0 stays there. The voice
  // keeps its channel for later notes.
  if (c > 0 && --c == 0) m_dwVoiceMask &= ~(1u << voice);
  if (moved && m_aMovedCounts[static_cast<std::size_t>(voice)]) --m_aMovedCounts[static_cast<std::size_t>(voice)];
  if (CMidDoc* doc = Doc()) {
    CMidiSong& song = doc->Song();
    auto& s = song.m_aNoteCounts[static_cast<std::size_t>(voice)];
    if (s > 0 && --s == 0) song.m_dwVoiceGroupMask &= ~(1u << voice);
    if (moved && song.m_aMovedCounts[static_cast<std::size_t>(voice)]) --song.m_aMovedCounts[static_cast<std::size_t>(voice)];
  }
}

// A voice below 16 counts alone; 16 or more adds up the voices in the mask. Five notes of which
// two are moved give 3 without `includeMoved`.
LONG CMidiTrack::CountNotes(int voice, bool includeMoved) const {
  LONG n = 0;
  for (int v = 0; v < 16; ++v) {
    if (voice < 16 ? v != voice : !((m_dwVoiceMask >> v) & 1)) continue;
    n += m_aNoteCounts[static_cast<std::size_t>(v)];
    if (!includeMoved) n -= m_aMovedCounts[static_cast<std::size_t>(v)];
  }
  return n;
}

// Finds a free output channel for a voice and, if that channel has no program yet, copies the
// sound of a related voice to it and sends it to the player.
void CMidiTrack::AssignVoiceChannel(int voice) {
  CMidDoc* doc = Doc();
  // A file being read keeps its channels as they are.
  if (!doc || doc->m_bReadingFile) return;
  voice &= 15;
  WORD word = m_aVoiceMap[static_cast<std::size_t>(voice)];
  // Example: map word 0x25 is port 2, channel 5.
  int port = (word >> 4) & 0x7F, channel = word & 15;
  // A channel is taken when another voice that has notes maps to the same port and channel. Tracks
  // with the same m_lNumber may share it for the same voice.
  auto taken = [&](int ch) {
    WORD w = static_cast<WORD>((port << 4) | ch);
    for (CMidiTrack* t : doc->Song().AllTracks()) {
      for (int v = 0; v < 16; ++v) {
        if (t == this && v == voice) continue;
        if (t != this && t->m_lNumber == m_lNumber && v == voice) continue;
        if (t->m_aVoiceMap[static_cast<std::size_t>(v)] == w && t->m_aNoteCounts[static_cast<std::size_t>(v)] > 0) return true;
      }
    }
    return false;
  };
  while (taken(channel) && channel < 15) ++channel;
  m_aVoiceMap[static_cast<std::size_t>(voice)] = static_cast<WORD>((port << 4) | channel);
  ChannelState& st = doc->Channel(port, channel);
  // A program other than 0xFF has already been set for this channel and must not be replaced by a
  // copied one.
  if (st.program != 0xFF) return;
  // A model: the nearest lower voice of this track with notes, else the highest sounding voice of the track before.
  const ChannelState* model = nullptr;
  for (int v = voice - 1; v >= 0 && !model; --v)
    if (m_aNoteCounts[static_cast<std::size_t>(v)] > 0) model = &doc->Channel(VoicePort(v), VoiceOutChannel(v));
  if (!model && m_cIndex != kNoTrack) {
    if (CMidiTrack* before = doc->Song().GetTrack(m_cIndex - 1)) {
      for (int v = 15; v >= 0 && !model; --v)
        if (before->m_aNoteCounts[static_cast<std::size_t>(v)] > 0)
          model = &doc->Channel(before->VoicePort(v), before->VoiceOutChannel(v));
    }
  }
  if (!model || model->program == 0xFF) return;
  st.program = model->program;
  // The flag bits record what was set: 1 program, 2 volume, 4 pan. Volume and pan go out as
  // controllers 7 and 10, and only when they differ. The flags are sent last, when they are
  // complete.
  st.flags |= 0x01;
  SendPlayerWord(ProgramWord(port, channel, st.program));
  if (st.volume != model->volume) {
    st.volume = model->volume;
    st.flags |= 0x02;
    SendPlayerWord(ControllerWord(port, channel, 7, st.volume));
  }
  if (st.pan != model->pan) {
    st.pan = model->pan;
    st.flags |= 0x04;
    SendPlayerWord(ControllerWord(port, channel, 10, st.pan));
  }
  SendPlayerWord(CommandWord(0x81, port * 16 + channel, st.flags));
}

// Returns the former state. The views are told only if the state really changed and the document's
// time selection is not empty; its start travels in `value` and its end in `count`.
bool CMidiTrack::SetSelected(bool on) {
  bool was = (m_wFlags & kSelected) != 0;
  if (on) m_wFlags |= kSelected;
  else m_wFlags &= ~kSelected;
  CMidDoc* doc = Doc();
  if (was != on && doc && doc->m_lSelStart < doc->m_lSelEnd) {
    MidiHintRecord r;
    r.track = m_cIndex;
    r.value = doc->m_lSelStart;
    r.count = static_cast<int>(doc->m_lSelEnd);
    doc->UpdateViews(nullptr, kHintSelectRange, &r);
  }
  return was;
}

int CMidiTrack::VoiceNameSet(int voice) const {
  int port = VoicePort(voice);
  int device = MidiPortToDevice(port, false);
  // The mask keeps the index within 0 to 31.
  int set = g_aOutputDevices[static_cast<std::size_t>(device & 31)].setting1;
  // Devices start with a setting outside the twelve sets: they name through General MIDI.
  return (set >= 0 && set < kNameSets) ? set : 0;
}

std::string CMidiTrack::GetInstrumentName(int voice) const {
  // INT_MAX as the time makes the last program change of the voice in the whole track decide the
  // name.
  return InstrName(GetProgram(voice, INT_MAX, nullptr), VoiceNameSet(voice));
}

std::string CMidiTrack::GetDrumName(int voice) const { return DrumName(GetProgram(voice, INT_MAX, nullptr), VoiceNameSet(voice)); }

std::string CMidiTrack::GetVoiceSoundName(int voice) const {
  // Channels count from 0 here, so 9 is MIDI channel 10, the percussion channel of General MIDI.
  return VoiceOutChannel(voice) == 9 ? GetDrumName(voice) : GetInstrumentName(voice);
}

}  // namespace midi
