// The event classes: bars, channel messages, notes, system-exclusive, meta and system events, and the score
// markers (channel/cable marks and crescendos). Each has its packed form and its clone.
#pragma once

#include <array>
#include <string>

#include "midi/engine/midi_object.h"

namespace midi {

// ---------------------------------------------------------------------------------------------------------------
// Bars.
constexpr BYTE kKindBar = 1;
// One status value stands for two classes, since CMidiCrescendo also starts as kKindMark. Tell
// them apart by GetClass or IsCrescBegin, not by the status byte. All the kind values lie below
// 0x80, so none can be mistaken for a MIDI status byte.
constexpr BYTE kKindMark = 4;  // channel/cable mark, or crescendo begin
constexpr BYTE kKindCrescEnd = 5;
constexpr BYTE kKindShortCresc = 6;

// A single bit, like the one below, so both can be set in one byte (0x18) and have to be tested
// with a mask, not by comparing the whole byte.
constexpr BYTE BAR_IN_CRESCENDO = 0x10;
constexpr BYTE BAR_TIED_OVER = 0x08;

// Single bits, to be combined: kJumpDS with kJumpAlCoda is 0x100 | 0x40 = 0x140. The last two
// values need more than eight bits, so the flags must travel as a WORD; a BYTE would silently drop
// them.
enum JumpFlags : WORD {
  kJumpFine = 0x01,
  kJumpSegno = 0x02,
  kJumpCoda = 0x04,
  kJumpRepeatLast = 0x08,
  kJumpAlFine = 0x10,
  kJumpAlSegno = 0x20,
  kJumpAlCoda = 0x40,
  kJumpDC = 0x80,
  kJumpDS = 0x100,
  kJumpToCoda = 0x200,
};

// A bar is an event in the track like the others, linked to its neighbours by handles in two
// chains, bar to bar and group to group. The base class also answers the repeat questions, with
// neutral values, so code can treat all bars alike without casting.
class CMidiBar : public CMidiEvent {
 public:
  // Packed fields after the event part.
  static constexpr int kPackNextBar = 0, kPackPrevBar = 2, kPackNextGroup = 4, kPackPrevGroup = 6, kPackClef = 8,
                       kPackKey = 9, kPackNumerator = 10, kPackDenomLog2 = 11, kPackDuration = 12, kPackScoreKey = 16,
                       kPackTemplates = 20, kPackMarks = 24, kPackTrillFirst = 25, kPackTrillSecond = 26,
                       kPackTrillPhase = 27, kPackTrillOverhang = 29, kPackBarInfo = 30, kPackJumpFlags = 31;
  // The last field is a WORD at offset 31, which gives 33 bytes. Trill phase (27) and jump flags
  // (31) are two-byte values at odd offsets, so they can't be read by laying an ordinary aligned
  // struct over the bytes. A new field must move this total, and with it the repeat bar's offsets.
  static constexpr int kPackedBarFields = 33;

  CMidiBar() : CMidiEvent(kKindBar) {}
  MidiClass GetClass() const override { return MidiClass::Bar; }
  int GetSize() const override { return kPackedEventSize + kPackedBarFields; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  // The copy takes over the four chain handles unchanged, so it still names the original's
  // neighbours until it is linked anew. The result is null when memory for the object runs out,
  // and otherwise is a raw pointer the caller must take charge of.
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiBar(*this); }

  int DeleteWithUndo(CMidiTrack* track, bool notify, void* view) override;
  // Reports success without touching the file, the last status or the last time. The next event
  // written therefore gets its delta and running status as if the bar were not there.
  int WriteToFile(CRiffFile&, BYTE&, LONG&, LONG, int) override { return 1; }
  WORD AttachToBar(CMidiTrack& track) override;
  bool IsBar() const override { return true; }
  bool IsMidiMessage() const override { return false; }
  LONG GetScoreKey(BYTE* b0, BYTE* b1, BYTE* b2, BYTE* b3) const override;
  void SetScoreKey(BYTE b0, BYTE b1, BYTE b2, BYTE b3) override;
  int GetKeyByte0() const override { return m_abScoreKey[0]; }
  int GetKeyByte1() const override { return m_abScoreKey[1]; }
  int GetKeyByte2() const override { return m_abScoreKey[2]; }
  int GetKeyByte3() const override { return m_abScoreKey[3]; }

