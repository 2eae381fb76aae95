/*
 * Gives the events of a MIDI track their behaviour: building them from a status byte or a packed
 * record, reading and writing them in a MIDI file, and answering them as packed short messages.
 * Reading starts with the factory, and the new event then takes its own bytes, with failed reads
 * turned into a result of 0. A note is two events, a note-on and a note-off, which find one
 * another by handle through their track, and tied notes are found by pitch, channel and equal
 * time. Much of the code relies on shared state: the current document, which may be null, and the
 * end offset of the chunk being read.
 */
#include "midi/engine/midi_events.h"

#include <algorithm>
#include <cstring>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_io.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"

namespace midi {

namespace {
// Null when no document is current, so callers test the result before using it.
CMidDoc* Doc() { return g_pCurMidDoc; }
LONG g_lReadLimit = -1;  // end offset of the chunk being read; -1 the end of the file
}  // namespace

// The limit is global and stays in force until the next call, so whoever sets it for a chunk must
// set the next one, or -1 for the whole file.
void SetReadLimit(LONG endOffset) { g_lReadLimit = endOffset; }
LONG ReadLimit() { return g_lReadLimit; }

// ---------------------------------------------------------------------------------------------------------------
// The factory of the packed forms.
std::unique_ptr<CMidiEvent> UnpackEvent(const BYTE* p, std::size_t n) {
  // A record is a fixed header followed by the fields of its class. Anything shorter than the
  // header is refused, which also makes the read of the class byte below legal.
  if (!p || n < static_cast<std::size_t>(CMidiEvent::kPackedEventSize)) return nullptr;
  std::unique_ptr<CMidiEvent> e;
  switch (static_cast<MidiClass>(p[CMidiEvent::kPackClass])) {
    case MidiClass::Event: e = std::make_unique<CMidiEvent>(); break;
    case MidiClass::Bar: e = std::make_unique<CMidiBar>(); break;
    case MidiClass::RepeatBar: e = std::make_unique<CMidiRepeatBar>(); break;
    case MidiClass::Note: e = std::make_unique<CMidiNote>(); break;
    case MidiClass::PolyPressure: e = std::make_unique<CMidiPolyPressure>(); break;
    case MidiClass::ControlChange: e = std::make_unique<CMidiControlChange>(); break;
    case MidiClass::ProgramChange: e = std::make_unique<CMidiProgramChange>(); break;
    case MidiClass::ChannelPressure: e = std::make_unique<CMidiChannelPressure>(); break;
    case MidiClass::PitchBend: e = std::make_unique<CMidiPitchBend>(); break;
    case MidiClass::SysEx: e = std::make_unique<CMidiSysEx>(); break;
    case MidiClass::Meta: e = std::make_unique<CMidiMetaEvent>(); break;
    case MidiClass::TimeCode: e = std::make_unique<CMidiTimeCode>(); break;
    case MidiClass::SongPosition: e = std::make_unique<CMidiSongPosition>(); break;
    case MidiClass::SongSelect: e = std::make_unique<CMidiSongSelect>(); break;
    case MidiClass::Simple: e = std::make_unique<CMidiSimpleEvent>(); break;
    case MidiClass::ChanCableMark: e = std::make_unique<CMidiChanCableMark>(); break;
    case MidiClass::Crescendo: e = std::make_unique<CMidiCrescendo>(); break;
    case MidiClass::ShortCresc: e = std::make_unique<CMidiShortCresc>(); break;
    default: return nullptr;
  }
  // The class sees just the bytes after the header and checks their count itself, so a truncated
  // or overlong record gives null and the half-built event is freed by its unique_ptr.
  if (!e->UnpackFields(p + CMidiEvent::kPackedEventSize, n - CMidiEvent::kPackedEventSize)) return nullptr;
  e->UnpackEventPart(p);
  return e;
}

// Channel messages are chosen by the high nibble, system messages by the whole byte. Status 0x93
// gives a note, as does 0x83; data bytes below 0x80 and the undefined 0xF4 and 0xF5 give null,
// which callers must expect.
std::unique_ptr<CMidiEvent> MakeEventForStatus(BYTE status) {
  switch (status & 0xF0) {
    case 0x80:
    case 0x90: return std::make_unique<CMidiNote>(false);
    case 0xA0: return std::make_unique<CMidiPolyPressure>();
    case 0xB0: return std::make_unique<CMidiControlChange>();
    case 0xC0: return std::make_unique<CMidiProgramChange>();
    case 0xD0: return std::make_unique<CMidiChannelPressure>();
    case 0xE0: return std::make_unique<CMidiPitchBend>();
    default: break;
  }
  switch (status) {
    case 0xF0: return std::make_unique<CMidiSysEx>();
    case 0xF1: return std::make_unique<CMidiTimeCode>();
    case 0xF2: return std::make_unique<CMidiSongPosition>();
    case 0xF3: return std::make_unique<CMidiSongSelect>();
    case 0xFF: return std::make_unique<CMidiMetaEvent>();
    // 0xFF has been taken by the meta case above, so the simple events are 0xF6 to 0xFE.
    default: return status >= 0xF6 ? std::make_unique<CMidiSimpleEvent>(status) : nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Channel messages.
void CMidiChannelEvent::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bChannel);
  pack::Put8(out, m_bData1);
  pack::Put8(out, m_bData2);
}

bool CMidiChannelEvent::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != kPackedChannelFields) return false;
  // The mask keeps the channel a legal index into the 16 entries of the track's voice map,
  // whatever the record holds.
  m_bChannel = p[kPackChannel] & 15;
  m_bData1 = p[kPackData1];
  m_bData2 = p[kPackData2];
  return true;
}

// Port and channel share one number of 11 bits: the low 4 are the channel, the next 7 the port. A
// map entry of 0x23 means port 2, channel 3. An event without a track has no map and answers its
// stored channel on port 0.
int CMidiChannelEvent::GetPortChannel() const {
  CMidiTrack* t = GetTrack();
  if (!t) return m_bChannel & 15;
  return t->m_aVoiceMap[m_bChannel & 15] & 0x7FF;
}

