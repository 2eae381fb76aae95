#include "midi/engine/score_table.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "midi/engine/midi_song.h"
#include "midi/engine/player.h"
#include "platform/types.h"

namespace midi {

MidiScoreEntry g_aMidiScoreTable[kMaxMidiScores];
int g_nMidiScores = 0;
bool g_bMidiProcessingOff = false;

namespace {
// Documents made without a key: no entry owns them, so the engine keeps them until it is reset.
std::vector<std::unique_ptr<CMidDoc>>& UnlinkedDocs() {
  static std::vector<std::unique_ptr<CMidDoc>> docs;
  return docs;
}
}  // namespace

CMidDoc* FindScoreEntry(void* key, void* score) {
  if (g_bMidiProcessingOff) return nullptr;
  for (int i = 0; i < g_nMidiScores; ++i) {
    MidiScoreEntry& e = g_aMidiScoreTable[i];
    if (e.key != key) continue;
    if (e.doc) g_pCurMidDoc = e.doc;
    if (score) {
      e.score = score;
      if (e.doc) e.doc->m_pLinkedScore = score;
    }
    return e.doc;
  }
  return nullptr;
}

namespace {
void RemoveEntry(int i) {
  for (int k = i; k + 1 < g_nMidiScores; ++k) g_aMidiScoreTable[k] = g_aMidiScoreTable[k + 1];
  g_aMidiScoreTable[g_nMidiScores - 1] = MidiScoreEntry{};
  --g_nMidiScores;
}

// The extensions of a template's filter string: every '.' starts one that runs to the next ';'.
std::vector<std::string> Extensions(int mask) {
  std::vector<std::string> out;
  if (!AppLink().templateFilterExt) return out;
  std::string f = AppLink().templateFilterExt(mask);
  for (std::size_t p = f.find('.'); p != std::string::npos; p = f.find('.', p + 1)) {
    std::size_t end = f.find(';', p);
    out.push_back(f.substr(p, end == std::string::npos ? std::string::npos : end - p));
  }
  return out;
}

bool EndsWithNoCase(const std::string& s, const std::string& ext) {
  if (ext.empty() || s.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - ext.size() + i])) != std::tolower(static_cast<unsigned char>(ext[i])))
      return false;
  return true;
}

// Replaces a trailing extension among the others by the first one (only the end of the name: a folder or a longer
// extension that merely contains one is left alone).
void SwapExtension(std::string& s, const std::vector<std::string>& exts, std::size_t own) {
  if (exts.empty() || own == 0) return;
  for (std::size_t k = exts.size(); k-- > own;)
    if (EndsWithNoCase(s, exts[k])) {
      s = s.substr(0, s.size() - exts[k].size()) + exts[0];
      return;
    }
}

bool CopyOut(const std::string& s, char* buf, std::size_t size) {
  if (!buf || size == 0 || s.size() + 1 > size) return false;
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return true;
}
}  // namespace

void ResetScoreTableForTests() {
  for (int i = 0; i < g_nMidiScores; ++i) delete g_aMidiScoreTable[i].doc;
  for (auto& e : g_aMidiScoreTable) e = MidiScoreEntry{};
  g_nMidiScores = 0;
  g_bMidiProcessingOff = false;
  g_pCurMidDoc = nullptr;
  UnlinkedDocs().clear();
}

}  // namespace midi

using namespace midi;

KELVO_EXPORT int VLMMIDI_InitMidiDLL(void) { return InitPlayerCallbacks(); }

KELVO_EXPORT int VLMMIDI_DoneMidiDLL(void) { return 1; }

KELVO_EXPORT int VLMMIDI_EnableMidiProcessing(int on) {
  int previous = g_bMidiProcessingOff ? 0 : 1;
  g_bMidiProcessingOff = on == 0;
  return previous;
}

KELVO_EXPORT int VLMMIDI_OnNewScore(void* key, void* score) {
  // A duplicate or a full table is refused whether or not a score is given.
  if (key) {
    if (g_bMidiProcessingOff) return 0;
    if (FindScoreEntry(key, score)) return 0;
    if (g_nMidiScores >= kMaxMidiScores) return 0;
  }
  auto* doc = new (std::nothrow) CMidDoc;
  if (!doc) return 0;
  CDocTemplate* midiTemplate = AppLink().docTemplate ? AppLink().docTemplate(2) : nullptr;
  if (midiTemplate) midiTemplate->SetDefaultTitle(doc);
  bool inTemplate = false;
  if (key) g_aMidiScoreTable[g_nMidiScores++] = MidiScoreEntry{key, score, doc};
  BusyGuard busy(doc);
  if (AppLink().hasMainWindow && AppLink().hasMainWindow()) {
    // A MIDI document of its own lives in the MIDI template's list, like any document; a linked one in none.
    if (!key && midiTemplate) {
      midiTemplate->AddDocument(doc);
      inTemplate = true;
    }
    doc->m_pScoreKey = key;
    doc->m_pLinkedScore = score;
    doc->m_bLinked = score != nullptr;
    doc->m_bAutoDelete = key == nullptr ? TRUE : FALSE;
    CurrentMidDoc current(doc);
    doc->ResetChannelStates(false);
    doc->InitNewSong();
    doc->TitleFromScoreDocument();
  }
  g_pCurMidDoc = doc;
  SendPlayerWord(TimeBaseWord(0x87, doc->m_nSecondTimeBase, doc->m_bSmpte));
  SendPlayerWord(TimeBaseWord(0x88, doc->m_nTicksPerWhole, doc->m_bSmpte));
  if (!key && !inTemplate) UnlinkedDocs().emplace_back(doc);
  return 1;
}