  // On a plain bar these queries answer false or 0 and the setters below do nothing. A repeat
  // setting given to a plain bar is thus lost without notice; the object has to be a
  // CMidiRepeatBar to hold it.
  virtual bool IsRepeatBar() const { return false; }
  virtual int GetRepeatFlags() const { return 0; }
  virtual int GetPassCount() const { return 0; }
  virtual int GetLastPass() const { return 0; }
  virtual DWORD GetPassMask() const { return 0; }
  virtual bool HasPass(int) const { return false; }
  WORD GetJumpFlags() const { return m_wJumpFlags; }
  virtual void SetRepeatFlags(int) {}
  virtual void SetRepeatCount(int) {}
  virtual void SetPassMask(DWORD) {}
  virtual void SetPass(int) {}
  virtual void ClearPass(int) {}
  // A plain bar keeps just the repeat-last bit and drops the rest: 0x148 (DS, al coda, repeat
  // last) is stored as 0x08. The old flags are replaced, not added to.
  virtual void SetJumpFlags(WORD flags) { m_wJumpFlags = flags & kJumpRepeatLast; }

  // Detaches from the chains; with moveEvents the measure's events go to the previous bar.
  void Detach(CMidiTrack& track, bool moveEvents);
  LONG MoveBar(LONG newTime);
  int SetBarScorePos(SHORT pos);
  // Bytes 1 and 2 alone decide the group. Keys 0,1,2,0 and 5,1,2,0 are in the same group but
  // differ under SameKey012, which also compares byte 0. Byte 3 plays no part in either test.
  bool SameGroup(const CMidiBar& o) const { return m_abScoreKey[1] == o.m_abScoreKey[1] && m_abScoreKey[2] == o.m_abScoreKey[2]; }
  bool SameKey012(const CMidiBar& o) const { return SameGroup(o) && m_abScoreKey[0] == o.m_abScoreKey[0]; }
  LONG GetGapToNeighbour(bool before) const;

  CMidiBar* NextBar() const;
  CMidiBar* PrevBar() const;
  CMidiBar* NextGroup() const;
  CMidiBar* PrevGroup() const;

  // Links are handles, not pointers, so they fit in two bytes of the packed form. They start at 0,
  // the same value the partner links of notes and crescendos use for no event.
  WORD m_wNextBar = 0, m_wPrevBar = 0, m_wNextGroup = 0, m_wPrevGroup = 0;
  BYTE m_bClef = 1;
  // Signed but packed in a single byte, so the sign must be restored when it is read back: -3 is
  // held as 0xFD, which would read as 253 if taken as a BYTE.
  signed char m_cKey = 0;
  BYTE m_bNumerator = 4;
  // The denominator is held as a power of two, so the defaults 4 and 2 mean 4/4, and 6/8 is
  // numerator 6 with 3 here.
  BYTE m_bDenomLog2 = 2;
  // Starts at -1 rather than 0, so a bar whose duration has not been set differs from one of zero
  // length.
  LONG m_lDuration = -1;
  std::array<BYTE, 4> m_abScoreKey{};
  std::array<BYTE, 4> m_abTemplates{};
  BYTE m_bMarks = 0;
  BYTE m_bTrillFirst = 0, m_bTrillSecond = 0;
  SHORT m_nTrillPhase = 0;
  signed char m_cTrillOverhang = 0;
  BYTE m_bBarInfo = 0;
  WORD m_wJumpFlags = 0;
};

// Adds a mask of passes and a byte of repeat flags to a bar, and overrides the neutral answers of
// CMidiBar with real ones. The jump flags stay in the base field; here they are stored unmasked.
class CMidiRepeatBar : public CMidiBar {
 public:
  // The extra fields follow the 33 bytes of the plain bar: the mask fills 33 to 36 and the flags
  // byte is 37, 38 in all. The offsets of the plain bar's fields thus hold for both kinds.
  static constexpr int kPackPassMask = kPackedBarFields, kPackRepeatFlags = kPackedBarFields + 4;
  static constexpr int kPackedRepeatFields = kPackedBarFields + 5;

  MidiClass GetClass() const override { return MidiClass::RepeatBar; }
  int GetSize() const override { return kPackedEventSize + kPackedRepeatFields; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiRepeatBar(*this); }

  bool IsRepeatBar() const override { return true; }
  int GetRepeatFlags() const override { return m_bRepeatFlags; }
  int GetPassCount() const override;
  int GetLastPass() const override;
  DWORD GetPassMask() const override { return m_dwPassMask; }
  // Counts from 0: n is the bit number, while SetPass and ClearPass count from 1. After SetPass(1)
  // the mask is 1 and HasPass(0) is true. The range test must come before the shift, because
  // shifting a 32-bit value by a negative amount or by 32 or more is undefined.
  bool HasPass(int n) const override { return n >= 0 && n < 32 && ((m_dwPassMask >> n) & 1); }
  // Keeps the low eight bits, as the flags have one byte both here and in the packed form.
  void SetRepeatFlags(int f) override { m_bRepeatFlags = static_cast<BYTE>(f); }
  void SetRepeatCount(int n) override;
  // Replaces the whole mask, dropping passes set earlier; SetPass and ClearPass change a single
  // bit.
  void SetPassMask(DWORD m) override { m_dwPassMask = m; }
  // Counts from 1: pass 1 is bit 0, pass 3 adds 0x04 and pass 32 is bit 31. Numbers outside 1 to
  // 32 are ignored, and setting a pass twice changes nothing.
  void SetPass(int n) override {
    if (n > 0 && n <= 32) m_dwPassMask |= DWORD{1} << (n - 1);
  }
  void ClearPass(int n) override {
    if (n > 0 && n <= 32) m_dwPassMask &= ~(DWORD{1} << (n - 1));
  }
  // Unlike a plain bar, a repeat bar keeps all the jump flags it is given.
  void SetJumpFlags(WORD flags) override { m_wJumpFlags = flags; }