int CMidiChannelEvent::OutChannel() const { return GetPortChannel() & 15; }
int CMidiChannelEvent::OutPort() const { return (GetPortChannel() >> 4) & 0x7F; }

void CMidiChannelEvent::SetChannel(int channel) {
  CMidiTrack* t = GetTrack();
  // The track counts notes per voice, so a counted note moves its count from the old channel to
  // the new one. The handle test makes sure that this very object is the one in the track; a copy
  // carrying the same handle must not change the counts.
  if (t && m_wHandle && t->At(m_wHandle) == this && CountsAsNoteOn()) {
    t->RemoveNoteFromVoice(m_bChannel, false);
    t->AddNoteToVoice(channel & 15, false);
  }
  m_bChannel = static_cast<BYTE>(channel & 15);
}

WORD CMidiChannelEvent::AdoptIntoTrack(CMidiTrack& track, bool after, WORD handle) {
  WORD h = CMidiEvent::AdoptIntoTrack(track, after, handle);
  // Counted after the base class has placed the event, so a refused insertion, with handle 0,
  // leaves the voice counts alone.
  if (h && CountsAsNoteOn()) track.AddNoteToVoice(m_bChannel, false);
  return h;
}

void CMidiChannelEvent::OnJoinTrack(CMidiTrack* track) {
  if (!track) track = GetTrack();
  if (track && CountsAsNoteOn()) track->AddNoteToVoice(m_bChannel, false);
}

// The counterpart of OnJoinTrack. It must run while the channel is still the one that was counted,
// or the wrong voice loses a note.
void CMidiChannelEvent::OnLeaveTrack(CMidiTrack* track) {
  if (!track) track = GetTrack();
  if (track && CountsAsNoteOn()) track->RemoveNoteFromVoice(m_bChannel, false);
}

int CMidiChannelEvent::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  // Just the kind of message must match; the channel nibble is free and is taken from the status.
  // Status 0xB5 suits an event of kind 0xB0 and leaves channel 5 with m_bStatus 0xB0.
  if ((status & 0xF0) != (m_bStatus & 0xF0)) return 0;
  if (!CMidiEvent::ReadFromFile(file, status, delta)) return 0;
  m_bChannel = status & 0x0F;
  m_bStatus = status & 0xF0;
  try {
    m_bData1 = ReadDataByte(file);
    // Program change and channel pressure carry a single data byte in MIDI; reading a second would
    // swallow the start of the next delta time.
    if (m_nDataBytes > 1) m_bData2 = ReadDataByte(file);
  } catch (const CmmioError&) {
    return 0;
  }
  return 1;
}

// Times in the file are deltas from the event written before, counted from origin. With origin
// 240, lastTime 480 and an event at 960, t is 720 and the delta 240. Both references are updated
// for the next event, so events must be written in order of time.
void CMidiChannelEvent::WriteChannelHead(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin) {
  int channel = GetTrack() ? OutChannel() : (m_bChannel & 15);
  BYTE status = static_cast<BYTE>((m_bStatus & 0xF0) | channel);
  LONG t = AbsTime() - origin;
  WriteVarLen(file, static_cast<DWORD>(t - lastTime));
  // Running status: a status byte equal to the last one is left out, and the reader repeats it.
  // The comparison uses the mapped output channel, not the stored one.
  if (status != lastStatus) WriteByte(file, status);
  lastStatus = status;
  lastTime = t;
}

int CMidiChannelEvent::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int) {
  try {
    WriteChannelHead(file, lastStatus, lastTime, origin);
    // Data bytes never carry bit 7, whatever was stored.
    WriteByte(file, m_bData1 & 0x7F);
    if (m_nDataBytes > 1) WriteByte(file, m_bData2 & 0x7F);
    return 1;
  } catch (const CmmioError&) {
    return 0;
  }
}

// Packs the message as status in the low byte, then data 1, data 2 and the port on top. Controller
// 7 with value 100 on port 2, channel 3 gives 0x026407B3.
DWORD CMidiChannelEvent::GetShortMessage(int) {
  int pc = GetPortChannel();
  DWORD w = (static_cast<DWORD>((pc >> 4) & 0x7F) << 24) | (m_bStatus & 0xF0) | (pc & 15);
  w |= static_cast<DWORD>(m_bData1) << 8;
  if (m_nDataBytes > 1) w |= static_cast<DWORD>(m_bData2) << 16;
  return w;
}

// The port byte is ignored, since the port comes from the track's voice map. The result tells
// whether the kind of message matched; the fields are taken in either case, unlike in CMidiNote.
bool CMidiChannelEvent::SetShortMessage(DWORD msg) {
  m_bChannel = msg & 0x0F;
  m_bData1 = static_cast<BYTE>((msg >> 8) & 0xFF);
  if (m_nDataBytes > 1) m_bData2 = static_cast<BYTE>((msg >> 16) & 0xFF);
  return (msg & 0xF0) == (m_bStatus & 0xF0u);
}

// ---------------------------------------------------------------------------------------------------------------
// Notes.
void CMidiNote::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bChannel);
  pack::Put8(out, m_bData1);
  pack::Put8(out, m_bData2);
  pack::Put8(out, m_bBaseVelocity);
  pack::Put8(out, m_bNoteFlags);
  pack::Put16(out, m_wPartner);
}

bool CMidiNote::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != kPackedNoteFields) return false;
  m_bChannel = p[kPackChannel] & 15;
  m_bData1 = p[kPackPitch];
  m_bData2 = p[kPackVelocity];
  m_bBaseVelocity = p[kPackBaseVelocity];
  m_bNoteFlags = p[kPackFlags];
  m_wPartner = pack::Get16(p + kPackPartner);
  return true;
}

