// The root of the MIDI objects and the event base: fields, time model (times relative to the enclosing bar),
// track resolution, insertion by time, re-parenting, deletion, selection, view hints and the undo hooks.
//
// Events are C++ objects with virtual operations, so they are never copied as raw bytes. Each class has an
// explicit packed form (Pack / UnpackEvent, the bytes of its fields) and a virtual Clone; undo records, the
// clipboard and copies between events go through the packed form. Links to other events of the same track
// (parent bar, note partner, bar chains) are kept as 16-bit handles and resolved through the track's handle list,
// so nothing dangles when an event leaves the track and comes back through undo.
#pragma once

#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "midi/engine/object_pool.h"
#include "platform/byte_order.h"
#include "platform/types.h"

namespace platform::files {
class CRiffFile;
}

namespace midi {

using platform::files::CRiffFile;

class CMidiTrack;
class CMidiSong;
class CMidDoc;
class CMidiBar;
class CMidiUndoList;
class CMidiUndoRecord;
class CMidiEvent;

// Track byte: 127 none, 0..126 the song's track array, negative n the score-part track ~n.
constexpr signed char kNoTrack = 127;
// The latest tick an event may stand at, from a file or from the score: sums of two such times (an event's time
// plus a length or a replay offset) stay within a signed 32-bit number.
constexpr LONG kMaxMidiTime = 0x3FFFFFFF;
inline bool IsMidiTime(long long t) { return t >= 0 && t <= kMaxMidiTime; }

// View hints sent to the document's views.
enum MidiHint : int {
  kHintSongLength = 17,
  kHintSelectRange = 18,
  kHintChanged = 19,
  kHintMoved = 20,
  kHintSelection = 21,
  kHintDeleted = 22,
  kHintInserted = 23,
  kHintTrackDeleted = 24,
  kHintTrackCreated = 25,
  kHintTrackRenamed = 26,
};

// The record passed with a view hint.
struct MidiHintRecord {
  CMidiEvent* event = nullptr;
  CMidiEvent* partner = nullptr;
  int track = kNoTrack;
  LONG value = 0;
  bool hasValue = false;
  int count = 0;
};

struct MidiRect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// Class tags of the packed form (first byte).
enum class MidiClass : BYTE {
  Event = 0,
  Bar,
  RepeatBar,
  Note,
  PolyPressure,
  ControlChange,
  ProgramChange,
  ChannelPressure,
  PitchBend,
  SysEx,
  Meta,
  TimeCode,
  SongPosition,
  SongSelect,
  Simple,
  ChanCableMark,
  Crescendo,
  ShortCresc,
};

class CMidiObject {
 public:
  // File I/O errors of the MIDI reader and writer.
  struct CmmioError {
    virtual ~CmmioError() = default;
  };
  struct CmmioError_NotRead : CmmioError {};
  struct CmmioError_NotWrit : CmmioError {};
  struct CmmioError_BadData : CmmioError {};
  struct CmmioError_BadStat : CmmioError {};

  CMidiObject() = default;
  virtual ~CMidiObject() = default;
  // Engine objects come from the object pool (object_pool.h); the virtual destructor hands the full size back.
  static void* operator new(std::size_t size) {
    if (void* p = PoolAllocate(size)) return p;
    throw std::bad_alloc();
  }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return PoolAllocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { PoolRelease(p, size); }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { PoolReleaseUnsized(p); }
  // Size of the object's packed form in bytes.
  virtual int GetSize() const { return 0; }
};

class CMidiItem : public CMidiObject {
 public:
  int GetSize() const override { return 4; }
  virtual void LeaveSelection() {}
  virtual void GetEmptyExtent(MidiRect& r) const { r = MidiRect{}; }
  virtual int GetTrackByte() const { return kNoTrack; }
};

class CMidiEvent : public CMidiItem {
 public:
  // Packed event part: class tag, status, time, track, handle, selection handle, parent handle, score position.
  static constexpr int kPackClass = 0;
  static constexpr int kPackStatus = 1;
  static constexpr int kPackTime = 2;
  static constexpr int kPackTrack = 6;
  static constexpr int kPackHandle = 7;
  static constexpr int kPackSelHandle = 9;
  static constexpr int kPackParent = 11;
  static constexpr int kPackScorePos = 13;
  static constexpr int kPackedEventSize = 15;

  explicit CMidiEvent(BYTE status = 0) : m_bStatus(status) {}
  CMidiEvent(const CMidiEvent&) = default;
  CMidiEvent& operator=(const CMidiEvent&) = default;
  ~CMidiEvent() override = default;

