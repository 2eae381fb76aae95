// Score markers: channel/cable marks and crescendos.
#include <algorithm>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_track.h"

namespace midi {

// Level 85 is neutral and leaves the base as it is. Base 64 at level 100 gives 79; base 120 at
// level 127 would give 162 and is held at 127.
int VelocityForLevel(int base, int level) { return std::clamp(base + level - 85, 0, 127); }

namespace {
// Gives the paired event the same velocity, unless its own is 0, which is kept.
void ApplyVelocity(CMidiNote& on, int velocity) {
  on.SetData2(velocity);
  if (CMidiEvent* off = on.GetPartner())
    if (off->GetData2() != 0) static_cast<CMidiNote*>(off)->m_bData2 = on.m_bData2;
}
// Sets or clears the crescendo flag of a bar within the span; other events are ignored.
void MarkBar(CMidiEvent& e, bool remove) {
  CMidiBar* b = e.AsBar();
  if (!b) return;
  if (remove) b->m_bClef &= ~BAR_IN_CRESCENDO;
  else b->m_bClef |= BAR_IN_CRESCENDO;
}
bool SoundingNoteOn(const CMidiEvent& e) { return e.IsNote() && e.IsNoteOn() && e.GetData2() != 0; }
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
CMidiChanCableMark::CMidiChanCableMark(int channel, int portBefore, int chanBefore, int portAfter, int chanAfter)
    : CMidiChannelEvent(kKindMark, 0) {
  m_bChannel = static_cast<BYTE>(channel & 15);
  // A value above 15 counts as not given and is taken from the other side. "Before" is settled
  // first so that "after" can copy it. On channel 3, with only portAfter = 2 given, both maps
  // become 0x23: port in the high four bits, channel in the low four.
  if (portBefore > 15) portBefore = portAfter <= 15 ? portAfter : 0;
  if (portAfter > 15) portAfter = portBefore;
  if (chanBefore > 15) chanBefore = chanAfter <= 15 ? chanAfter : m_bChannel;
  if (chanAfter > 15) chanAfter = chanBefore;
  m_bMapBefore = static_cast<BYTE>((portBefore << 4) | chanBefore);
  m_bMapAfter = static_cast<BYTE>((portAfter << 4) | chanAfter);
}

void CMidiChanCableMark::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bChannel);
  pack::Put8(out, m_bMapBefore);
  pack::Put8(out, m_bMapAfter);
}

bool CMidiChanCableMark::UnpackFields(const BYTE* p, std::size_t n) {
  // The three bytes Pack appends after the common part, in the same order.
  if (n != 3) return false;
  m_bChannel = p[0] & 15;
  m_bMapBefore = p[1];
  m_bMapAfter = p[2];
  return true;
}

// Works through its side effect and answers 0 in every case. A positive direction puts the "after"
// map into the track's voice map for this channel, a negative one puts back the "before" map, and
// 0 changes nothing.
DWORD CMidiChanCableMark::GetShortMessage(int direction) {
  CMidiTrack* t = GetTrack();
  if (!t || direction == 0) return 0;
  BYTE m = direction > 0 ? m_bMapAfter : m_bMapBefore;
  t->m_aVoiceMap[m_bChannel & 15] = static_cast<WORD>(((m >> 4) << 4) | (m & 15));
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
void CMidiCrescendo::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put16(out, m_wPartner);
  pack::Put8(out, m_bLevel);
  pack::Put8(out, m_bCrescFlags);
  pack::Put16(out, static_cast<WORD>(m_nMarkId));
}

bool CMidiCrescendo::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != 6) return false;
  m_wPartner = pack::Get16(p);
  m_bLevel = p[2];
  m_bCrescFlags = p[3];
  // Read back as signed, so that an id of -1, packed as 0xFFFF, survives.
  m_nMarkId = static_cast<SHORT>(pack::Get16(p + 4));
  return true;
}