  DWORD m_dwPassMask = 0;
  BYTE m_bRepeatFlags = 0;
};

// Bar identifiers and lookups of a track.
LONG GetBarId(CMidiTrack& track, WORD handle);
WORD FindBarById(CMidiTrack& track, LONG id);
WORD FindBarAtOrAfterId(CMidiTrack& track, LONG id);
int CountBarsInGroup(CMidiTrack& track, LONG id);
WORD FindBarAtTime(CMidiTrack& track, LONG time);
void ClearMeasureContents(CMidiTrack& track, WORD start, WORD lastBar, int filter);
// Finds the bars of a stave (key bytes 0 to 2): the handles of the last bar before them and the first bar after
// them, and the time of the item after the last matching bar; with remove, deletes those bars and what they hold.
void FindBarsOfStave(CMidiTrack& track, BYTE b0, BYTE b1, BYTE b2, WORD* before, WORD* after, LONG* time, bool remove);

// ---------------------------------------------------------------------------------------------------------------
// Channel messages (and the shared channel operations notes use).
class CMidiChannelEvent : public CMidiEvent {
 public:
  static constexpr int kPackChannel = 0, kPackData1 = 1, kPackData2 = 2;
  // Both data bytes have a place in the packed form even for messages that send one or none, so
  // the size is the same for the plain channel messages.
  static constexpr int kPackedChannelFields = 3;

  // The status passed by the channel message classes has a zero low nibble, such as 0xB0, and the
  // channel is held apart in m_bChannel. dataBytes is how many bytes follow the status in the MIDI
  // message: 2 for a control change, 1 for a program change, 0 for CMidiSimpleEvent.
  explicit CMidiChannelEvent(BYTE status, int dataBytes) : CMidiEvent(status), m_nDataBytes(dataBytes) {}
  int GetSize() const override { return kPackedEventSize + kPackedChannelFields; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;

  int GetChannel() const override { return m_bChannel; }
  int GetPortChannel() const override;
  void SetChannel(int channel) override;
  WORD AdoptIntoTrack(CMidiTrack& track, bool after, WORD handle) override;
  void OnJoinTrack(CMidiTrack* track) override;
  void OnLeaveTrack(CMidiTrack* track) override;
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  // The last status and last time are references because they carry the state of writing from one
  // event to the next. Under running status a status byte equal to the previous one may be left
  // out, so an event that writes a different status has to leave the record correct for its
  // successor.
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  DWORD GetShortMessage(int arg) override;
  bool SetShortMessage(DWORD msg) override;
  int GetData1() const override { return m_bData1; }
  // Cuts the value to eight bits but does not mask it to seven, so keeping it within the 0 to 127
  // of a MIDI data byte is up to the caller. SetData2 behaves the same way here.
  void SetData1(int v) override { m_bData1 = static_cast<BYTE>(v); }
  int GetData2() const override { return m_bData2; }
  void SetData2(int v) override { m_bData2 = static_cast<BYTE>(v); }
  int DataBytes() const { return m_nDataBytes; }
  // The channel the event is written and played on: the track's output channel for the voice.
  int OutChannel() const;
  int OutPort() const;

  BYTE m_bChannel = 0;
  BYTE m_bData1 = 0;
  BYTE m_bData2 = 0;

 protected:
  // The status, delta and running-status step of writing; the data bytes follow.
  void WriteChannelHead(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin);
  // Whether this event counts as a note-on for the voice counters.
  virtual bool CountsAsNoteOn() const { return false; }

 private:
  // Fixed by the constructor of the concrete class and copied by Clone. It has no place among the
  // packed fields, so an unpacked event gets it from having been built as the right class.
  int m_nDataBytes;
};

class CMidiPolyPressure : public CMidiChannelEvent {
 public:
  // The first data byte of this message is a key number, so a new event starts at middle C (60)
  // with pressure 0.
  CMidiPolyPressure() : CMidiChannelEvent(0xA0, 2) { m_bData1 = 60; }
  MidiClass GetClass() const override { return MidiClass::PolyPressure; }
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiPolyPressure(*this); }
  // Each class that can be filtered tests its own bit, and the order is not that of the status
  // bytes: note-on 0, note-off 1, control change 2, meta 3, system exclusive 4, program change 5,
  // poly pressure 6, channel pressure 7, pitch bend 8, simple events 9. A mask of 0x44 therefore
  // picks control changes and poly pressure.
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 6) & 1; }
  bool IsPolyPressure() const override { return true; }
};