  virtual MidiClass GetClass() const { return MidiClass::Event; }
  int GetSize() const override { return kPackedEventSize; }
  // Appends the packed form (event part, then the class's own fields).
  virtual void Pack(std::vector<BYTE>& out) const;
  // Reads the class's fields back from a packed form of the same class; false when it is malformed.
  virtual bool UnpackFields(const BYTE* p, std::size_t n);
  // A copy of this event (heap); null when memory runs out.
  virtual CMidiEvent* Clone() const;
  // Copies the source over this event through its packed form: the whole event when the classes match, else only
  // the event part.
  void CopyFrom(const CMidiEvent& source);
  // The same from a packed form; false (nothing changed) when it is malformed.
  bool CopyFromPacked(const std::vector<BYTE>& packed);

  // Track, list and handle queries.
  int GetTrackIndex() const { return m_cTrack; }
  int GetTrackByte() const override { return m_cTrack; }
  virtual WORD GetHandle(int which) const;
  WORD GetNext() const;
  WORD GetPrev() const;
  CMidiTrack* GetTrack() const;
  static CMidiEvent* GetAtHandle(int trackIndex, WORD handle);
  virtual void GetExtent(MidiRect& r) const;

  // Undo hooks: the journal list, or null for the song's undo list (which also clears the redo list).
  virtual CMidiEvent* UndoRecordChange(CMidiUndoList* list);
  virtual CMidiEvent* UndoRecordRemove(CMidiUndoList* list);
  virtual CMidiEvent* UndoRecordInsert(CMidiUndoList* list);
  virtual CMidiEvent* UndoRecordAction(CMidiUndoList* list);
  virtual int UndoApplyChange(CMidiUndoRecord& record);
  virtual int UndoApplyRelink(CMidiUndoRecord& record);
  virtual int UndoApplyRemove(CMidiUndoRecord& record);

  virtual bool IsMetaType(int) const { return false; }
  virtual DWORD GetShortMessage(int) { return m_bStatus; }
  virtual bool SetShortMessage(DWORD msg) { return ((msg & 0xF0) == m_bStatus); }
  bool IsSelected() const { return m_wSelHandle != 0; }

  void LeaveSelection() override;

  virtual void Select(bool on, bool notify, void* view);
  virtual void DetachFromBar();
  virtual void NotifyViews(int hint, void* view, LONG value);
  virtual int DeleteWithUndo(CMidiTrack* track, bool notify, void* view);
  virtual int ReadFromFile(CRiffFile& file, BYTE status, LONG delta);
  virtual int WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int lyricLine);
  virtual bool IsEndOfTrack() const { return false; }
  // Links a copy into the track (after handle, or before it; 0 or 0xFFFF: head or tail), with the class's own
  // joining steps (a note-on is counted, a note-off paired); the copy's handle, 0 on failure.
  WORD InsertCloneIntoTrack(CMidiTrack& track, bool after, WORD handle);
  // The same for this heap object itself, which the track then owns; on failure it is deleted and 0 answered.
  virtual WORD AdoptIntoTrack(CMidiTrack& track, bool after, WORD handle);
  // Links a copy with no joining step at all.
  WORD LinkCloneIntoTrack(CMidiTrack& track, bool after, WORD handle);
  virtual void OnJoinTrack(CMidiTrack*) {}
  virtual void OnLeaveTrack(CMidiTrack*) {}
  WORD FindMatchingEvent(CMidiTrack& track, bool forward, bool exact, LONG time, WORD startHandle) const;
  virtual WORD InsertByTime(CMidiTrack& track, bool forward, bool replace, WORD startHandle, LONG length,
                            bool select, bool notify);
  virtual WORD AttachToBar(CMidiTrack& track);