CMidiEvent* CMidiCrescendo::GetPartner() const {
  if (!m_wPartner) return nullptr;
  CMidiTrack* t = GetTrack();
  CMidiEvent* e = t ? t->At(m_wPartner) : nullptr;
  // The handle may name an event of another kind, so the class is checked; callers rely on this
  // when they cast the result.
  return (e && e->GetClass() == MidiClass::Crescendo) ? e : nullptr;
}

// Either marker may be asked, hence the absolute difference. INT_MAX stands for a marker without
// partner.
LONG CMidiCrescendo::GetLength() const {
  CMidiEvent* p = GetPartner();
  if (!p) return INT_MAX;
  LONG d = p->AbsTime() - AbsTime();
  return d < 0 ? -d : d;
}

void CMidiCrescendo::SetLength(LONG ticks) {
  CMidiEvent* p = GetPartner();
  if (!p) return;
  // Recorded before the time changes, so that undo gets the old position. This marker stays and
  // the partner moves: a begin at 480 with length 240 puts the partner at 720, while an end at 720
  // puts it at 480.
  p->UndoRecordChange(nullptr);
  p->SetEventTime(IsCrescBegin() ? AbsTime() + ticks : AbsTime() - ticks);
}

bool CMidiCrescendo::IsSameSlot(const CMidiEvent& o) const {
  if (o.GetClass() != MidiClass::Crescendo) return false;
  if (o.IsCrescBegin() != IsCrescBegin()) return false;
  if (o.GetMarkId() == -1) return false;
  // An own id of 0 matches any id except the -1 refused above.
  return m_nMarkId == 0 || m_nMarkId == o.GetMarkId();
}

// Sets the velocities of the notes between the two markers along a ramp, or back to their base
// when remove is true. Answers 0 without changes if the marker is not in its track under its own
// handle, has no partner or shares its partner's time.
int CMidiCrescendo::ApplyDynamics(bool remove) {
  CMidiTrack* t = GetTrack();
  if (!t || !m_wHandle || t->At(m_wHandle) != this) return 0;
  auto* partner = static_cast<CMidiCrescendo*>(GetPartner());
  if (!partner) return 0;
  // The ramp belongs to the pair and runs from its begin marker, whichever marker is applied: worked out from the
  // end, the integer steps would round the other way and each conversion of the measure would change the notes.
  if (IsCrescEnd() && partner->IsCrescBegin()) return partner->ApplyDynamics(remove);
  LONG t0 = AbsTime(), t1 = partner->AbsTime();
  if (t0 == t1) return 0;
  // The partner may lie earlier in the track, so the walk and the time comparisons below follow
  // the direction.
  const bool fwd = t0 < t1;
  auto step = [&](CMidiEvent* e) { return fwd ? t->NextOf(*e) : t->PrevOf(*e); };
  auto back = [&](CMidiEvent* e) { return fwd ? t->PrevOf(*e) : t->NextOf(*e); };
  int l0 = m_bLevel, l1 = partner->m_bLevel;
  // The last sounding note before the far marker ends the span.
  for (CMidiEvent* e = back(partner); e && e != this; e = back(e)) {
    LONG et = e->AbsTime();
    if (fwd ? et < t0 : et > t0) break;
    if (SoundingNoteOn(*e)) {
      // The far level is reached at this note instead of at the marker, so silence before the
      // marker does not flatten the ramp.
      t1 = et;
      break;
    }
  }
  bool first = true;
  CMidDoc* doc = g_pCurMidDoc;
  for (CMidiEvent* e = step(this); e && e != partner; e = step(e)) {
    if (e->IsBar()) {
      MarkBar(*e, remove);
      continue;
    }
    if (!(e->IsNote() && e->IsNoteOn())) continue;
    LONG et = e->AbsTime();
    // The ramp likewise starts at the first note, provided it comes before the end of the span. A
    // single note after the marker does not, so it gets the far level.
    if (first) {
      first = false;
      if (fwd ? et < t1 : et > t1) t0 = et;
    }
    int level = 85;
    // From level 60 at 0 to 100 at 480, a note at 240 gets 80. If the last sounding note shares
    // the marker's time, t1 equals t0 and the near level is used, which avoids dividing by zero.
    if (!remove) level = t1 == t0 ? l0 : l0 + (l1 - l0) * static_cast<int>(et - t0) / static_cast<int>(t1 - t0);
    auto* note = static_cast<CMidiNote*>(e);
    // Worked out from the base velocity and not the current one, so repeated runs do not add up,
    // and level 85 brings the base back.
    ApplyVelocity(*note, VelocityForLevel(note->m_bBaseVelocity, level));
    if (!remove && doc) doc->SyncNoteToScore(*note);
  }
  return 1;
}