// The handle is looked up afresh on each call, so a note outside a track, or whose partner has
// left it, answers null instead of a stale pointer. Callers that delete events must fetch the
// partner first.
CMidiEvent* CMidiNote::GetPartner() const {
  if (!m_wPartner) return nullptr;
  CMidiTrack* t = GetTrack();
  CMidiEvent* e = t ? t->At(m_wPartner) : nullptr;
  return (e && e->IsNote()) ? e : nullptr;
}

// A negative argument asks for the other half; a note without one answers its own handle.
WORD CMidiNote::GetHandle(int which) const {
  if (which < 0 && GetPartner()) return m_wPartner;
  return m_wHandle;
}

DWORD CMidiNote::GetShortMessage(int arg) {
  if (arg < 0) {
    if (CMidiEvent* p = GetPartner()) return p->GetShortMessage(0);
  }
  int pc = GetPortChannel();
  DWORD w = (static_cast<DWORD>((pc >> 4) & 0x7F) << 24) | (m_bStatus & 0xF0) | (pc & 15);
  // An inner half of a tie chain does not sound: it answers no pitch.
  return w | (static_cast<DWORD>(m_bData2) << 16) | (IsInnerTieHalf() ? 0u : static_cast<DWORD>(m_bData1) << 8);
}

// A message of the other note kind is refused before anything changes. By the MIDI convention
// velocity 0 ends a note: 0x00003C90 sets pitch 60, turns the status into 0x80 and clears NOTE_ON.
bool CMidiNote::SetShortMessage(DWORD msg) {
  if ((msg & 0xF0) != (m_bStatus & 0xF0u)) return false;
  m_bData1 = static_cast<BYTE>((msg >> 8) & 0x7F);
  m_bChannel = msg & 0x0F;
  m_bData2 = static_cast<BYTE>((msg >> 16) & 0x7F);
  if (m_bData2 == 0) {
    m_bStatus = 0x80;
    m_bNoteFlags &= ~NOTE_ON;
  } else if ((msg & 0xF0) == 0x90) {
    m_bNoteFlags |= NOTE_ON;
  } else {
    m_bNoteFlags &= ~NOTE_ON;
  }
  return true;
}

// Selects a note as a whole, with both halves and the notes tied to it. A half without a partner
// is not selected.
void CMidiNote::Select(bool on, bool notify, void* view) {
  CMidiNote* partner = GetPartner() ? static_cast<CMidiNote*>(GetPartner()) : nullptr;
  // The test for an unchanged state also ends the recursion along a tie chain, as the halves call
  // one another.
  if (!partner || IsSelected() == on) return;
  CMidiEvent::Select(on, false, view);
  // For side 1 a note-on looks forward in the chain and a note-off backward, so the two halves
  // together reach both ends. The inner calls pass notify as false, and the views get one hint
  // from the outermost call.
  if (IsTied())
    if (CMidiNote* n = FindTied(1, 0, 16)) n->Select(on, false, view);
  if (partner->IsSelected() != on) {
    partner->CMidiEvent::Select(on, false, view);
    if (partner->IsTied())
      if (CMidiNote* n = partner->FindTied(1, 0, 16)) n->Select(on, false, view);
  }
  if (notify) NotifyViews(kHintSelection, view, 0);
}

// Without the handle GetPartner answers null, so a detached half cannot be taken for part of a
// pair.
void CMidiNote::DetachFromBar() {
  CMidiEvent::DetachFromBar();
  m_wPartner = 0;
}

// One record describes both halves, hence the count of 2. A change of selection does not mark the
// document as modified, other hints do.
void CMidiNote::NotifyViews(int hint, void* view, LONG value) {
  CMidDoc* doc = Doc();
  if (!doc) return;
  MidiHintRecord r;
  r.event = this;
  r.partner = GetPartner();
  r.track = m_cTrack;
  r.value = value;
  r.hasValue = value != 0;
  r.count = 2;
  doc->UpdateViews(view, hint, &r);
  if (hint != kHintSelection) doc->SetModifiedFlag();
}

int CMidiNote::DeleteWithUndo(CMidiTrack* track, bool notify, void* view) {
  // Fetched before the deletion, because the partner is found through this note's track and
  // handle.
  CMidiEvent* partner = GetPartner();
  if (!track) track = GetTrack();
  int result = CMidiEvent::DeleteWithUndo(track, notify, view);
  // The qualified call removes the partner alone; the virtual one would come back to this half.
  // The result returned is that of this half.
  if (partner) partner->CMidiEvent::DeleteWithUndo(track, notify, view);
  return result;
}

int CMidiNote::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  BYTE hi = status & 0xF0;
  if (hi != 0x80 && hi != 0x90) return 0;
  // Set before the base class reads, since that refuses a status of another kind and the event may
  // have been made as the other half.
  m_bStatus = hi;
  if (!CMidiChannelEvent::ReadFromFile(file, status, delta)) return 0;
  // A note-on with velocity 0 is a note-off by the MIDI convention. NOTE_ON is cleared, while
  // m_bStatus stays 0x90 as read.
  if (hi == 0x90 && m_bData2 != 0) m_bNoteFlags |= NOTE_ON;
  else m_bNoteFlags &= ~NOTE_ON;
  return 1;
}

// A skipped half leaves lastTime and lastStatus untouched, so the delta of the next event written
// spans the gap.
int CMidiNote::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) {
  if (IsInnerTieHalf()) return 0;  // an inner half of a tie chain: nothing to write
  return CMidiChannelEvent::WriteToFile(file, lastStatus, lastTime, origin, lyricLine);
}

