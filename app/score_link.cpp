/*
 * Answers the MIDI engine's questions about a linked score and finds score documents for it.
 * RegisterMidiScoreLink stores the functions in the engine's two link tables. The questions about
 * instruments and part names go through LinkedScore, which makes the score's workspace current for
 * the call and puts the previous one back, so the caller's current score does not change.
 */
#include "app/score_link.h"

#include <cstring>

#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "midi/convert/midi_tracks.h"
#include "midi/engine/midi_doc.h"
#include "score/score.h"

namespace {

// The linked score with its workspace current for the scope of one question.
class LinkedScore {
 public:
  // An unlinked document gives a null score and leaves the current workspace alone, so callers
  // test Get() before they use it. m_prev is read before the switch.
  explicit LinkedScore(midi::CMidDoc& doc)
      : m_prev(GetCurrentScore()), m_score(doc.m_bLinked ? static_cast<ScoreRoot*>(doc.m_pLinkedScore) : nullptr) {
    if (m_score && doc.m_pScoreKey) SetCurrentScore(static_cast<ScoreWorkspace*>(doc.m_pScoreKey));
  }
  // Runs on every return path. Copying is disabled because a second object would restore the
  // workspace again.
  ~LinkedScore() { SetCurrentScore(m_prev); }
  LinkedScore(const LinkedScore&) = delete;
  LinkedScore& operator=(const LinkedScore&) = delete;
  ScoreRoot* Get() const { return m_score; }

 private:
  ScoreWorkspace* m_prev;
  ScoreRoot* m_score;
};

// The score view settings word: its bits 0-1, the colour mode, give the document's voice mode.
int ScoreViewSettings(midi::CMidDoc&) { return static_cast<int>(GetViewDisplayBits()); }

int InstrumentCount(midi::CMidDoc& doc) {
  LinkedScore score(doc);
  const CInstrumentList* list = score.Get() ? GetInstrumentList(score.Get()) : nullptr;
  // An unlinked document, or a score without an instrument list, counts as having no instruments.
  return list ? list->wCount : 0;
}

// The instrument's colour. The entry begins with its index and name; its colour is the word the slots show.
DWORD InstrumentWord(midi::CMidDoc& doc, int n) {
  LinkedScore score(doc);
  const CInstrumentList* list = score.Get() ? GetInstrumentList(score.Get()) : nullptr;
  // All bits set means "no such instrument". The index must lie below both the list's count and
  // 256: with wCount 5, indexes 0 to 4 are answered.
  if (!list || n < 0 || n >= list->wCount || n >= 256) return static_cast<DWORD>(-1);
  return list->entries[n].GetColour();
}

void SetPartName(midi::CMidDoc& doc, int scorePart, int stave, const char* name) {
  LinkedScore score(doc);
  if (score.Get()) ScoreMidiSetPartName(score.Get(), 3, scorePart, stave, name);
}

// The key is the address of a workspace, the same kind of value as m_pScoreKey. It is only
// compared, never followed, so a key whose document has closed finds nothing and gives null.
CDocument* FindScoreDocument(void* key) {
  CDocTemplate* t = theApp.GetDocTemplate(DOCKIND_SCORE);
  if (!t || !key) return nullptr;
  // GetNextDoc moves pos on to the next document, and a null pos ends the walk.
  for (POSITION pos = t->GetFirstDocPosition(); pos;) {
    auto* doc = dynamic_cast<CKVXDoc*>(t->GetNextDoc(pos));
    if (doc && doc->m_pWorkspace == key) return doc;
  }
  return nullptr;
}

CDocTemplate* DocTemplate(int mask) { return theApp.GetDocTemplate(static_cast<UINT>(mask)); }

}  // namespace

void RegisterMidiScoreLink() {
  midi::MidiScoreLink& link = midi::ScoreLink();
  link.scoreViewSettings = ScoreViewSettings;
  link.instrumentCount = InstrumentCount;
  link.instrumentWord = InstrumentWord;
  link.setPartName = SetPartName;
  midi::MidiAppLink& app = midi::AppLink();
  app.findScoreDocument = FindScoreDocument;
  app.docTemplate = DocTemplate;
}

void UnregisterMidiScoreLink() {
  midi::MidiScoreLink& link = midi::ScoreLink();
  link.scoreViewSettings = nullptr;
  link.instrumentCount = nullptr;
  link.instrumentWord = nullptr;
  link.setPartName = nullptr;
}