class CMidiControlChange : public CMidiChannelEvent {
 public:
  CMidiControlChange() : CMidiChannelEvent(0xB0, 2) {}
  // Values out of range wrap instead of being clamped: channel 16 becomes 0 and value 130 becomes
  // 2.
  CMidiControlChange(int channel, int controller, int value) : CMidiChannelEvent(0xB0, 2) {
    m_bChannel = static_cast<BYTE>(channel & 15);
    m_bData1 = static_cast<BYTE>(controller & 0x7F);
    m_bData2 = static_cast<BYTE>(value & 0x7F);
  }
  MidiClass GetClass() const override { return MidiClass::ControlChange; }
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiControlChange(*this); }
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 2) & 1; }
  bool IsController(int n) const override { return m_bData1 == n; }
  // Two control changes share a slot when controller and channel agree, whatever their values:
  // controller 7 at 100 and at 90 on one channel do. Asking through the virtual IsController
  // avoids a cast to this class.
  bool IsSameSlot(const CMidiEvent& o) const override { return o.IsController(m_bData1) && o.GetChannel() == m_bChannel; }
};

class CMidiProgramChange : public CMidiChannelEvent {
 public:
  // One data byte, the program number; m_bData2 stays 0 and is not part of the message.
  CMidiProgramChange() : CMidiChannelEvent(0xC0, 1) {}
  CMidiProgramChange(int channel, int program) : CMidiChannelEvent(0xC0, 1) {
    m_bChannel = static_cast<BYTE>(channel & 15);
    m_bData1 = static_cast<BYTE>(program & 0x7F);
  }
  MidiClass GetClass() const override { return MidiClass::ProgramChange; }
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiProgramChange(*this); }
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 5) & 1; }
  // The program number is left out on purpose of the comparison: two program changes on one
  // channel fill the same slot even when they choose different programs.
  bool IsSameSlot(const CMidiEvent& o) const override {
    return o.GetClass() == MidiClass::ProgramChange && o.GetChannel() == m_bChannel;
  }
};

class CMidiChannelPressure : public CMidiChannelEvent {
 public:
  CMidiChannelPressure() : CMidiChannelEvent(0xD0, 1) {}
  MidiClass GetClass() const override { return MidiClass::ChannelPressure; }
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiChannelPressure(*this); }
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 7) & 1; }
};

class CMidiPitchBend : public CMidiChannelEvent {
 public:
  // Both bytes start at 0, which is the lowest bend and not the rest position. For no bend, set
  // 8192.
  CMidiPitchBend() : CMidiChannelEvent(0xE0, 2) {}
  MidiClass GetClass() const override { return MidiClass::PitchBend; }
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiPitchBend(*this); }
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 8) & 1; }
  // The low seven bits come first and the high seven second, giving 0 to 16383 as long as both
  // bytes stay below 128.
  int GetBendValue() const { return m_bData1 + 128 * m_bData2; }
  // Splits the value into two seven-bit halves: 8192 gives 0 and 64, which GetBendValue turns back
  // into 128 * 64 = 8192. Bits above the fourteenth are dropped, so 16384 wraps to 0.
  void SetBendValue(int v) {
    m_bData1 = static_cast<BYTE>(v & 0x7F);
    m_bData2 = static_cast<BYTE>((v >> 7) & 0x7F);
  }
};

// ---------------------------------------------------------------------------------------------------------------
// Notes.
enum NoteFlags : BYTE { NOTE_ON = 0x01, NOTE_TIED = 0x02, NOTE_ACCENT = 0x04, NOTE_STRONG = 0x08 };

// Note-on and note-off are separate events of this one class, told apart by the NOTE_ON flag and
// joined by partner handles. A tie is marked by a further flag on the halves that meet, so a held
// note may be made of several pairs.
class CMidiNote : public CMidiChannelEvent {
 public:
  // Pitch and velocity sit at the offsets the channel events use for their two data bytes, after
  // the channel at 0. The note's own fields start at 3, and the two-byte partner handle at 5
  // brings the total to 7.
  static constexpr int kPackPitch = 1, kPackVelocity = 2, kPackBaseVelocity = 3, kPackFlags = 4, kPackPartner = 5;
  static constexpr int kPackedNoteFields = 7;

