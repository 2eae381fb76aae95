// The MIDI document: the song, the switches and settings the MIDI objects read, the channel states, the view
// update, and the current document that every inner operation works on.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <memory>

#include "midi/engine/keyboard.h"
#include "midi/engine/measure_map.h"
#include "midi/engine/midi_object.h"

namespace midi {

// What the engine asks of the score it is linked to. The score layer fills it at start-up; with nothing filled
// the engine has no score to tell.
struct MidiScoreLink {
  void (*syncNoteToScore)(CMidDoc& doc, CMidiEvent& note) = nullptr;
  // The value slot 0 gets for a track without a voice setting, or -1 when the track has one.
  int (*getVoiceSetting)(CMidDoc& doc, CMidiTrack& track) = nullptr;
  // Looks the measure start holding a time up (the measure map); -1 when none.
  LONG (*measureStartAt)(CMidDoc& doc, LONG time) = nullptr;
  // Rebuilds the document's MIDI from its linked score (the conversion).
  void (*refreshMidi)(CMidDoc& doc) = nullptr;
};
MidiScoreLink& ScoreLink();

// What the engine asks of the application (filled by the application at start-up; tests fill a fake).
struct MidiAppLink {
  bool (*hasMainWindow)() = nullptr;
  // The filter-extension string of the document template of a mask (1 score, 2 MIDI, 4 image), "" when none.
  std::string (*templateFilterExt)(int mask) = nullptr;
  // Title and path of the score document of a key; false when there is none.
  bool (*scoreDocumentTitle)(void* key, std::string& title, std::string& path) = nullptr;
  // Closes the frames of a document that is being deleted.
  void (*closeDocument)(CMidDoc& doc) = nullptr;
};
MidiAppLink& AppLink();

// One port and channel's state as last sent to the player.
struct ChannelState {
  BYTE program = 0xFF;  // none
  BYTE volume = 100;
  BYTE pan = 64;
  BYTE secondValue = 0;
  BYTE flags = 0;  // bit 0 program given, 1 volume, 2 pan, 7 muted
};
constexpr int kChannelStates = 512;  // 32 ports x 16 channels

class CMidDoc {
 public:
  CMidDoc();
  ~CMidDoc();
  CMidDoc(const CMidDoc&) = delete;
  CMidDoc& operator=(const CMidDoc&) = delete;

  CMidiSong& Song() { return *m_pSong; }

  LONG GetSongLength() const { return m_lSongLength; }
  void SetSongLength(LONG length, bool recompute, bool notify, void* view);
  void SetModifiedFlag(bool on = true) { m_bModified = on; }
  bool IsModified() const { return m_bModified; }
  // Sends a hint to every view but the sender. A change made while the busy counter is 0 clears the up-to-date
  // flag (hints above 17 with a record, except 21, 26 and 28).
  void UpdateViews(void* sender, int hint, const MidiHintRecord* record);
  LONG MeasureStartAt(LONG time);
  // The time bases: ticks per whole note (player word 0x88) and the second base, ticks per second at the
  // current tempo (0x87); each stores both copies and sends its word.
  void SetTicksPerWhole(int ticks);
  void SetTimeBase(int ticks);
  void SyncNoteToScore(CMidiEvent& note);

  // Channel states back to their defaults (programs kept; the second value kept when asked); two resets sent.
  void ResetChannelStates(bool keep);
  // A new empty song with undo off while it is built; then AfterLoad.
  int InitNewSong(bool a, bool b, bool c);
  int AfterLoad();
  // Title and path from the score document ("name.mid").
  void TitleFromScoreDocument();
  // Track index of (score part, stave number): 127 when it would pass 126; a negative stave names the score
  // part's own track. Raises the score part's track count.
  int GetTrackIndex(int scorePart, int stave);
  void GetPartAndStave(int track, int& scorePart, int& stave) const;
  void SoloChannel(int code);
  void UnsoloAll();
  // Reads the device tables: record 0 the built-in "MIDI Mapper", then the system's devices; the enabled masks
  // from the profile.
  void ReadDevices();

  ChannelState& Channel(int port, int channel) { return m_aChannels[static_cast<std::size_t>((port & 31) * 16 + (channel & 15))]; }

  LONG m_lSongLength = 0;
  LONG m_lGridStep = 24;
  bool m_bGridOn = true;
  bool m_bUndoEnabled = true;
  bool m_bAllowOverlap = false;
  bool m_bModified = false;
  bool m_bLinked = false;
  void* m_pScoreKey = nullptr;  // the score's workspace, an identity only
  void* m_pLinkedScore = nullptr;
  bool m_bAutoDelete = true;
  int m_nSoloCode = 0xFFF;
  int m_nGeneralMidiValue = 0;
  std::array<BYTE, 32> m_aTrackCounts{};
  bool m_bMessagesProcessed = true;
  void* m_pMessageWindow = nullptr;
  std::string m_strTitle, m_strPath;
  bool m_bReadingFile = false;  // set while a file is read: voices keep their channels
  bool m_bUpToDate = true;
  bool m_bViewsOff = false;
  LONG m_lSongEnd = 0;
  CMidiMeasureMap m_measureMap;
  int m_nBusy = 0;
  int m_nTicksPerWhole = 384, m_nBaseTicksPerWhole = 384;
  int m_nSecondTimeBase = 192, m_nBaseSecondTimeBase = 192;
  bool m_bSmpte = false;
  int m_nFramesPerSecond = 0;
  int m_nNumerator = 4, m_nDenomLog2 = 2;
  int m_nVoiceMode = 3;
  int m_nVoiceLimit = 16;
  LONG m_lSelStart = 0, m_lSelEnd = 0;  // the time selection; a caret when start is not before end
  LONG m_lPlayPos = INT_MAX, m_lPlayFrom = INT_MAX, m_lPlayTo = INT_MAX;
  std::array<COLORREF, 256> m_aInstrumentColours{};
  std::array<ChannelState, kChannelStates> m_aChannels{};
  CKeyBoard m_keyboard;

  // Tests observe the views through this.
  std::function<void(int hint, const MidiHintRecord* record)> m_viewSink;

 private:
  std::unique_ptr<CMidiSong> m_pSong;
};

// The document every MIDI object works on; set by every export before it calls into the objects.
extern CMidDoc* g_pCurMidDoc;

// Makes a document current for a scope and restores the previous one.
class CurrentMidDoc {
 public:
  explicit CurrentMidDoc(CMidDoc* doc) : m_prev(g_pCurMidDoc) { g_pCurMidDoc = doc; }
  ~CurrentMidDoc() { g_pCurMidDoc = m_prev; }
  CurrentMidDoc(const CurrentMidDoc&) = delete;
  CurrentMidDoc& operator=(const CurrentMidDoc&) = delete;

 private:
  CMidDoc* m_prev;
};

}  // namespace midi
