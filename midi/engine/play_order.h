// The events of a range of tracks merged into one time-ordered stream. Following repeats, the stream walks the
// measure map as music is played: repeated sections come again as often as their count says, first and second
// endings are chosen by the pass, D.C., D.S., To Coda and Fine are followed (unless jumps are ignored), and each
// event replayed carries the offset that places it later.
#pragma once

#include <array>
#include <climits>
#include <vector>

#include "platform/types.h"

namespace midi {

class CMidiEvent;
class CMidiMeasureMap;
class CMidiSong;
class CMidiTrack;

// The engine-wide ignore-jumps switch (D.C., D.S. and To Coda are then not followed; repeats still are).
extern bool g_bIgnoreJumps;

// Group masks: bit g admits channel events of voice g, bit 16 the events without a channel; kGroupAddFirstTrack
// adds track 0 as an extra cursor when the range starts after it.
constexpr DWORD kGroupNoChannel = 1u << 16;
constexpr DWORD kGroupAll = 0x1FFFF;
constexpr DWORD kGroupAddFirstTrack = 0x20000;
bool IsInGroup(const CMidiEvent& e, DWORD mask);

// Stands between two events of one track.
class CMidiTrackCursor {
 public:
  enum Kind : BYTE { kNoteOn = 1, kNoteOff = 2 };
  static constexpr int kBeforeFirst = 0;
  static constexpr int kNone = -1;

  explicit CMidiTrackCursor(CMidiTrack* track) : m_pTrack(track) {}
  // One step forward over the events the mask admits; repeat-previous-measure bars send the cursor back over the
  // measure before them (not in the song's first track).
  void Forward(DWORD mask);
  void Backward(DWORD mask);
  // Stands so that the next event is the first at or after the time.
  void PositionAt(LONG time, DWORD mask);
  CMidiEvent* NextEvent() const;
  CMidiEvent* PrevEvent() const;

  CMidiTrack* m_pTrack;
  int m_nPrev = kBeforeFirst;  // handle, or kBeforeFirst / kNone
  int m_nNext = kBeforeFirst;
  LONG m_lPrevTime = INT_MIN, m_lNextTime = INT_MIN;
  BYTE m_bPrevKind = 0, m_bNextKind = 0;
  LONG m_lRepeatCount = 0;  // repeat-previous-measure bars being replayed
  LONG m_lOffset = 0;       // added to event times while a previous measure is replayed

 private:
  void Restart();
  void SetNext(CMidiEvent* e);
  // At a repeat-previous-measure bar: the replay begins (the cursor goes back) or ends (it goes past the measure
  // the replay stood in for). Answers the event the walk goes on with.
  CMidiEvent* HonourRepeatBar(CMidiEvent& bar);
  bool HonoursRepeatBars() const;
};

class CMidiPlayIterator {
 public:
  CMidiPlayIterator(CMidiSong* song, int firstTrack, int lastTrack, DWORD groupMask, LONG firstTime, LONG startTime,
                    LONG endTime, WORD trackFlagMask, WORD trackFlagValue, bool followRepeats);
  CMidiPlayIterator(const CMidiPlayIterator&) = delete;
  CMidiPlayIterator& operator=(const CMidiPlayIterator&) = delete;

  // Advances; 1 when an event is available, 0 at the end.
  int Next();
  // The event at the current cursor, null when none (and, once stopped, null unless it is a note-off).
  CMidiEvent* Current() const;
  // The current cursor's replay offset.
  LONG CurrentOffset() const;
  // Repositions every cursor at the time.
  void SeekTime(LONG time);
  // How many times play has entered the current measure (the lyric verse sung there); 1 without a map.
  int CurrentPass() const;

  struct RepeatEntry {
    BYTE pass = 1;
    BYTE count = 2;  // bit 7: pushed inside a pending repeat
    int measure = 0;
    bool Left() const { return pass < (count & 0x7F); }
  };
  static constexpr int kMaxDepth = 15;

  CMidiSong* m_pSong;
  CMidiMeasureMap* m_pMap = nullptr;
  int m_nFirstTrack, m_nLastTrack;
  DWORD m_dwGroupMask;
  LONG m_lStartTime, m_lEndTime;
  WORD m_wTrackFlagMask, m_wTrackFlagValue;
  bool m_bFollowRepeats;
  bool m_bFinished = false;
  int m_nBackCursor = -1, m_nCurCursor = -1;
  int m_nPrevMeasure = -1, m_nCurMeasure = -1;
  LONG m_lJumpOffset = 0;
  LONG m_lJumpTime = INT_MAX;  // start of the last jump target; INT_MAX when no jump is pending
  bool m_bAtStart = false, m_bAtEnd = false;
  bool m_bStop = false;           // play reached a measure that ends it: only note-offs from here on
  bool m_bStoppedByMark = false;  // the walk finished at a measure the stop mask names
  int m_nDepth = 0;
  BYTE m_bStopMask = 0;
  std::array<RepeatEntry, kMaxDepth + 1> m_aStack{};
  std::vector<CMidiTrackCursor> m_aCursors;

 private:
  void ChooseCurrent();
  void Push(int measure);
  void Pop();
  bool AllRepeatsDone() const;
  void ResetStack();
  // Walks the measures that end at or before t; false when the walk finished the iteration.
  bool Walk(LONG t);
  int StartMeasure() const;
  bool m_bFirstCall = true;
  long long m_nMeasuresWalked = 0;
};

}  // namespace midi