// A note-off that joins a track looks backward for the nearest note-on of its pitch and channel
// that still lacks a partner, and pairs with it. Without one it is removed and deleted unless
// overlaps are allowed, and the result is 0. After a result of 0 the caller must therefore not
// touch the pointer.
WORD CMidiNote::AdoptIntoTrack(CMidiTrack& track, bool after, WORD handle) {
  WORD h = CMidiChannelEvent::AdoptIntoTrack(track, after, handle);
  if (!h || IsNoteOn()) return h;
  CMidiNote* off = this;
  CMidDoc* doc = Doc();
  bool allow = doc && doc->m_bAllowOverlap;
  CMidiEvent* e = track.PrevOf(*off);
  while (e) {
    // Taken before the body, because the body may delete e.
    CMidiEvent* prev = track.PrevOf(*e);
    if (e->IsNote() && e->IsNoteOn() && e->GetData1() == m_bData1 && e->GetChannel() == m_bChannel) {
      CMidiNote* on = static_cast<CMidiNote*>(e);
      if (!on->GetPartner()) {
        on->SetPartner(off);
        off->SetPartner(on);
        return h;
      }
      if (!allow) {
        // An overlapping note of the same pitch: it leaves the track as a whole, selection and counts included.
        CMidiNote* itsOff = static_cast<CMidiNote*>(on->GetPartner());
        for (CMidiNote* half : {on, itsOff}) {
          if (!half) continue;
          // If the event to visit next is itself about to go, the walk steps past it while its
          // position is still known.
          if (prev == half) prev = track.PrevOf(*half);
          // Deselecting needs the partner, which can be found just as long as both halves are in
          // the track. The first pass therefore handles the pair before its first RemoveAt.
          half->Select(false, false, nullptr);
          half->LeaveSelection();
          half->OnLeaveTrack(&track);
          track.m_events.RemoveAt(half->m_wHandle);
        }
        // Removing from the list does not free the event, so both halves are deleted here, after
        // the loop has finished using them.
        delete on;
        delete itsOff;
      }
    }
    e = prev;
  }
  if (!allow) {
    track.m_events.RemoveAt(h);
    delete off;
    return 0;
  }
  return h;
}

// Without a partner the note serves as a template: a note-on and a note-off are made from it and
// cloned into the track, and the handle of the note-on is returned, or 0. A note that has a
// partner handle is inserted alone by the base class. Length 0 means the document's grid step, and
// lengths below 1 become 1.
WORD CMidiNote::InsertByTime(CMidiTrack& track, bool forward, bool replace, WORD startHandle, LONG length,
                             bool select, bool notify) {
  if (m_wPartner) return CMidiEvent::InsertByTime(track, forward, replace, startHandle, length, select, notify);
  CMidDoc* doc = Doc();
  if (!doc) return 0;
  if (length == 0) length = doc->m_lGridStep;
  if (length < 1) length = 1;
  if (select) doc->Song().ClearSelection();
  if (startHandle == 0xFFFF) startHandle = 0;
  CMidiNote on(*this), off(*this);
  // The copies must not pass for events already placed in a bar or a selection.
  on.m_wParent = off.m_wParent = 0;
  on.m_wSelHandle = off.m_wSelHandle = 0;
  LONG t = m_lTime < 0 ? 0 : m_lTime;
  // The template's time fixes the half that it is. At 480 with length 120 a note-on gives 480 to
  // 600, a note-off 360 to 480. A start before 0 is moved to 0, so a note-off at 50 gives a note
  // of 50 ticks.
  if (IsNoteOn()) {
    on.m_lTime = t;
    off.SetBegin(false);
    off.m_lTime = t + length;
  } else {
    off.m_lTime = t;
    on.SetBegin(true);
    on.m_lTime = std::max<LONG>(0, t - length);
  }
  if (off.m_lTime > doc->GetSongLength()) doc->SetSongLength(off.m_lTime, false, false, nullptr);
  // The note-on must go in first, because a note-off joining the track searches backward for it.
  WORD hOn = on.InsertCloneIntoTrack(track, false, startHandle);
  if (!hOn) return 0;
  WORD hOff = off.InsertCloneIntoTrack(track, false, startHandle);
  CMidiNote* pOn = static_cast<CMidiNote*>(track.At(hOn));
  if (!hOff) {
    // Takes the lone note-on back, with its voice count, so a failure leaves no half note behind.
    pOn->OnLeaveTrack(&track);
    track.m_events.RemoveAt(hOn);
    delete pOn;
    return 0;
  }
  CMidiNote* pOff = static_cast<CMidiNote*>(track.At(hOff));
  for (CMidiNote* n : {pOn, pOff}) {
    if (select) n->CMidiEvent::Select(true, false, nullptr);
    n->UndoRecordInsert(nullptr);
  }
  track.RepositionEvent(hOn);
  track.RepositionEvent(hOff);
  // When resolving the overlap deletes the new note, pOn and its handle are no longer valid, hence
  // the return before either is used.
  if (!doc->m_bAllowOverlap && track.ResolveNoteOverlap(hOn) == kHintDeleted) return 0;
  if (select) doc->m_lSelEnd = doc->m_lSelStart;
  if (notify) pOn->NotifyViews(kHintInserted, nullptr, 0);
  doc->SetModifiedFlag();
  return hOn;
}

// An accent raises the velocity by the factor 1.236, so 80 becomes 98, and from 103 up it is 127.
// NOTE_STRONG comes second and overrides both the value given and the accent with 110.
void CMidiNote::SetData2(int v) {
  if (m_bNoteFlags & NOTE_ACCENT) v = v < 103 ? v * 1236 / 1000 : 127;
  if (m_bNoteFlags & NOTE_STRONG) v = 110;
  m_bData2 = static_cast<BYTE>(std::clamp(v, 0, 127));
}

LONG CMidiNote::GetLength() const {
  CMidiEvent* p = GetPartner();
  // A note without a partner has no end and counts as endless; sums with this value would
  // overflow.
  if (!p) return INT_MAX;
  LONG d = p->AbsTime() - AbsTime();
  return d < 0 ? -d : d;
}