  CMidiNote() : CMidiChannelEvent(0x90, 2) {
    m_bData1 = 60;
    m_bData2 = 120;
    m_bBaseVelocity = 120;
  }
  // Status and NOTE_ON flag are set from the same argument. IsNoteOn and IsNoteOff look at the
  // flag alone, so code that changes one must change the other.
  explicit CMidiNote(bool on) : CMidiChannelEvent(on ? 0x90 : 0x80, 2) {
    m_bNoteFlags = on ? NOTE_ON : 0;
    m_bData1 = 60;
    m_bData2 = 120;
  }
  MidiClass GetClass() const override { return MidiClass::Note; }
  int GetSize() const override { return kPackedEventSize + kPackedNoteFields; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiNote(*this); }

  WORD GetHandle(int which) const override;
  DWORD GetShortMessage(int arg) override;
  bool SetShortMessage(DWORD msg) override;
  void Select(bool on, bool notify, void* view) override;
  void DetachFromBar() override;
  void NotifyViews(int hint, void* view, LONG value) override;
  int DeleteWithUndo(CMidiTrack* track, bool notify, void* view) override;
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  WORD AdoptIntoTrack(CMidiTrack& track, bool after, WORD handle) override;
  WORD InsertByTime(CMidiTrack& track, bool forward, bool replace, WORD startHandle, LONG length, bool select,
                    bool notify) override;
  void SetData2(int v) override;
  // Release and base velocity share one field, so SetRelease overwrites the base velocity.
  int GetRelease() const override { return m_bBaseVelocity; }
  void SetRelease(int v) override { m_bBaseVelocity = static_cast<BYTE>(v); }
  LONG GetLength() const override;
  LONG GetTiedLength() const override;
  void SetLength(LONG ticks) override;
  void SetBegin(bool on) override;
  // Judges by the tied flag alone, even when the other half of the tie is missing. Use
  // IsInnerTieHalf to know whether a half really is inside a tie.
  bool IsMidiMessage() const override { return !(m_bNoteFlags & NOTE_TIED); }
  bool IsNote() const override { return true; }
  bool IsNoteOn() const override { return m_bNoteFlags & NOTE_ON; }
  bool IsNoteOff() const override { return !(m_bNoteFlags & NOTE_ON); }
  void SetTied(bool on) override { SetFlag(NOTE_TIED, on); }
  bool IsTied() const override { return m_bNoteFlags & NOTE_TIED; }
  // For notes this is the same bit as IsTied, on either a note-on or a note-off.
  bool IsTieContinuation() const override { return m_bNoteFlags & NOTE_TIED; }
  void SetAccent(bool on) override { SetFlag(NOTE_ACCENT, on); }
  bool IsAccent() const override { return m_bNoteFlags & NOTE_ACCENT; }
  void SetStrong(bool on) { SetFlag(NOTE_STRONG, on); }
  bool IsStrong() const { return m_bNoteFlags & NOTE_STRONG; }
  // The two kinds of note have separate bits: mask 1 picks note-ons, 2 note-offs and 3 both.
  bool MatchesClassMask(DWORD mask) const override { return (mask >> (IsNoteOn() ? 0 : 1)) & 1; }
  // Answers null on a note-off, so a loop over the track that asks this question meets each linked
  // pair once, at its start. GetPartnerIfEnd does the same from the other end.
  CMidiEvent* GetPartnerIfBegin() const override { return IsNoteOn() ? GetPartner() : nullptr; }
  CMidiEvent* GetPartnerIfEnd() const override { return IsNoteOff() ? GetPartner() : nullptr; }
  CMidiEvent* GetPartner() const override;
  // Sets this side of the link only; the partner needs its own call to point back. The handle is
  // read at this moment, so the partner must already have the handle it will keep. Null clears the
  // link to 0.
  void SetPartner(CMidiEvent* e) override { m_wPartner = e ? e->m_wHandle : 0; }
  WORD PartnerHandle() const { return m_wPartner; }
  void Reparent(CMidiBar* bar, bool recordUndo, bool keepAbsolute) override;
  LONG GetEventTime() const override;
  CMidiNote* FindTiedNext(bool wantOn, int pitch, int channel) const;
  CMidiNote* FindTiedPrev(bool wantPartner, int pitch, int channel) const;
  CMidiNote* FindTied(int side, int pitch, int channel) const;
  // A tied half with its other half in place: a tied note-off that a tied note-on of its key and channel continues
  // at its time, or a tied note-on that continues such a note-off. Only these are neither sounded nor written; a
  // tied half whose other half is missing ends or starts its note as a plain one.
  bool IsInnerTieHalf() const;
  void MergeTieChain();

