#include "midi/engine/midi_doc.h"

#include "midi/engine/midi_song.h"
#include "midi/engine/player.h"
#include "midi/engine/midi_track.h"

namespace midi {

CMidDoc* g_pCurMidDoc = nullptr;

MidiScoreLink& ScoreLink() {
  static MidiScoreLink link;
  return link;
}

MidiAppLink& AppLink() {
  static MidiAppLink link;
  return link;
}

CMidDoc::CMidDoc() : m_pSong(std::make_unique<CMidiSong>(this)) {
  // An empty song with the default time bases (which the player is told).
  m_pSong->Clear();
}

void CMidDoc::ResetChannelStates(bool keep) {
  if (!m_pLinkedScore) keep = false;
  SendPlayerWord(kResetWord);
  SendPlayerWord(kResetWord);
  for (ChannelState& st : m_aChannels) {
    ChannelState fresh;
    fresh.program = st.program;
    if (keep) fresh.secondValue = st.secondValue;
    st = fresh;
  }
  m_nSoloCode = 0xFFF;
}

int CMidDoc::AfterLoad() {
  CurrentMidDoc current(this);
  CMidiSong& song = Song();
  if (song.CountTracks() && song.m_wFormat == 1)
    if (CMidiTrack* t = song.GetTrack(song.FirstTrackIndex())) t->m_wFlags |= CMidiTrack::kFirstOfMultiTrack;
  m_bModified = false;
  ResetChannelStates(false);
  return 1;
}

int CMidDoc::InitNewSong(bool, bool, bool) {
  g_pCurMidDoc = this;
  bool was = m_bUndoEnabled;
  m_bUndoEnabled = false;
  bool ok = Song().NewSong();
  m_bUndoEnabled = was;
  if (!ok) return 0;
  BuildMeasureMap(*this);
  AfterLoad();
  return 1;
}

void CMidDoc::TitleFromScoreDocument() {
  std::string title, path;
  if (!AppLink().scoreDocumentTitle || !AppLink().scoreDocumentTitle(m_pScoreKey, title, path) || title.empty()) return;
  auto swap = [](const std::string& s) {
    std::size_t dot = s.find('.');
    return dot == std::string::npos ? s : s.substr(0, dot + 1) + "mid";
  };
  m_strTitle = swap(title);
  // In a path only the file name's extension changes: a folder may hold a dot.
  std::size_t slash = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  m_strPath = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path : path.substr(0, dot + 1) + "mid";
}

CMidDoc::~CMidDoc() {
  // The song's tracks resolve their events through the current document while they are destroyed.
  CurrentMidDoc current(this);
  m_pSong->m_undo.ClearEventList();
  m_pSong->m_redo.ClearEventList();
  m_pSong->RemoveAllTracks();
  m_pSong.reset();
}

void CMidDoc::SetSongLength(LONG length, bool recompute, bool notify, void* view) {
  if (length == m_lSongLength) return;
  LONG old = m_lSongLength;
  m_lSongLength = length;
  if (recompute && notify) {
    MidiHintRecord r;
    r.value = length;
    r.hasValue = true;
    r.track = kNoTrack;
    r.count = static_cast<int>(old);  // the old length travels in the count
    UpdateViews(view, kHintSongLength, &r);
  }
}

void CMidDoc::UpdateViews(void* sender, int hint, const MidiHintRecord* record) {
  (void)sender;
  if (m_nBusy == 0 && hint > 17 && record && hint != 21 && hint != 26 && hint != 28) m_bUpToDate = false;
  if (m_viewSink) m_viewSink(hint, record);
}

void CMidDoc::SetTicksPerWhole(int ticks) {
  m_nTicksPerWhole = m_nBaseTicksPerWhole = ticks;
  SendPlayerWord(TimeBaseWord(0x88, ticks, m_bSmpte));
}

void CMidDoc::SetTimeBase(int ticks) {
  m_nSecondTimeBase = m_nBaseSecondTimeBase = ticks;
  SendPlayerWord(TimeBaseWord(0x87, ticks, m_bSmpte));
}

LONG CMidDoc::MeasureStartAt(LONG time) {
  if (m_measureMap.GetCount()) {
    int i = m_measureMap.FindByTime(time);
    return i < 0 ? -1 : m_measureMap.GetStart(i);
  }
  if (ScoreLink().measureStartAt) return ScoreLink().measureStartAt(*this, time);
  return -1;
}

void CMidDoc::SyncNoteToScore(CMidiEvent& note) {
  if (m_bLinked && ScoreLink().syncNoteToScore) ScoreLink().syncNoteToScore(*this, note);
}

}  // namespace midi