// Measures from the start of the tie chain to the end of its last note, whichever half is asked.
// Notes at 0 to 480 and 480 to 720, tied, give 720. The guard bounds the walk should the links
// form a circle.
LONG CMidiNote::GetTiedLength() const {
  CMidiEvent* p = GetPartner();
  if (!p) return GetLength();
  const CMidiNote* off = IsNoteOff() ? this : static_cast<CMidiNote*>(p);
  for (int guard = 0; off && off->IsTied() && guard < 65536; ++guard) {
    CMidiNote* next = off->FindTiedNext(false, 0, 16);
    if (!next) break;
    off = next;
  }
  return off->AbsTime() - GetEventTime();
}

// This half stays and the other moves: called on the note-on it shifts the end, on the note-off
// the beginning. The partner is recorded for undo first, as it is the one that changes.
void CMidiNote::SetLength(LONG ticks) {
  CMidiEvent* p = GetPartner();
  if (!p) return;
  p->UndoRecordChange(nullptr);
  p->SetEventTime(IsNoteOn() ? AbsTime() + ticks : AbsTime() - ticks);
}

// Flag and status byte both tell which half this is and must change together.
void CMidiNote::SetBegin(bool on) {
  SetFlag(NOTE_ON, on);
  m_bStatus = on ? 0x90 : 0x80;
}

// The note-on takes its partner along, so both halves stay in the same bar. A call on the note-off
// does nothing.
void CMidiNote::Reparent(CMidiBar* bar, bool recordUndo, bool) {
  if (!IsNoteOn()) return;
  CMidiEvent* p = GetPartner();
  CMidiEvent::Reparent(bar, recordUndo, true);
  if (p) p->CMidiEvent::Reparent(bar, recordUndo, true);
}

// Answers the beginning of the whole tied note for either half. For notes at 0 to 480 and 480 to
// 720, tied, the second one also answers 0.
LONG CMidiNote::GetEventTime() const {
  const CMidiNote* start = this;
  if (IsNoteOff()) {
    if (CMidiEvent* p = GetPartner()) start = static_cast<CMidiNote*>(p);
  }
  for (int guard = 0; start->IsTied() && guard < 65536; ++guard) {
    CMidiNote* prev = start->FindTiedPrev(true, 0, 16);
    if (!prev) break;
    start = prev;
  }
  return start->AbsTime();
}

// Finds the note that continues this one: a tied note-on of the same pitch and channel, at the
// same time as this note's end and after it in the track. Pitch 0 and a channel above 15 stand for
// the note's own. wantOn chooses which half of the found note is returned, and the note-off may be
// null.
CMidiNote* CMidiNote::FindTiedNext(bool wantOn, int pitch, int channel) const {
  if (pitch == 0) pitch = m_bData1;
  if (channel > 15) channel = m_bChannel;
  if (IsNoteOn()) {
    CMidiEvent* p = GetPartner();
    return p ? static_cast<CMidiNote*>(p)->FindTiedNext(wantOn, pitch, channel) : nullptr;
  }
  if (!IsTied()) return nullptr;
  CMidiTrack* t = GetTrack();
  if (!t) return nullptr;
  LONG time = AbsTime();
  // Just events of equal time are visited, so a continuation that starts a tick later, or stands
  // before the note-off in the list, is not found.
  for (CMidiEvent* e = t->NextOf(*this); e && e->AbsTime() == time; e = t->NextOf(*e)) {
    if (e->IsNote() && e->IsNoteOn() && e->IsTied() && e->GetData1() == pitch && e->GetChannel() == channel) {
      CMidiNote* n = static_cast<CMidiNote*>(e);
      return wantOn ? n : static_cast<CMidiNote*>(n->GetPartner());
    }
  }
  return nullptr;
}

// The mirror of FindTiedNext: it starts from the note-on and searches backward for a tied note-off
// at the same time. wantPartner returns the note-on of the earlier note, otherwise its note-off.
CMidiNote* CMidiNote::FindTiedPrev(bool wantPartner, int pitch, int channel) const {
  if (pitch == 0) pitch = m_bData1;
  if (channel > 15) channel = m_bChannel;
  if (IsNoteOff()) {
    CMidiEvent* p = GetPartner();
    return p ? static_cast<CMidiNote*>(p)->FindTiedPrev(wantPartner, pitch, channel) : nullptr;
  }
  if (!IsTied()) return nullptr;
  CMidiTrack* t = GetTrack();
  if (!t) return nullptr;
  LONG time = AbsTime();
  for (CMidiEvent* e = t->PrevOf(*this); e && e->AbsTime() == time; e = t->PrevOf(*e)) {
    if (e->IsNote() && e->IsNoteOff() && e->IsTied() && e->GetData1() == pitch && e->GetChannel() == channel) {
      CMidiNote* n = static_cast<CMidiNote*>(e);
      return wantPartner ? static_cast<CMidiNote*>(n->GetPartner()) : n;
    }
  }
  return nullptr;
}

// True where two tied notes meet: a note-off with a continuation or a note-on with a predecessor.
// Of three tied notes just the first note-on and the last note-off are not inner.
bool CMidiNote::IsInnerTieHalf() const {
  if (!IsTied()) return false;
  return IsNoteOff() ? FindTiedNext(true, 0, 16) != nullptr : FindTiedPrev(false, 0, 16) != nullptr;
}

// The result is the same kind of half as this one. The meaning of side depends on the half: 1 goes
// forward from a note-on but backward from a note-off, which Select relies on.
CMidiNote* CMidiNote::FindTied(int side, int pitch, int channel) const {
  if (IsNoteOn()) return side == 1 ? FindTiedNext(true, pitch, channel) : FindTiedPrev(true, pitch, channel);
  return side == 0 ? FindTiedNext(false, pitch, channel) : FindTiedPrev(false, pitch, channel);
}

