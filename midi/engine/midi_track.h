// One track of the song: its events in time order, name and instrument events, voice map and counters, bars and
// keyboard.
#pragma once

#include <array>
#include <string>

#include "midi/engine/handle_list.h"
#include "midi/engine/keyboard.h"
#include "midi/engine/midi_object.h"
#include "platform/files/riff_file.h"

namespace midi {

class CMidiBar;

constexpr int kPageHeads = 64;

class CMidiTrack : public CMidiItem {
 public:
  enum Flags : WORD { kFirstOfMultiTrack = 0x02, kSelected = 0x04, kSetByScore = 0x08 };
  enum NameFlags : int { kNameLong = 0x01, kNameNumber = 0x02, kNameTrack = 0x04, kNameInstrument = 0x08 };

  CMidiTrack();
  ~CMidiTrack() override;
  CMidiTrack(const CMidiTrack&) = delete;
  CMidiTrack& operator=(const CMidiTrack&) = delete;

  int GetTrackByte() const override { return m_cIndex; }
  CMidiEvent* At(WORD h) const { return static_cast<CMidiEvent*>(m_events.GetAt(h)); }
  CMidiEvent* First() const { return At(m_events.Head()); }
  CMidiEvent* Last() const { return At(m_events.TailHandle()); }
  CMidiEvent* NextOf(const CMidiEvent& e) const { return At(m_events.GetNext(e.m_wHandle)); }
  CMidiEvent* PrevOf(const CMidiEvent& e) const { return At(m_events.GetPrev(e.m_wHandle)); }
  // Deletes every event (no undo), as the destructor does.
  void DeleteAllEvents();
  // Works the group heads, the page heads and the last group head out again from the bar chain; a handle given
  // is a bar that has just left the chain and is skipped.
  void RelinkBarGroups(WORD leaving = 0);
  // The same after one bar joined or left the chain between `before` and `after` (null at the chain's ends), with
  // the page byte of that bar: only the groups around the change are walked, so a score's worth of bars put one by
  // one costs no walk over the whole chain each time. Falls back on the whole walk where the page head cannot be
  // told from the neighbours.
  void RelinkBarGroupsAround(CMidiBar* before, CMidiBar* after, WORD bar, BYTE page, bool joined);
  // Links every bar of the event list into the chain in list order and counts them (after undo steps).
  void RebuildBarChain();

  int GetName(char* buf, int size, int flags) const;
  std::string GetName(int flags) const;
  void SetTrackName(const char* text, bool notify);
  WORD SetInstrument(int voice, const char* text, int program, bool notify);
  WORD InsertKeySignature(int sharps, bool minor, LONG time);
  int GetProgram(int voice, LONG time, WORD* handle) const;
  WORD InsertProgramChange(int voice, LONG time, int program);
  int GetController(int voice, int number, LONG time, WORD* handle) const;
  WORD InsertControlChange(int voice, LONG time, int number, int value);
  int RepositionEvent(WORD h);
  // Puts every item from the one at the handle (the head when 0) to the end back into time order, moving each item
  // that stands before an earlier one back to its place.
  void RestoreTimeOrder(WORD from);
  int ResolveNoteOverlap(WORD h);
  int RegisterVoiceKey(BYTE low, BYTE high, int voiceMode);
  int GetVoiceCount() const;
  COLORREF GetVoiceColour(int voice) const;
  void AddNoteToVoice(int voice, bool moved);
  void RemoveNoteFromVoice(int voice, bool moved);
  LONG CountNotes(int voice, bool includeMoved) const;
  void AssignVoiceChannel(int voice);
  bool SetSelected(bool on);
  // Port of a voice (bits 4..10 of its map entry) and output channel (bits 0..3).
  int VoicePort(int voice) const { return (m_aVoiceMap[static_cast<std::size_t>(voice & 15)] >> 4) & 0x7F; }
  int VoiceOutChannel(int voice) const { return m_aVoiceMap[static_cast<std::size_t>(voice & 15)] & 0x0F; }
  // Name set of a voice's port (the device's setting), and the names through it.
  int VoiceNameSet(int voice) const;
  std::string GetInstrumentName(int voice) const;
  std::string GetDrumName(int voice) const;
  std::string GetVoiceSoundName(int voice) const;

  platform::files::MMCKINFO m_ckInfo{};
  WORD m_wNameEvent = 0;
  WORD m_wInstrEvent = 0;
  WORD m_wFlags = 0;
  signed char m_cIndex = kNoTrack;
  LONG m_lNumber = 0;
  CMidiHandleList m_events;
  LONG m_lEndTime = 0;
  CKeyBoard m_keyboard;
  DWORD m_dwVoiceMask = 0;
  std::array<WORD, 16> m_aVoiceMap{};
  std::array<LONG, 16> m_aNoteCounts{};
  std::array<BYTE, 16> m_aMovedCounts{};
  std::array<std::array<BYTE, 2>, 16> m_aVoiceKeys{};
  WORD m_wVoiceKeys = 0;
  WORD m_wBarCount = 0;
  WORD m_wFirstBar = 0;  // handles of the bar chain's ends and of the first bar of each page byte
  WORD m_wLastBar = 0;
  std::array<WORD, kPageHeads> m_aPageFirstBars{};
  WORD m_wLastGroupHead = 0;

  // Items of two kinds in the list, counted as items join and leave it or change their contents. The end-of-track
  // items: a track of a score part has none, and moving an item then looks for one only when the count says there
  // is one. The track names: putting a name over the one at its time stops looking for more once it has met them
  // all (a score's track holds its name among hundreds of bars at time 0).
  WORD m_wEndOfTrackItems = 0;
  WORD m_wTrackNameItems = 0;
  void CountListedItem(const CMidiEvent& e, int change);

  // Counts the changes of the bar chain's links and of the bars' keys. A lookup that keeps its place in the chain
  // from one call to the next trusts that place only while the count stands where it was. A change that leaves the
  // chain alone up to a bar names that bar: a place kept a few bars before it, or at it, is carried over.
  DWORD m_dwBarChainChanges = 0;
  void NoteBarChainChange(const CMidiBar* lastUnchanged = nullptr);
  // The place FindBarAtOrAfterId keeps: the first bar of a run of bars with one key, and the highest (key,
  // ordinal) of the bars before it, so that a later question for at least as much can begin at that bar.
  struct BarRunPlace {
    DWORD changes = 0;
    WORD bar = 0;  // none kept
    unsigned long long highestBefore = 0;
  };
  BarRunPlace m_atOrAfterPlace;
};

extern const COLORREF g_aVoiceColours[16];

}  // namespace midi
