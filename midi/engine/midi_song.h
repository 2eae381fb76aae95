// The song: the track array and the score-part tracks, the selection, the undo and redo journals and the
// per-voice counts of the whole song.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "midi/engine/handle_list.h"
#include "midi/engine/midi_object.h"
#include "midi/engine/undo_list.h"

namespace midi {

// MIDI clocks of a whole note, the unit of a time signature's metronome click.
constexpr int kMidiClocksPerWhole = 96;

class CMidiSong : public CMidiItem {
 public:
  explicit CMidiSong(CMidDoc* doc);
  ~CMidiSong() override;

  // Track lookup by track byte: 0..126 the array, negative n the score-part track ~n; null for none.
  CMidiTrack* GetTrack(int index) const;
  int TrackCount() const { return static_cast<int>(m_tracks.size()); }
  int ScorePartTrackCount() const { return static_cast<int>(m_scorePartTracks.size()); }
  // Puts a new empty track at the index (appending when negative); null when the index is taken or out of range.
  CMidiTrack* AddTrack(int index = -1);
  CMidiTrack* AddScorePartTrack();
  // Every track of the song, the array first, then the score-part tracks.
  std::vector<CMidiTrack*> AllTracks() const;

  // Selection.
  WORD AddToSelection(CMidiEvent* e) { return m_selection.AddTail(e); }
  void RemoveFromSelection(CMidiEvent* e);
  void ClearSelection();
  // Extent of the selected events' times; start >= end when nothing is selected.
  void GetSelectionExtent(LONG& start, LONG& end) const;
  // Sets the document's time selection (INT_MAX keeps a value) and selects the events of the selected tracks in
  // it whose class the mask admits.
  void SetSelectionRange(LONG start, LONG end, DWORD classMask);
  void SelectRange(DWORD classMask);
  bool Deselect(CMidiEvent* e);
  void DeselectAll();
  // The document's current time bases and time signature at a time.
  void UpdateTimeBaseAt(LONG time, LONG tempo, int numerator, int denomLog2);
  int SelectionCount() const { return m_selection.UsedCount(); }

  void RemoveAllTracks();

  // Song set-up and tracks.
  void Clear();
  bool NewSong();
  int CountTracks() const;
  int FirstTrackIndex() const;
  int NextTrackIndex(int index) const;
  int LastTrackIndex() const;
  // Creates a track of the array at the index (127: appended); answers its index or 127.
  int CreateTrack(bool initialEvents, int index, bool notify, bool undo);
  int CreateScorePartTrack(bool initialEvents, int scorePart);
  int DeleteTrack(int index, bool notify, bool undo);
  void DeleteScorePartTrack(int scorePart);
  void RenumberTracks(bool notify);

  // Song-wide events of track 0.
  WORD InsertTempo(LONG microsPerQuarter, LONG time);
  WORD InsertTimeSignature(int numerator, int denomLog2, int clocks, int thirtySeconds, LONG time);
  void GetTimeSignatureAt(LONG time, int* numerator, int* denomLog2, int* clocks, int* thirtySeconds) const;
  WORD InsertSmpteOffset(int hours, int minutes, int seconds, int frames, int hundredths);
  WORD InsertFirstTrackKeySignature(int sharps, bool minor, LONG time);
  void AddMixerEvents();

  // The header of the standard MIDI file.
  WORD m_wFormat = 0;
  bool m_bFromRiff = false;  // read from a RIFF "RMID" form: saved in one again
  BYTE m_bTrackCount = 0;
  WORD m_wDivision = 96;
  // Microseconds per quarter note in force at a time: the last tempo event of track 0 at or before it.
  LONG GetTempoAt(LONG time) const;

  CMidDoc* m_pDoc;
  CMidiUndoList m_undo;
  CMidiUndoList m_redo;
  CMidiHandleList m_selection;
  std::array<LONG, 16> m_aNoteCounts{};
  std::array<LONG, 16> m_aMovedCounts{};
  DWORD m_dwVoiceGroupMask = 0;

 private:
  std::vector<std::unique_ptr<CMidiTrack>> m_tracks;
  std::vector<std::unique_ptr<CMidiTrack>> m_scorePartTracks;
};

// Every parent, bar and partner lookup of an event goes through here: kept in the header so that they inline it.
inline CMidiTrack* CMidiSong::GetTrack(int index) const {
  if (index == kNoTrack) return nullptr;
  if (index >= 0)
    return index < static_cast<int>(m_tracks.size()) ? m_tracks[static_cast<std::size_t>(index)].get() : nullptr;
  int i = ~index;
  return i < static_cast<int>(m_scorePartTracks.size()) ? m_scorePartTracks[static_cast<std::size_t>(i)].get()
                                                        : nullptr;
}

}  // namespace midi