int CMidiCrescendo::DeleteWithUndo(CMidiTrack* track, bool notify, void* view) {
  // Must come before the deletion, because it needs this marker in its track and the link to its
  // partner.
  ApplyDynamics(true);
  auto* partner = static_cast<CMidiCrescendo*>(GetPartner());
  int r = CMidiEvent::DeleteWithUndo(track, notify, view);
  // The partner outlives this marker and must not keep a handle that could later name another
  // event.
  if (partner) partner->m_wPartner = 0;
  return r;
}

// ---------------------------------------------------------------------------------------------------------------
void CMidiShortCresc::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put8(out, m_bStartLevel);
  pack::Put8(out, m_bEndLevel);
  pack::Put32(out, static_cast<DWORD>(m_lLength));
}

bool CMidiShortCresc::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != 6) return false;
  m_bStartLevel = p[0];
  m_bEndLevel = p[1];
  m_lLength = static_cast<LONG>(pack::Get32(p + 2));
  return true;
}

// Same ramp as for a marker pair, but the span comes from the stored length. Events at its very
// end still belong to it.
int CMidiShortCresc::ApplyDynamics(bool remove) {
  CMidiTrack* t = GetTrack();
  if (!t || !m_wHandle || t->At(m_wHandle) != this || m_lLength <= 0) return 0;
  LONG t0 = AbsTime(), t1 = t0 + m_lLength;
  LONG lastSounding = -1;
  for (CMidiEvent* e = t->NextOf(*this); e && e->AbsTime() <= t1; e = t->NextOf(*e))
    if (SoundingNoteOn(*e)) lastSounding = e->AbsTime();
  // Shortens the span to the last sounding note, so that this note gets the end level. Since the
  // length is positive, t1 stays above t0 and the division below is never by zero.
  if (lastSounding > t0) t1 = lastSounding;
  CMidDoc* doc = g_pCurMidDoc;
  for (CMidiEvent* e = t->NextOf(*this); e && e->AbsTime() <= t1; e = t->NextOf(*e)) {
    if (e->IsBar()) {
      MarkBar(*e, remove);
      continue;
    }
    if (!(e->IsNote() && e->IsNoteOn())) continue;
    LONG et = e->AbsTime();
    // From 70 to 100 with the last note 720 ticks in, a note at 240 gets level 80; with base 64
    // its velocity becomes 59.
    int level = remove ? 85
                       : m_bStartLevel + (m_bEndLevel - m_bStartLevel) * static_cast<int>(et - t0) /
                                             static_cast<int>(t1 - t0);
    auto* note = static_cast<CMidiNote*>(e);
    // The ramp starts from the note's own velocity as the score gave it, so that applying it again (each time the
    // measure is converted) gives the same result instead of drifting.
    if (!note->m_bBaseVelocity) note->m_bBaseVelocity = note->m_bData2;
    ApplyVelocity(*note, VelocityForLevel(note->m_bBaseVelocity, level));
    if (!remove && doc) doc->SyncNoteToScore(*note);
  }
  return 1;
}

int CMidiShortCresc::DeleteWithUndo(CMidiTrack* track, bool notify, void* view) {
  // The velocities are put back while the marker is still in its track, as ApplyDynamics does
  // nothing otherwise.
  ApplyDynamics(true);
  return CMidiEvent::DeleteWithUndo(track, notify, view);
}

}  // namespace midi