  virtual int GetChannel() const { return 16; }
  virtual int GetPortChannel() const { return 0xFFF; }
  virtual void SetChannel(int) {}
  virtual int GetData1() const { return 0; }
  virtual void SetData1(int) {}
  virtual int GetData2() const { return 0; }
  virtual void SetData2(int) {}
  virtual int GetRelease() const { return 0; }
  virtual void SetRelease(int) {}
  virtual LONG GetLength() const { return 0; }
  virtual LONG GetTiedLength() const { return 0; }
  virtual void SetLength(LONG) {}
  virtual void SetBegin(bool) {}
  virtual bool AllocData(LONG) { return false; }
  virtual LONG GetDataLength() const { return 0; }
  virtual void FreeData() {}
  virtual int ApplyDynamics(bool) { return 0; }
  virtual int GetMetaValues(LONG*, LONG*, int*, int*, int*, int*) const { return 0; }
  virtual int GetMarkId() const { return 0; }
  virtual void SetMarkId(int) {}
  virtual bool IsMidiMessage() const { return (m_bStatus & 0x80) != 0; }
  virtual bool IsNote() const { return false; }
  virtual bool IsNoteOn() const { return false; }
  virtual bool IsNoteOff() const { return false; }
  virtual bool IsCrescendo() const { return false; }
  virtual bool IsCrescBegin() const { return false; }
  virtual bool IsCrescEnd() const { return false; }
  virtual void SetTied(bool) {}
  virtual bool IsTied() const { return false; }
  virtual bool IsTieContinuation() const { return false; }
  virtual void SetAccent(bool) {}
  virtual bool IsAccent() const { return false; }
  virtual bool IsController(int) const { return false; }
  virtual bool MatchesClassMask(DWORD mask) const { return (mask >> 9) & 1; }
  virtual int GetHeaderMetaRank() const { return 0; }
  virtual bool IsHeaderMeta() const { return false; }
  virtual bool IsEndOfTrackMeta() const { return false; }
  virtual bool IsTempoOrTimeSig() const { return false; }
  virtual bool IsBar() const { return false; }
  virtual CMidiEvent* GetPartnerIfBegin() const { return nullptr; }
  virtual CMidiEvent* GetPartnerIfEnd() const { return nullptr; }
  virtual CMidiEvent* GetPartner() const { return nullptr; }
  virtual void SetPartner(CMidiEvent*) {}
  virtual bool IsSameSlot(const CMidiEvent&) const { return false; }
  virtual LONG GetFixedBaseTime() const { return INT_MAX; }
  virtual void Reparent(CMidiBar* bar, bool recordUndo, bool keepAbsolute);
  virtual LONG GetEventTime() const { return AbsTime(); }
  // The event's own absolute time (a note's GetEventTime is the start of its tie chain).
  // Without a parent bar the base time is 0: items outside measures and the bars themselves answer at once.
  LONG AbsTime() const { return m_wParent ? GetBaseTime() + m_lTime : m_lTime; }
  virtual LONG GetScoreKey(BYTE* b0, BYTE* b1, BYTE* b2, BYTE* b3) const;
  virtual void SetScoreKey(BYTE b0, BYTE b1, BYTE b2, BYTE b3);
  virtual int GetKeyByte0() const { return 0; }
  virtual int GetKeyByte1() const { return 0; }
  virtual int GetKeyByte2() const { return 0; }
  virtual int GetKeyByte3() const { return 0; }
  virtual const BYTE* GetDataBytes() const { return nullptr; }
  virtual bool IsPolyPressure() const { return false; }
  virtual bool IsChanCableMark() const { return false; }

  // Non-virtual operations.
  LONG GetBaseTime() const;
  SHORT GetBaseScorePos() const;
  SHORT GetAbsScorePos() const { return static_cast<SHORT>(GetBaseScorePos() + m_nScorePos); }
  // Sets the absolute time: clamped at 0; the song grows (with recompute and notify) past its length.
  void SetEventTime(LONG t, bool notify = true);
  void CopyPlacement(CMidiEvent& target) const;
  void RestorePlacement(const CMidiEvent& source);
  CMidiEvent* FindSameAtSameTime(bool last);
  void ResortInTrack();
  CMidiBar* GetParent() const;
  void SetParentHandle(WORD h) { m_wParent = h; }
  WORD GetParentHandle() const { return m_wParent; }

  CMidiBar* AsBar();
  class CMidiNote* AsNote();
  class CMidiMetaEvent* AsMeta();

  static LONG SnapToGrid(LONG time, LONG origin, LONG step);

  BYTE m_bStatus = 0;
  LONG m_lTime = 0;
  signed char m_cTrack = kNoTrack;
  WORD m_wHandle = 0;
  WORD m_wSelHandle = 0;
  SHORT m_nScorePos = 0;

 protected:
  // Reads the event part of a packed form into this event; the factory that rebuilds events uses it too.
  void UnpackEventPart(const BYTE* p);
  friend std::unique_ptr<CMidiEvent> UnpackEvent(const BYTE* p, std::size_t n);
  WORD m_wParent = 0;  // handle of the enclosing bar in the same track
};

// Builds an event of the class the packed form names; null when it is malformed.
std::unique_ptr<CMidiEvent> UnpackEvent(const BYTE* p, std::size_t n);
inline std::unique_ptr<CMidiEvent> UnpackEvent(const std::vector<BYTE>& v) { return UnpackEvent(v.data(), v.size()); }

// Group markers of the undo journal (same list rule as the hooks).
void BeginUndoGroup(CMidiUndoList* list);
void EndUndoGroup(CMidiUndoList* list);

// Little-endian helpers for the packed forms.
namespace pack {
void Put8(std::vector<BYTE>& o, BYTE v);
void Put16(std::vector<BYTE>& o, WORD v);
void Put32(std::vector<BYTE>& o, DWORD v);
inline WORD Get16(const BYTE* p) { return platform::bytes::LoadLE16(p); }
inline DWORD Get32(const BYTE* p) { return platform::bytes::LoadLE32(p); }
}  // namespace pack

}  // namespace midi