// Joins this note with those tied after it into one long note. With three notes, the second and
// third note-on and the first two note-offs are deleted, and the first note-on is paired with the
// third note-off.
void CMidiNote::MergeTieChain() {
  CMidiNote* on = IsNoteOn() ? this : static_cast<CMidiNote*>(GetPartner());
  if (!on) return;
  CMidiNote* off = static_cast<CMidiNote*>(on->GetPartner());
  CMidiNote* last = off;
  CMidiTrack* t = GetTrack();
  for (int guard = 0; t && last && last->IsTied() && guard < 65536; ++guard) {
    CMidiNote* nextOn = last->FindTiedNext(true, 0, 16);
    if (!nextOn) break;
    // Read before nextOn is deleted, since the way to its partner leads through its handle in the
    // track.
    CMidiNote* nextOff = static_cast<CMidiNote*>(nextOn->GetPartner());
    // The first note-off is spared here and deleted after the loop, once it is certain that a
    // later one replaces it.
    if (last != off) last->CMidiEvent::DeleteWithUndo(t, true, nullptr);
    nextOn->CMidiEvent::DeleteWithUndo(t, true, nullptr);
    last = nextOff;
  }
  if (last && last != off) {
    off->CMidiEvent::DeleteWithUndo(t, true, nullptr);
    // Recorded before the pairing and the tie flags change, so that undo can restore the old
    // state.
    on->UndoRecordChange(nullptr);
    last->UndoRecordChange(nullptr);
    on->SetPartner(last);
    last->SetPartner(on);
    last->SetTied(false);
    on->SetTied(false);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// System exclusive and meta events.
bool CMidiDataEvent::AllocData(LONG length) {
  if (length < 0) return false;
  try {
    m_data.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_bInline = false;
  return true;
}

// A length of 0 or less empties the data. The inline mark is kept for at most 4 bytes, here as in
// the reading and unpacking code.
void CMidiDataEvent::SetData(const BYTE* p, LONG n, bool keepInline) {
  m_data.assign(p, p + (n > 0 ? n : 0));
  m_bInline = keepInline && n <= 4;
}

// Failure is reported by an exception, not by the result, so callers need a handler for
// CmmioError.
bool CMidiDataEvent::ReadData(CRiffFile& file) {
  DWORD length = ReadVarLen(file);
  // A length past the bytes left in the chunk (or the file) is refused before anything is allocated.
  LONG end = g_lReadLimit >= 0 ? g_lReadLimit : static_cast<LONG>(file.Size());
  LONG left = end - file.Tell();
  // The negative case is tested first, as the cast would turn it into a huge number and let the
  // length pass. With the limit at 1000 and the position at 990, a length of 12 is refused.
  if (left < 0 || static_cast<DWORD>(left) < length) throw CmmioError_BadData();
  m_data.assign(length, 0);
  m_bInline = length <= 4;
  try {
    ReadBlock(file, m_data.data(), static_cast<LONG>(length));
  } catch (const CmmioError&) {
    // A block read in part is dropped, so the event does not keep bytes that were not in the file.
    m_data.clear();
    m_bInline = false;
    throw;
  }
  return true;
}

void CMidiSysEx::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bInline ? 1 : 0);
  pack::Put32(out, static_cast<DWORD>(m_data.size()));
  out.insert(out.end(), m_data.begin(), m_data.end());
}

// The 5 bytes before the data are the inline mark and a 32-bit length. That length must match the
// bytes present exactly, so a damaged one cannot lead to a read past the record.
bool CMidiSysEx::UnpackFields(const BYTE* p, std::size_t n) {
  if (n < 5) return false;
  DWORD len = pack::Get32(p + 1);
  if (len != n - 5) return false;
  m_data.assign(p + 5, p + n);
  m_bInline = p[0] != 0 && len <= 4;
  return true;
}

int CMidiSysEx::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  if (status != 0xF0) return 0;
  if (!CMidiEvent::ReadFromFile(file, status, delta)) return 0;
  try {
    ReadData(file);
  } catch (const CmmioError&) {
    return 0;
  }
  return 1;
}

int CMidiSysEx::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int) {
  try {
    if (!CMidiEvent::WriteToFile(file, lastStatus, lastTime, origin, 0)) return m_data.empty();
    WriteVarLen(file, static_cast<DWORD>(m_data.size()));
    return WriteBlock(file, m_data.data(), static_cast<LONG>(m_data.size())) == static_cast<LONG>(m_data.size());
  } catch (const CmmioError&) {
    return m_data.empty();
  }
}

CMidiMetaEvent::CMidiMetaEvent(int type, LONG length, const void* bytes) : CMidiDataEvent(0xFF) {
  m_bMetaType = static_cast<BYTE>(type);
  // A length without bytes gives that many zeros for the caller to fill.
  if (length > 0 && bytes) SetData(static_cast<const BYTE*>(bytes), length, true);
  else if (length > 0) m_data.assign(static_cast<std::size_t>(length), 0);
}

void CMidiMetaEvent::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bMetaType);
  pack::Put8(out, m_bInline ? 1 : 0);
  pack::Put32(out, static_cast<DWORD>(m_data.size()));
  out.insert(out.end(), m_data.begin(), m_data.end());
}

// As for the system exclusive event, with the meta type in front, hence 6 bytes before the data.
bool CMidiMetaEvent::UnpackFields(const BYTE* p, std::size_t n) {
  if (n < 6) return false;
  DWORD len = pack::Get32(p + 2);
  if (len != n - 6) return false;
  m_bMetaType = p[0];
  m_data.assign(p + 6, p + n);
  m_bInline = p[1] != 0 && len <= 4;
  return true;
}

bool CMidiMetaEvent::IsHeaderMeta() const {
  return m_bMetaType == 0x00 || m_bMetaType == 0x02 || m_bMetaType == 0x03 || m_bMetaType == 0x54;
}

// A smaller rank is not the same as being a header event: 0x2F, the end of track in MIDI files,
// has rank 4 but is not accepted by IsHeaderMeta. 0 means no rank.
int CMidiMetaEvent::GetHeaderMetaRank() const {
  switch (m_bMetaType) {
    case 0x00: return 1;
    case 0x02: return 2;
    case 0x03: return 3;
    case 0x2F: return 4;
    case 0x54: return 5;
    default: return 0;
  }
}

