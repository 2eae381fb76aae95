#include "midi/engine/midi_song.h"

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_track.h"

namespace midi {

CMidiSong::CMidiSong(CMidDoc* doc) : m_pDoc(doc) {}

CMidiSong::~CMidiSong() {
  m_undo.ClearEventList();
  m_redo.ClearEventList();
  RemoveAllTracks();
}

void CMidiSong::RemoveAllTracks() {
  m_selection.RemoveAll();
  // Tracks look themselves up through the current document while their events leave.
  CurrentMidDoc current(m_pDoc);
  m_tracks.clear();
  m_scorePartTracks.clear();
}

CMidiTrack* CMidiSong::GetTrack(int index) const {
  if (index == kNoTrack) return nullptr;
  if (index >= 0) return index < static_cast<int>(m_tracks.size()) ? m_tracks[static_cast<std::size_t>(index)].get() : nullptr;
  int i = ~index;
  return i < static_cast<int>(m_scorePartTracks.size()) ? m_scorePartTracks[static_cast<std::size_t>(i)].get() : nullptr;
}

CMidiTrack* CMidiSong::AddTrack(int index) {
  if (index < 0) index = static_cast<int>(m_tracks.size());
  if (index > 126) return nullptr;
  if (index < static_cast<int>(m_tracks.size()) && m_tracks[static_cast<std::size_t>(index)]) return nullptr;
  if (index >= static_cast<int>(m_tracks.size())) m_tracks.resize(static_cast<std::size_t>(index) + 1);
  auto t = std::make_unique<CMidiTrack>();
  t->m_cIndex = static_cast<signed char>(index);
  m_tracks[static_cast<std::size_t>(index)] = std::move(t);
  return m_tracks[static_cast<std::size_t>(index)].get();
}

CMidiTrack* CMidiSong::AddScorePartTrack() {
  if (m_scorePartTracks.size() >= 126) return nullptr;
  auto t = std::make_unique<CMidiTrack>();
  t->m_cIndex = static_cast<signed char>(~static_cast<int>(m_scorePartTracks.size()));
  m_scorePartTracks.push_back(std::move(t));
  return m_scorePartTracks.back().get();
}

std::vector<CMidiTrack*> CMidiSong::AllTracks() const {
  std::vector<CMidiTrack*> all;
  for (auto& t : m_tracks)
    if (t) all.push_back(t.get());
  for (auto& t : m_scorePartTracks)
    if (t) all.push_back(t.get());
  return all;
}

LONG CMidiSong::GetTempoAt(LONG time) const {
  LONG tempo = 500000;
  CMidiTrack* t = GetTrack(0);
  if (!t) return tempo;
  for (CMidiEvent* e = t->First(); e; e = t->NextOf(*e)) {
    if (e->AbsTime() > time) break;
    CMidiMetaEvent* m = e->AsMeta();
    if (m && m->m_bMetaType == kMetaTempo && m->DataSize() >= 3) {
      const BYTE* d = m->GetDataBytes();
      LONG v = (d[0] << 16) | (d[1] << 8) | d[2];
      if (v >= 4) tempo = v;
    }
  }
  return tempo;
}

void CMidiSong::RemoveFromSelection(CMidiEvent* e) {
  if (e && e->m_wSelHandle && m_selection.GetAt(e->m_wSelHandle) == e) m_selection.RemoveAt(e->m_wSelHandle);
}

void CMidiSong::ClearSelection() {
  while (CMidiObject* o = m_selection.GetTail()) {
    CMidiEvent* e = static_cast<CMidiEvent*>(o);
    m_selection.RemoveTail();
    e->m_wSelHandle = 0;
  }
}

void CMidiSong::GetSelectionExtent(LONG& start, LONG& end) const {
  start = INT_MAX;
  end = 0;
  WORD pos = m_selection.Head();
  while (CMidiObject* o = m_selection.GetNextItem(pos, true)) {
    CMidiEvent* e = static_cast<CMidiEvent*>(o);
    LONG t = e->GetEventTime();
    // Pairs count from their opening event to their closing event.
    bool closing = e->GetPartnerIfEnd() != nullptr;
    bool opening = e->GetPartnerIfBegin() != nullptr;
    if (!closing && t < start) start = t;
    if (!opening && t > end) end = t;
  }
  if (start == INT_MAX) start = end = 0;
}

}  // namespace midi
