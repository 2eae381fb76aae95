// The engine's start and end, the table that links every score to its MIDI document, and the exported functions
// of the engine's lifecycle, titles and player notes.
#pragma once

#include <cstddef>

#include "midi/engine/midi_doc.h"

namespace midi {

constexpr int kMaxMidiScores = 20;

struct MidiScoreEntry {
  void* key = nullptr;    // the score's workspace: an identity, never dereferenced here
  void* score = nullptr;  // its score root
  CMidDoc* doc = nullptr;
};

extern MidiScoreEntry g_aMidiScoreTable[kMaxMidiScores];
extern int g_nMidiScores;
extern bool g_bMidiProcessingOff;

// The document of a key, made current; null while processing is off or for an unknown key. A score given
// re-links the entry and its document.
CMidDoc* FindScoreEntry(void* key, void* score);
// Deletes every document and empties the table (tests and shutdown).
void ResetScoreTableForTests();

// Holds a document's busy counter for a scope.
class BusyGuard {
 public:
  explicit BusyGuard(CMidDoc* doc) : m_doc(doc) {
    if (m_doc) ++m_doc->m_nBusy;
  }
  ~BusyGuard() {
    if (m_doc && m_doc->m_nBusy > 0) --m_doc->m_nBusy;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  CMidDoc* m_doc;
};

}  // namespace midi

// The exported C functions (see the library's interface).
extern "C" {
int VLMMIDI_InitMidiDLL(void);
int VLMMIDI_DoneMidiDLL(void);
int VLMMIDI_EnableMidiProcessing(int on);
int VLMMIDI_OnNewScore(void* key, void* score);
int VLMMIDI_OnDelScore(void* key);
int VLMMIDI_DelScoreEntry(void* key);
void* VLMMIDI_GetLinkedMidiDoc(void* key, void* score);
int VLMMIDI_GetNumOfScores(void);
int VLMMIDI_GetNumOfNotLinkedScores(void);
void* KVXDocToScore(void* key);
void* VLMMIDI_GetScoreOfCurrentMidDoc(void);
int VLMMIDI_SetPathNameTitle_MID(void* key, void* score, const char* path, const char* title);
int VLMMIDI_GetCurrPathNameTitle_KVX(char* path, size_t pathSize, char* title, size_t titleSize);
int VLMMIDI_ClearMidi(void* key, void* score);
int VLMMIDI_SetModifiedFlag(void* key, void* score, int flag);
int VLMMIDI_RefreshMidi(void* key, void* score, int unused);
int VLMMIDI_StartNote(int channel, int key, int velocity);
int VLMMIDI_StopNote(int channel, int key);
int MidiToScore(void);
}