  int Pitch() const { return m_bData1; }
  int Velocity() const { return m_bData2; }

  BYTE m_bBaseVelocity = 0;
  BYTE m_bNoteFlags = 0;

 protected:
  bool CountsAsNoteOn() const override { return IsNoteOn(); }

 private:
  // Changes the given bits and leaves the others: clearing NOTE_TIED in 0x03 leaves 0x01, still a
  // note-on.
  void SetFlag(BYTE f, bool on) { m_bNoteFlags = on ? (m_bNoteFlags | f) : (m_bNoteFlags & ~f); }
  // Clone copies this handle too, so a cloned note points at the original's partner until
  // SetPartner is called on it.
  WORD m_wPartner = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// System exclusive and meta events.
class CMidiDataEvent : public CMidiEvent {
 public:
  explicit CMidiDataEvent(BYTE status) : CMidiEvent(status) {}
  bool AllocData(LONG length) override;
  // The stored length: 0 for data of four bytes or fewer kept inline, whose bytes GetDataBytes still finds.
  LONG GetDataLength() const override { return m_bInline ? 0 : static_cast<LONG>(m_data.size()); }
  // The inline mark must go with the bytes. If it stayed set, GetDataLength would answer 0 for
  // longer data put in later through Data().
  void FreeData() override { m_data.clear(), m_bInline = false; }
  // Test this pointer, not GetDataLength, to learn whether there is data: three inline bytes
  // report length 0 yet have a pointer. It points into the vector and goes stale when the data is
  // resized or replaced.
  const BYTE* GetDataBytes() const override { return m_data.empty() ? nullptr : m_data.data(); }
  // Number of data bytes wherever they live.
  LONG DataSize() const { return static_cast<LONG>(m_data.size()); }
  bool IsInline() const { return m_bInline; }
  void SetData(const BYTE* p, LONG n, bool keepInline);
  // Direct access to the bytes. Changing the size here moves DataSize at once but leaves the
  // inline mark as it was, and with it what GetDataLength reports.
  std::vector<BYTE>& Data() { return m_data; }
  const std::vector<BYTE>& Data() const { return m_data; }

 protected:
  // Reads length and data bounded by the bytes left in the track chunk.
  bool ReadData(CRiffFile& file);
  // Holds the bytes in both cases; being inline alters the reported length, not where the data
  // lives.
  std::vector<BYTE> m_data;
  bool m_bInline = false;  // short data read from a file or given to the constructor
};

// Largest length a system-exclusive or meta event may claim: the bytes left in the chunk being read.
void SetReadLimit(LONG endOffset);
// The limit is an end offset in the file, not a count, and is not held by the events. It has to be
// set for a chunk before the events in it are read.
LONG ReadLimit();

class CMidiSysEx : public CMidiDataEvent {
 public:
  CMidiSysEx() : CMidiDataEvent(0xF0) {}
  MidiClass GetClass() const override { return MidiClass::SysEx; }
  // Built on DataSize because GetDataLength is 0 for inline data, which would leave those bytes
  // out of the count.
  int GetSize() const override { return kPackedEventSize + 5 + DataSize(); }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  // The nothrow form covers the object itself; copying the data vector allocates as well and can
  // still throw.
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiSysEx(*this); }
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 4) & 1; }
};

// These numbers are the type bytes of the MIDI file format, so they can't be renumbered.
enum MetaType : BYTE {
  kMetaNumber = 0x00,
  kMetaText = 0x01,
  kMetaCopyright = 0x02,
  kMetaTrackName = 0x03,
  kMetaInstrument = 0x04,
  kMetaLyric = 0x05,
  kMetaMarker = 0x06,
  kMetaCuePoint = 0x07,
  kMetaChannelPrefix = 0x20,
  kMetaEndOfTrack = 0x2F,
  kMetaTempo = 0x51,
  kMetaSmpte = 0x54,
  kMetaTimeSig = 0x58,
  kMetaKeySig = 0x59,
  kMetaSequencer = 0x7F,
};

