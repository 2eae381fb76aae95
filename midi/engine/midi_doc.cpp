#include "midi/engine/midi_doc.h"

#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/player.h"
#include "platform/framework/clipboard.h"
#include "platform/settings/settings_store.h"

namespace midi {

CMidDoc* g_pCurMidDoc = nullptr;
std::string g_strMidiSequencer = "default";

MidiScoreLink& ScoreLink() {
  static MidiScoreLink link;
  return link;
}

bool AllowOverlapDefault();

MidiAppLink& AppLink() {
  static MidiAppLink link;
  return link;
}

CMidDoc::CMidDoc() : m_pSong(std::make_unique<CMidiSong>(this)) {
  m_uClipboardFormat = RegisterClipboardFormat("MIDI_EDIT");
  // An empty song with the default time bases (which the player is told).
  CurrentMidDoc current(this);
  m_pSong->Clear();
  ReadDevices();
  m_bAllowOverlap = AllowOverlapDefault();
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

int CMidDoc::InitNewSong() {
  g_pCurMidDoc = this;
  bool was = m_bUndoEnabled;
  m_bUndoEnabled = false;
  bool ok = Song().NewSong();
  m_bUndoEnabled = was;
  if (!ok) return 0;
  UpdateSongEnd();
  AfterLoad();
  return 1;
}

int CMidDoc::UpdateSongEnd() {
  CurrentMidDoc current(this);
  m_lSongEnd = m_lSongLength + m_lEndOffset;
  if (!BuildMeasureMap(*this) || m_measureMap.GetCount() == 0) return 0;
  CopyRepeatMarks(*this);  // the map of the song holds its repeats and jumps
  m_lSongEnd = m_measureMap.GetEnd(m_measureMap.GetCount() - 1) + m_lEndOffset;
  return 1;
}

int CMidDoc::ExtendSongEnd() {
  CurrentMidDoc current(this);
  m_lSongEnd = m_lSongLength + m_lEndOffset;
  if (m_measureMap.GetCount() == 0) return 0;
  m_measureMap.ExtendToTime(m_lSongLength);
  m_lSongEnd = m_measureMap.GetEnd(m_measureMap.GetCount() - 1) + m_lEndOffset;
  return 1;
}

int CMidDoc::GetTrackIndex(int part, int stave) {
  if (part < 0 || part >= static_cast<int>(m_aTrackCounts.size())) return kNoTrack;
  if (stave < 0) return -part;
  if (stave > 126) return kNoTrack;
  if (m_aTrackCounts[static_cast<std::size_t>(part)] < stave + 1) m_aTrackCounts[static_cast<std::size_t>(part)] = static_cast<BYTE>(stave + 1);
  int index = 1 + stave;
  for (int p = 0; p < part; ++p) index += m_aTrackCounts[static_cast<std::size_t>(p)];
  // A signed byte cannot name more tracks: refused rather than wrapped into a score-part track.
  return index > 126 ? kNoTrack : index;
}

void CMidDoc::GetPartAndStave(int track, int& part, int& stave) const {
  if (track <= 0) {
    part = -track;
    stave = 0;
    return;
  }
  int rest = track;
  for (std::size_t p = 0; p < m_aTrackCounts.size(); ++p) {
    int c = m_aTrackCounts[p];
    if (c == 0 || c >= rest) {
      part = static_cast<int>(p);
      stave = rest - 1;
      return;
    }
    rest -= c;
  }
  part = static_cast<int>(m_aTrackCounts.size()) - 1;
  stave = rest - 1;
}

void CMidDoc::SoloChannel(int code) {
  for (int port = 0; port < 8; ++port) {
    if (!((g_bOutputDevMask >> port) & 1)) continue;
    for (int ch = 0; ch < 16; ++ch) {
      ChannelState& st = Channel(port, ch);
      if (port * 16 + ch == code) st.flags &= ~0x80;
      else st.flags |= 0x80;
      SendPlayerWord(ControllerWord(port, ch, 123, 0));
      SendPlayerWord(CommandWord(0x81, port * 16 + ch, st.flags));
    }
  }
  m_nSoloCode = code;
}

void CMidDoc::UnsoloAll() {
  for (int port = 0; port < 8; ++port) {
    if (!((g_bOutputDevMask >> port) & 1)) continue;
    for (int ch = 0; ch < 16; ++ch) {
      ChannelState& st = Channel(port, ch);
      st.flags &= ~0x80;
      SendPlayerWord(CommandWord(0x81, port * 16 + ch, st.flags));
    }
  }
  m_nSoloCode = 0xFFF;
}

void CMidDoc::ReadDevices() {
  // The system's devices are listed (none is opened here), after the built-in mapper.
  LoadDeviceTables(g_strMidiSequencer.c_str());
  g_bInputDevMask = static_cast<BYTE>(GetProfileInt("Midi Devs", "InpDevs", 1));
  g_bOutputDevMask = static_cast<BYTE>(GetProfileInt("Midi Devs", "OutDevs", 1));
}

void CMidDoc::TitleFromScoreDocument() {
  std::string title, path;
  if (CDocument* score = FindScoreDocument()) {
    title = score->GetTitle().str();
    path = score->GetPathName().str();
  } else if (!AppLink().scoreDocumentTitle || !AppLink().scoreDocumentTitle(m_pScoreKey, title, path)) {
    return;
  }
  if (title.empty()) return;
  auto swap = [](const std::string& s) {
    std::size_t dot = s.find('.');
    return dot == std::string::npos ? s : s.substr(0, dot + 1) + "mid";
  };
  m_strTitle = swap(title);
  // In a path only the file name's extension changes: a folder may hold a dot.
  std::size_t slash = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  m_strPathName = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                      ? path
                      : path.substr(0, dot + 1) + "mid";
}

CMidDoc::~CMidDoc() {
  {
    // The song's tracks resolve their events through the current document while they are destroyed.
    CurrentMidDoc current(this);
    m_pSong->m_undo.ClearEventList();
    m_pSong->m_redo.ClearEventList();
    m_pSong->RemoveAllTracks();
    m_pSong.reset();
  }
  // No document is current any more when this one was.
  if (g_pCurMidDoc == this) g_pCurMidDoc = nullptr;
}

void CMidDoc::SetSongLength(LONG length, bool recompute, bool notify, void* view) {
  if (length == m_lSongLength) return;
  LONG old = m_lSongLength;
  m_lSongLength = length;
  if (recompute) {
    if (length > old)
      ExtendSongEnd();
    else
      UpdateSongEnd();
  }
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
  // A change the user makes clears the up-to-date flag of a linked document; the engine's own work (busy) does not.
  CurrentMidDoc current(this);
  if (m_pScoreKey && m_nBusy == 0 && hint > 17 && record && hint != 21 && hint != 26 && hint != 28) {
    // The hint names its track, or with 127 every track from 1 to the last: a change in any of them counts.
    int first = record->track, last = record->track;
    if (record->track == kNoTrack) {
      first = 1;
      last = Song().LastTrackIndex();
      if (last == kNoTrack) last = 0;
    }
    if (first <= last) m_bUpToDate = false;
  }
  if (m_bViewsOff) return;
  if (m_viewSink) m_viewSink(hint, record);
  UpdateAllViews(static_cast<CView*>(sender), hint, nullptr);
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