// Handles tempo, time signature and key signature; other types return 0 and write nothing. Output
// pointers may be null, and those that do not belong to the type keep their values.
int CMidiMetaEvent::GetMetaValues(LONG* time, LONG* tempo, int* num, int* den, int* sharps, int* minor) const {
  if (m_bMetaType != kMetaTempo && m_bMetaType != kMetaTimeSig && m_bMetaType != kMetaKeySig) return 0;
  const BYTE* d = m_data.data();
  std::size_t n = m_data.size();
  if (time) *time = AbsTime();
  if (m_bMetaType == kMetaTempo && tempo) {
    // The file holds microseconds per quarter note, and the result is four times that, per whole
    // note: bytes 07 A1 20 are 500000 and give 2000000.
    LONG v = n >= 3 ? (d[0] << 16) | (d[1] << 8) | d[2] : 0;
    CMidDoc* doc = Doc();
    // In a linked document a value below 4 at score position -1 is a factor on the tempo in force,
    // so 2 at a tempo of 500000 counts as 1000000.
    if (doc && doc->m_bLinked && GetAbsScorePos() == -1 && v < 4) v *= doc->Song().GetTempoAt(AbsTime());
    *tempo = v * 4;
  }
  if (m_bMetaType == kMetaTimeSig) {
    if (num) *num = n >= 1 ? d[0] : 4;
    // The denominator is given as stored, as a power of two: 2 means quarters, 3 eighths.
    if (den) *den = n >= 2 ? d[1] : 2;
  }
  if (m_bMetaType == kMetaKeySig) {
    // The byte is signed, with flats negative: 0xFD is -3, three flats. Without the cast it would
    // read as 253.
    if (sharps) *sharps = n >= 1 ? static_cast<signed char>(d[0]) : 0;
    if (minor) *minor = (n >= 2 && d[1] != 0) ? 1 : 0;
  }
  return 1;
}

// The top byte marks the type and the low three hold values. A tempo of 500000 gives 0x8907A120; a
// time signature with bytes 6, 3, 24, 8 gives 0x93060308, leaving out the third byte.
DWORD CMidiMetaEvent::GetShortMessage(int) {
  const BYTE* d = m_data.data();
  std::size_t n = m_data.size();
  switch (m_bMetaType) {
    case kMetaTempo:
      if (n == 3) return 0x89000000u | (static_cast<DWORD>(d[0]) << 16) | (static_cast<DWORD>(d[1]) << 8) | d[2];
      return 0x89000000u;
    case kMetaTimeSig:
      return 0x93000000u | (n > 0 ? static_cast<DWORD>(d[0]) << 16 : 0) | (n > 1 ? static_cast<DWORD>(d[1]) << 8 : 0) |
             (n > 3 ? d[3] : 0);
    case kMetaLyric: return 0x9F000000u;
    default: return 0;
  }
}

// In a linked document a time signature counts for nothing when another follows at the same time,
// so the last one wins. Other types, and events not in a track, answer true.
bool CMidiMetaEvent::IsMidiMessage() const {
  CMidDoc* doc = Doc();
  if (m_bMetaType != kMetaTimeSig || !doc || !doc->m_bLinked) return true;
  CMidiTrack* t = GetTrack();
  if (!t || t->At(m_wHandle) != this) return true;
  LONG time = AbsTime();
  for (CMidiEvent* e = t->NextOf(*this); e && e->AbsTime() == time; e = t->NextOf(*e))
    if (IsSameSlot(*e)) return false;
  return true;
}

// For types other than tempo the same type is enough. Tempo events match when either has score
// position 0, or when both have -1 and their last bytes share one of the two low bits: 1 and 3
// match, 1 and 2 do not.
bool CMidiMetaEvent::IsSameSlot(const CMidiEvent& o) const {
  if (o.GetClass() != MidiClass::Meta) return false;
  const auto& m = static_cast<const CMidiMetaEvent&>(o);
  if (m.m_bMetaType != m_bMetaType) return false;
  if (m_bMetaType != kMetaTempo) return true;
  SHORT a = GetAbsScorePos(), b = m.GetAbsScorePos();
  if (a == 0 || b == 0) return true;
  if ((a == -1) != (b == -1)) return false;
  if (a == -1 && b == -1) {
    BYTE x = m_data.size() > 2 ? m_data[2] : 0, y = m.m_data.size() > 2 ? m.m_data[2] : 0;
    return (x & y & 0x03) != 0;
  }
  return false;
}

int CMidiMetaEvent::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  if (status != 0xFF) return 0;
  try {
    m_bMetaType = ReadDataByte(file);
    // The length is checked against the chunk before the event takes its time.
    if (!CMidiEvent::ReadFromFile(file, status, m_bMetaType == kMetaEndOfTrack ? 0 : delta)) return 0;
    ReadData(file);
  } catch (const CmmioError&) {
    return 0;
  }
  // Zero padding at the end of a lyric is dropped, so four bytes "la" and two zeros become two.
  // The inline mark is set again because ReadData judged the padded length.
  if (m_bMetaType == kMetaLyric) {
    while (!m_data.empty() && m_data.back() == 0) m_data.pop_back();
    if (m_data.size() <= 4) m_bInline = true;
  }
  return 1;
}

int CMidiMetaEvent::GetLyricLine(int n, LONG* start, LONG* length) const {
  int line = 1;
  LONG s = 0;
  LONG size = static_cast<LONG>(m_data.size());
  // The step at i == size closes the last line, which has no separator after it; empty data thus
  // count as one empty line.
  for (LONG i = 0; i <= size; ++i) {
    if (i == size || m_data[static_cast<std::size_t>(i)] == 0x19) {
      if (line == n) {
        if (start) *start = s;
        if (length) *length = i - s;
        return n;
      }
      if (i == size) break;
      ++line;
      s = i + 1;
    }
  }
  return line;
}

