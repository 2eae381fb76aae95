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
#include "platform/framework/docview.h"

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
  // The score view settings word of the linked score (its bits 0-1 give the voice mode).
  int (*scoreViewSettings)(CMidDoc& doc) = nullptr;
  // The linked score's instruments: their number, and the first 32-bit word of entry n.
  int (*instrumentCount)(CMidDoc& doc) = nullptr;
  DWORD (*instrumentWord)(CMidDoc& doc, int n) = nullptr;
  // Gives a track's name to its score part and stave.
  void (*setPartName)(CMidDoc& doc, int scorePart, int stave, const char* name) = nullptr;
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
  // The score document (of the score template) whose workspace is the key; null when there is none.
  CDocument* (*findScoreDocument)(void* key) = nullptr;
  // The document template of a mask (1 score, 2 MIDI, 4 image); null when the application has none.
  CDocTemplate* (*docTemplate)(int mask) = nullptr;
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

// Command numbers the document handles besides the framework's file commands.
constexpr UINT ID_MIDI_REFRESH = 32937;

class CMidDoc : public CDocument {
  DECLARE_DYNCREATE(CMidDoc)

 public:
  CMidDoc();
  ~CMidDoc() override;
  CMidDoc(const CMidDoc&) = delete;
  CMidDoc& operator=(const CMidDoc&) = delete;

  CMidiSong& Song() { return *m_pSong; }

  LONG GetSongLength() const { return m_lSongLength; }
  // With recompute, the document end follows: extended when the song grew, rebuilt otherwise.
  void SetSongLength(LONG length, bool recompute, bool notify, void* view);

  // The framework's document operations.
  void SetPathName(const char* path, BOOL addToMru = TRUE) override;
  void SetModifiedFlag(BOOL modified = TRUE) override { m_bModified = modified; }
  void OnChangedViewList() override;
  void DeleteContents() override;
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(const char* path) override;
  BOOL OnSaveDocument(const char* path) override;
  BOOL CanCloseFrame(CFrameWnd* frame) override;
  BOOL DoSave(const char* path, BOOL replace = TRUE) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  void OnMidiFileSave();
  void OnMidiFileSaveAs();
  void OnMidiFileClose();
  void OnRefreshMidiCommand();
  void OnUpdateFileCommand(CCmdUI* ui);
  void OnUpdateRefreshMidi(CCmdUI* ui);

  // The writer's code for the song as it came: 1 format 0, 2 format 1, 3 and 4 the same in a RIFF form.
  int SongCode() const;
  // Asks for a MIDI file name: the four filters with the song's own code preselected. The chosen filter's
  // number (1-4), 0 when cancelled; name holds the path chosen.
  int PromptMidiFileName(CString& name, UINT titleId, DWORD flags, BOOL open);
  int OpenSong(const char* path);
  CDocument* FindScoreDocument() const;
  CString GetTitleText(bool withExtension) const;
  void UpdateFrameTitles();
  void DestroyFrames();
  void RefreshMidi();
  int UpdateSongEnd();
  int ExtendSongEnd();
  // One message less pending; the processed flag is set again once 20 or fewer are.
  int OnMessageProcessed();
  int GetVoiceMode();
  int GetVoiceLimit();
  COLORREF GetInstrumentColour(int n);
  void SyncTrackNameToScore(CMidiTrack& track);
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
  // A new empty song with undo off while it is built; then the document end and AfterLoad.
  int InitNewSong();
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
  bool m_bLinked = false;
  void* m_pScoreKey = nullptr;  // the score's workspace, an identity only
  void* m_pLinkedScore = nullptr;
  int m_nSoloCode = 0xFFF;
  int m_nGeneralMidiValue = 0;
  std::array<BYTE, 32> m_aTrackCounts{};
  int m_nPendingMessages = 0;
  bool m_bMessagesProcessed = true;
  void* m_pMessageWindow = nullptr;
  bool m_bReadingFile = false;  // set while a file is read: voices keep their channels
  bool m_bUpToDate = true;
  bool m_bViewsOff = false;
  LONG m_lEndOffset = 0;
  LONG m_lSongEnd = 10000;  // the document end: song length + end offset, as the measure map last found it
  CMidiMeasureMap m_measureMap;
  int m_nBusy = 0;
  int m_nTicksPerWhole = 384, m_nBaseTicksPerWhole = 384;
  int m_nSecondTimeBase = 192, m_nBaseSecondTimeBase = 192;
  bool m_bSmpte = false;
  int m_nFramesPerSecond = 0;
  int m_nNumerator = 4, m_nDenomLog2 = 2;
  LONG m_lSelStart = 0, m_lSelEnd = 0;  // the time selection; a caret when start is not before end
  LONG m_lPlayPos = INT_MAX, m_lPlayFrom = INT_MAX, m_lPlayTo = INT_MAX;
  std::array<ChannelState, kChannelStates> m_aChannels{};
  CKeyBoard m_keyboard;
  UINT m_uClipboardFormat = 0;  // "MIDI_EDIT"

  // Tests observe the views through this.
  std::function<void(int hint, const MidiHintRecord* record)> m_viewSink;

 private:
  std::unique_ptr<CMidiSong> m_pSong;
  DECLARE_MESSAGE_MAP()
};

// The folder MIDI files were last opened from or saved to.
extern CString g_strDirSaveMIDI;

// The ALSA sequencer whose ports the documents list as devices (tests name one that does not exist).
extern std::string g_strMidiSequencer;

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