KELVO_EXPORT int VLMMIDI_OnDelScore(void* key) {
  for (int i = 0; i < g_nMidiScores; ++i) {
    MidiScoreEntry& e = g_aMidiScoreTable[i];
    if (e.key != key) continue;
    CMidDoc* doc = e.doc;
    if (doc) {
      doc->m_pScoreKey = doc->m_pLinkedScore = nullptr;
      if (AppLink().closeDocument) AppLink().closeDocument(*doc);
      // The framework's close destroys the frames and empties the document; the table deletes it, once.
      doc->m_bAutoDelete = FALSE;
      doc->OnCloseDocument();
      if (g_pCurMidDoc == doc) g_pCurMidDoc = nullptr;
      delete doc;
    }
    RemoveEntry(i);
    return 1;
  }
  return 0;
}

KELVO_EXPORT int VLMMIDI_DelScoreEntry(void* key) {
  for (int i = 0; i < g_nMidiScores; ++i) {
    if (g_aMidiScoreTable[i].key != key) continue;
    if (g_aMidiScoreTable[i].doc) g_pCurMidDoc = g_aMidiScoreTable[i].doc;
    RemoveEntry(i);
    return 1;
  }
  return 0;
}

KELVO_EXPORT void* VLMMIDI_GetLinkedMidiDoc(void* key, void* score) { return FindScoreEntry(key, score); }

KELVO_EXPORT int VLMMIDI_GetNumOfScores(void) { return g_nMidiScores; }

KELVO_EXPORT int VLMMIDI_GetNumOfNotLinkedScores(void) {
  int n = 0;
  for (int i = 0; i < g_nMidiScores; ++i)
    if (!g_aMidiScoreTable[i].key && !g_aMidiScoreTable[i].score) ++n;
  return n;
}

KELVO_EXPORT void* KVXDocToScore(void* key) {
  for (int i = 0; i < g_nMidiScores; ++i)
    if (g_aMidiScoreTable[i].key == key) return g_aMidiScoreTable[i].score;
  return nullptr;
}

KELVO_EXPORT void* VLMMIDI_GetScoreOfCurrentMidDoc(void) { return g_pCurMidDoc ? g_pCurMidDoc->m_pLinkedScore : nullptr; }

KELVO_EXPORT int VLMMIDI_SetPathNameTitle_MID(void* key, void* score, const char* path, const char* title) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  std::string p = path ? path : "", t = title ? title : "";
  std::vector<std::string> exts = Extensions(2);
  std::size_t own = exts.size();
  if (own) {
    for (int mask : {1, 4})
      for (auto& e : Extensions(mask)) exts.push_back(e);
    SwapExtension(p, exts, own);
    SwapExtension(t, exts, own);
  }
  doc->m_strPathName = p;
  doc->m_strTitle = t;
  doc->UpdateFrameTitles();
  return 1;
}

KELVO_EXPORT int VLMMIDI_GetCurrPathNameTitle_KVX(char* path, size_t pathSize, char* title, size_t titleSize) {
  CMidDoc* doc = g_pCurMidDoc;
  if (!doc) return 0;
  std::string p = doc->m_strPathName.str(), t = doc->m_strTitle.str();
  std::vector<std::string> exts = Extensions(1);
  std::size_t own = exts.size();
  if (own) {
    for (int mask : {2, 4})
      for (auto& e : Extensions(mask)) exts.push_back(e);
    SwapExtension(p, exts, own);
    SwapExtension(t, exts, own);
  }
  // Buffers too small for the texts are refused rather than overrun.
  if (!CopyOut(p, path, pathSize) || !CopyOut(t, title, titleSize)) return 0;
  return 1;
}

KELVO_EXPORT int VLMMIDI_ClearMidi(void* key, void* score) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) {
    if (!VLMMIDI_OnNewScore(key, score)) return 0;
    doc = FindScoreEntry(key, score);
    if (!doc) return 0;
  }
  BusyGuard busy(doc);
  doc->UpdateViews(nullptr, 31, nullptr);
  doc->Song().Clear();
  SendPlayerWord(kResetWord);
  return 1;
}

KELVO_EXPORT int VLMMIDI_SetModifiedFlag(void* key, void* score, int flag) {
  if (!key || !score) return 0;
  CMidDoc* doc = FindScoreEntry(key, score);
  if (!doc) return 0;
  doc->SetModifiedFlag(flag != 0);
  return flag;
}

// The rebuild from the score belongs to the conversion; the result is 0 whatever happened.
KELVO_EXPORT int VLMMIDI_RefreshMidi(void* key, void* score, int) {
  CMidDoc* doc = FindScoreEntry(key, score);
  if (doc) doc->RefreshMidi();
  return 0;
}

KELVO_EXPORT int VLMMIDI_StartNote(int channel, int key, int velocity) { return StartNote(channel, key, velocity); }

KELVO_EXPORT int VLMMIDI_StopNote(int channel, int key) { return StopNote(channel, key); }

// Reading a MIDI file into a score is not offered: the answer is always 0.
KELVO_EXPORT int MidiToScore(void) { return 0; }
