#include "midi/engine/midi_doc.h"

#include "midi/engine/midi_song.h"
#include "midi/engine/player.h"

namespace midi {

CMidDoc* g_pCurMidDoc = nullptr;

MidiScoreLink& ScoreLink() {
  static MidiScoreLink link;
  return link;
}

CMidDoc::CMidDoc() : m_pSong(std::make_unique<CMidiSong>(this)) {}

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