// The status 0xFF opens a meta event in a MIDI file, but on a live connection the same byte is
// System Reset. An event's status therefore must not be sent to a device as it stands.
class CMidiMetaEvent : public CMidiDataEvent {
 public:
  CMidiMetaEvent() : CMidiDataEvent(0xFF) {}
  CMidiMetaEvent(int type, LONG length, const void* bytes);
  MidiClass GetClass() const override { return MidiClass::Meta; }
  // One fixed byte more than a system-exclusive event, and DataSize is used for the same reason as
  // there.
  int GetSize() const override { return kPackedEventSize + 6 + DataSize(); }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiMetaEvent(*this); }

  bool IsMetaType(int t) const override { return m_bMetaType == t; }
  bool IsEndOfTrack() const override { return m_bMetaType == kMetaEndOfTrack; }
  bool IsEndOfTrackMeta() const override { return m_bMetaType == kMetaEndOfTrack; }
  bool IsTempoOrTimeSig() const override { return m_bMetaType == kMetaTempo || m_bMetaType == kMetaTimeSig; }
  bool IsHeaderMeta() const override;
  int GetHeaderMetaRank() const override;
  int GetMetaValues(LONG* time, LONG* tempo, int* num, int* den, int* sharps, int* minor) const override;
  DWORD GetShortMessage(int arg) override;
  bool IsMidiMessage() const override;
  bool IsSameSlot(const CMidiEvent& o) const override;
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 3) & 1; }
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  // The n-th line (from 1) of a lyric: answers n with its start and length, or the number of lines there are.
  int GetLyricLine(int n, LONG* start, LONG* length) const;
  // Built from the byte range, so the data needs no closing zero, zeros inside it are kept, and
  // inline text is included. With no data the string is empty.
  std::string Text() const { return std::string(m_data.begin(), m_data.end()); }

  // The default 0 equals kMetaNumber, so an event whose type has not been set passes as a sequence
  // number.
  BYTE m_bMetaType = 0;
};

// This and the two classes after it derive straight from CMidiEvent, as these messages belong to
// no channel. Type and value have a byte each here, although MIDI sends them in one data byte.
class CMidiTimeCode : public CMidiEvent {
 public:
  CMidiTimeCode() : CMidiEvent(0xF1) {}
  MidiClass GetClass() const override { return MidiClass::TimeCode; }
  int GetSize() const override { return kPackedEventSize + 2; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiTimeCode(*this); }
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  BYTE m_bMessageType = 0, m_bValue = 0;
};

class CMidiSongPosition : public CMidiEvent {
 public:
  CMidiSongPosition() : CMidiEvent(0xF2) {}
  MidiClass GetClass() const override { return MidiClass::SongPosition; }
  int GetSize() const override { return kPackedEventSize + 2; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiSongPosition(*this); }
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  // The two seven-bit halves of the position, low first as in the MIDI message: low 16 and high 1
  // mean 16 + 128 = 144.
  BYTE m_bPosLow = 0, m_bPosHigh = 0;
};

class CMidiSongSelect : public CMidiEvent {
 public:
  CMidiSongSelect() : CMidiEvent(0xF3) {}
  MidiClass GetClass() const override { return MidiClass::SongSelect; }
  int GetSize() const override { return kPackedEventSize + 1; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiSongSelect(*this); }
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  BYTE m_bSong = 0;
};

// A message made of its status byte alone, by default 0xF6, a tune request. It derives from the
// channel events with zero data bytes, so it still carries their channel and data fields and their
// packed size.
class CMidiSimpleEvent : public CMidiChannelEvent {
 public:
  explicit CMidiSimpleEvent(BYTE status = 0xF6) : CMidiChannelEvent(status, 0) {}
  MidiClass GetClass() const override { return MidiClass::Simple; }
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiSimpleEvent(*this); }
  int ReadFromFile(CRiffFile& file, BYTE status, LONG delta) override;
  int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine) override;
  // The channel is left out because the low nibble of these status bytes is part of the message
  // type; merging a channel into it would name another message.
  DWORD GetShortMessage(int) override { return m_bStatus; }
  bool MatchesClassMask(DWORD mask) const override { return (mask >> 9) & 1; }
};

// ---------------------------------------------------------------------------------------------------------------
// Score markers: never written to a file.
class CMidiChanCableMark : public CMidiChannelEvent {
 public:
  // The default 16 lies one past the 0 to 15 that a nibble of the maps can hold, so it can't be
  // confused with a real port or channel.
  CMidiChanCableMark(int channel = 0, int portBefore = 16, int chanBefore = 16, int portAfter = 16,
                     int chanAfter = 16);
  MidiClass GetClass() const override { return MidiClass::ChanCableMark; }
  int GetSize() const override { return kPackedEventSize + 3; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiChanCableMark(*this); }
  DWORD GetShortMessage(int direction) override;
  int WriteToFile(CRiffFile&, BYTE&, LONG&, LONG, int) override { return 1; }
  // Consumes nothing from the file, as these marks have no form there.
  int ReadFromFile(CRiffFile&, BYTE, LONG) override { return 0; }
  bool IsMidiMessage() const override { return false; }
  bool IsChanCableMark() const override { return true; }
  // Port 2 with output channel 9 is 0x29, so both parts are limited to 0 to 15.
  BYTE m_bMapBefore = 0, m_bMapAfter = 0;  // port in the high nibble, output channel in the low nibble
};