// Returns 1 also for events left out on purpose: a missing or empty lyric line, an end of track,
// or a time signature replaced by a later one. In those cases neither lastTime nor lastStatus
// moves.
int CMidiMetaEvent::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) {
  const BYTE* bytes = m_data.data();
  LONG length = static_cast<LONG>(m_data.size());
  // Declared out here because bytes may point to it until the block is written.
  BYTE tempo[3];
  if (m_bMetaType == kMetaLyric) {
    LONG s = 0, len = 0;
    int line = lyricLine > 0 ? lyricLine : 1;
    if (GetLyricLine(line, &s, &len) != line || len == 0) return 1;
    bytes = m_data.data() + s;
    length = len;
    // A lone underscore is written as a lyric of length 0, so the event keeps its place in time
    // without text.
    if (len == 1 && bytes[0] == '_') length = 0;
  }
  if (m_bMetaType == kMetaEndOfTrack) return 1;
  if (m_bMetaType == kMetaTimeSig && !IsMidiMessage()) return 1;
  CMidDoc* doc = Doc();
  if (m_bMetaType == kMetaTempo && doc && m_data.size() >= 3) {
    // A relative factor (a fermata's) is no tempo a player knows: the file gets the tempo it makes, whoever owns
    // the document.
    const BYTE* d = m_data.data();
    LONG v = (d[0] << 16) | (d[1] << 8) | d[2];
    if (v < 4) v *= doc->Song().GetTempoAt(AbsTime());
    // The file has three bytes for the tempo, so a larger product is capped instead of losing its
    // high bits. The factor 2 at 500000 gives 1000000, written as 0F 42 40; the event's own data
    // stay unchanged.
    LONG q = std::min<LONG>(v, 0xFFFFFF);
    tempo[0] = static_cast<BYTE>(q >> 16);
    tempo[1] = static_cast<BYTE>(q >> 8);
    tempo[2] = static_cast<BYTE>(q);
    bytes = tempo;
    length = 3;
  }
  try {
    if (!CMidiEvent::WriteToFile(file, lastStatus, lastTime, origin, 0)) return length == 0;
    WriteByte(file, m_bMetaType & 0x7F);
    WriteVarLen(file, static_cast<DWORD>(length));
    return WriteBlock(file, bytes, length) == length;
  } catch (const CmmioError&) {
    return length == 0;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// System common and real-time events.
void CMidiTimeCode::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bMessageType);
  pack::Put8(out, m_bValue);
}
bool CMidiTimeCode::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != 2) return false;
  m_bMessageType = p[0];
  m_bValue = p[1];
  return true;
}
// One data byte carries both fields: 0x35 gives type 3 in the high nibble and value 5 in the low
// one.
int CMidiTimeCode::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  if (status != 0xF1 || !CMidiEvent::ReadFromFile(file, status, delta)) return 0;
  try {
    BYTE b = ReadDataByte(file);
    m_bMessageType = b >> 4;
    m_bValue = b & 15;
  } catch (const CmmioError&) {
    return 0;
  }
  return 1;
}
int CMidiTimeCode::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int) {
  try {
    if (!CMidiEvent::WriteToFile(file, lastStatus, lastTime, origin, 0)) return 0;
    // The type is cut to 3 bits so that bit 7 stays clear, as a data byte requires.
    WriteByte(file, static_cast<BYTE>(((m_bMessageType & 7) << 4) | (m_bValue & 15)));
    return 1;
  } catch (const CmmioError&) {
    return 0;
  }
}

void CMidiSongPosition::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bPosLow);
  pack::Put8(out, m_bPosHigh);
}
bool CMidiSongPosition::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != 2) return false;
  m_bPosLow = p[0];
  m_bPosHigh = p[1];
  return true;
}
// The two 7-bit halves arrive low part first and are stored apart; their order must be the same in
// WriteToFile.
int CMidiSongPosition::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  if (status != 0xF2 || !CMidiEvent::ReadFromFile(file, status, delta)) return 0;
  try {
    m_bPosLow = ReadDataByte(file);
    m_bPosHigh = ReadDataByte(file);
  } catch (const CmmioError&) {
    return 0;
  }
  return 1;
}
int CMidiSongPosition::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int) {
  try {
    if (!CMidiEvent::WriteToFile(file, lastStatus, lastTime, origin, 0)) return 0;
    WriteByte(file, m_bPosLow & 0x7F);
    WriteByte(file, m_bPosHigh & 0x7F);
    return 1;
  } catch (const CmmioError&) {
    return 0;
  }
}

void CMidiSongSelect::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bSong);
}
bool CMidiSongSelect::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != 1) return false;
  m_bSong = p[0];
  return true;
}
int CMidiSongSelect::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  if (status != 0xF3 || !CMidiEvent::ReadFromFile(file, status, delta)) return 0;
  try {
    m_bSong = ReadDataByte(file);
  } catch (const CmmioError&) {
    return 0;
  }
  return 1;
}
int CMidiSongSelect::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int) {
  try {
    if (!CMidiEvent::WriteToFile(file, lastStatus, lastTime, origin, 0)) return 0;
    // The stored number may hold bit 7, for instance from a packed record; it is masked here so
    // that the byte cannot pass for a status.
    WriteByte(file, m_bSong & 0x7F);
    return 1;
  } catch (const CmmioError&) {
    return 0;
  }
}

int CMidiSimpleEvent::ReadFromFile(CRiffFile& file, BYTE status, LONG delta) {
  // These events consist of their status alone, so nothing is read after the base class. 0xFF is
  // excluded because in a file it begins a meta event with a type and a length.
  if (status < 0xF6 || status == 0xFF) return 0;
  return CMidiEvent::ReadFromFile(file, status, delta);
}
int CMidiSimpleEvent::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int) {
  return CMidiEvent::WriteToFile(file, lastStatus, lastTime, origin, 0);
}

}  // namespace midi