// Begin and end are two events joined by partner handles, as with notes. Which end an event is
// stands in two places, the status byte and bit 0 of the flags, and the two must agree.
class CMidiCrescendo : public CMidiEvent {
 public:
  CMidiCrescendo(bool begin = true, int id = 0, int level = 0)
      : CMidiEvent(begin ? kKindMark : kKindCrescEnd), m_bLevel(static_cast<BYTE>(level)),
        m_bCrescFlags(begin ? 1 : 0), m_nMarkId(static_cast<SHORT>(id)) {}
  MidiClass GetClass() const override { return MidiClass::Crescendo; }
  int GetSize() const override { return kPackedEventSize + 6; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiCrescendo(*this); }
  int WriteToFile(CRiffFile&, BYTE&, LONG&, LONG, int) override { return 1; }
  int ReadFromFile(CRiffFile&, BYTE, LONG) override { return 0; }
  bool IsCrescendo() const override { return true; }
  bool IsCrescBegin() const override { return m_bCrescFlags & 1; }
  bool IsCrescEnd() const override { return !(m_bCrescFlags & 1); }
  // Changes flag and status together, and touches just bit 0 of the flags. The partner is not
  // altered, so turning a pair around takes a call on both events.
  void SetBegin(bool on) override {
    m_bCrescFlags = on ? (m_bCrescFlags | 1) : (m_bCrescFlags & ~1);
    m_bStatus = on ? kKindMark : kKindCrescEnd;
  }
  CMidiEvent* GetPartnerIfBegin() const override { return IsCrescBegin() ? GetPartner() : nullptr; }
  CMidiEvent* GetPartnerIfEnd() const override { return IsCrescEnd() ? GetPartner() : nullptr; }
  CMidiEvent* GetPartner() const override;
  void SetPartner(CMidiEvent* e) override { m_wPartner = e ? e->m_wHandle : 0; }
  int GetMarkId() const override { return m_nMarkId; }
  // Stored as a SHORT, so ids beyond 32767 do not survive.
  void SetMarkId(int v) override { m_nMarkId = static_cast<SHORT>(v); }
  LONG GetLength() const override;
  void SetLength(LONG ticks) override;
  bool IsSameSlot(const CMidiEvent& o) const override;
  int ApplyDynamics(bool remove) override;
  int DeleteWithUndo(CMidiTrack* track, bool notify, void* view) override;

  BYTE m_bLevel = 0;
  BYTE m_bCrescFlags = 0;
  SHORT m_nMarkId = 0;

 private:
  WORD m_wPartner = 0;
};

// A crescendo held in one event: it carries both levels and its own length instead of linking to
// an end event. It therefore always counts as a begin and not as an end, and code must not expect
// a matching end event in the track.
class CMidiShortCresc : public CMidiEvent {
 public:
  CMidiShortCresc(int startLevel = 0, int endLevel = 0, LONG length = 0)
      : CMidiEvent(kKindShortCresc), m_bStartLevel(static_cast<BYTE>(startLevel)),
        m_bEndLevel(static_cast<BYTE>(endLevel)), m_lLength(length) {}
  MidiClass GetClass() const override { return MidiClass::ShortCresc; }
  int GetSize() const override { return kPackedEventSize + 6; }
  void Pack(std::vector<BYTE>& out) const override;
  bool UnpackFields(const BYTE* p, std::size_t n) override;
  CMidiEvent* Clone() const override { return new (std::nothrow) CMidiShortCresc(*this); }
  int WriteToFile(CRiffFile&, BYTE&, LONG&, LONG, int) override { return 1; }
  int ReadFromFile(CRiffFile&, BYTE, LONG) override { return 0; }
  bool IsCrescendo() const override { return true; }
  bool IsCrescBegin() const override { return true; }
  bool IsCrescEnd() const override { return false; }
  LONG GetLength() const override { return m_lLength; }
  // Stores the length as given, with no check for zero or negative values and no other event to
  // move.
  void SetLength(LONG ticks) override { m_lLength = ticks; }
  // Any event that reports itself a crescendo begin with mark id -1 matches; levels and length are
  // not compared. A begin with another mark id is a slot of its own.
  bool IsSameSlot(const CMidiEvent& o) const override { return o.IsCrescBegin() && o.GetMarkId() == -1; }
  int ApplyDynamics(bool remove) override;
  int DeleteWithUndo(CMidiTrack* track, bool notify, void* view) override;

  BYTE m_bStartLevel = 0, m_bEndLevel = 0;
  LONG m_lLength = 0;
};

// A new event of the class a status byte read from a file names (notes for 0x80 and 0x90); null for none.
std::unique_ptr<CMidiEvent> MakeEventForStatus(BYTE status);

// Velocity after a dynamic level (85 neutral).
int VelocityForLevel(int base, int level);

}  // namespace midi
