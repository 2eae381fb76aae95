/*
 * Gives the MIDI tests a known starting state and tools to look at the result. SetUp puts the
 * recording player table in place, makes doc the current document and resets the reading state;
 * TearDown checks that no event reached the other document and puts the default table back. The
 * recorded calls sit in static lists, so they outlive a test until Install empties them.
 */
#include "tests/midi/midi_test_support.h"

#include <sstream>

namespace midi::testing {

std::vector<DWORD>& PlayerRecorder::Words() {
  static std::vector<DWORD> w;
  return w;
}
std::vector<std::vector<LONG>>& PlayerRecorder::Notes() {
  static std::vector<std::vector<LONG>> n;
  return n;
}
void PlayerRecorder::Install() {
  Words().clear();
  Notes().clear();
  PlayerEntry table[kPlayerEntries] = {};
  table[5] = [](LONG a, LONG b, LONG c, LONG d) -> LONG {
    Notes().push_back({5, a, b, c, d});
    return 0;
  };
  table[6] = [](LONG a, LONG b, LONG c, LONG) -> LONG {
    Notes().push_back({6, a, b, c});
    return 0;
  };
  table[7] = [](LONG a, LONG, LONG, LONG) -> LONG {
    Words().push_back(static_cast<DWORD>(a));
    return 0;
  };
  // The defaults go in first; in the reverse order they would overwrite the recording entries.
  InitPlayerCallbacks();
  SetPlayerCallbacks(table);
}

void MidiFixture::SetUp() {
  PlayerRecorder::Install();
  // The document has to be current before ResetReadState, which clears the current document's
  // selection and play range.
  current = std::make_unique<CurrentMidDoc>(&doc);
  doc.m_lSongLength = 10000;
  doc.m_viewSink = [this](int hint, const MidiHintRecord*) { hints.push_back(hint); };
  ResetReadState();
  SetReadLimit(-1);
}

void MidiFixture::TearDown() {
  // EXPECT and not ASSERT, so that the cleanup below still runs after a failure. The sink must go
  // because it captures this fixture.
  EXPECT_EQ(OtherDocEvents(), 0);
  doc.m_viewSink = nullptr;
  current.reset();
  InitPlayerCallbacks();
}

CMidiTrack& MidiFixture::NewTrack() { return *doc.Song().AddTrack(); }

int MidiFixture::OtherDocEvents() const {
  int n = 0;
  for (CMidiTrack* t : const_cast<CMidDoc&>(other).Song().AllTracks()) n += t->m_events.UsedCount();
  return n;
}

platform::files::CRiffFile MemFile(const std::vector<BYTE>& bytes) {
  platform::files::CRiffFile f;
  f.OpenMemory(bytes);
  return f;
}

std::vector<BYTE> Bytes(std::initializer_list<int> v) {
  std::vector<BYTE> out;
  for (int b : v) out.push_back(static_cast<BYTE>(b));
  return out;
}

std::string Hex(const std::vector<BYTE>& v) {
  std::string s;
  // Two digits, a blank and the terminating zero.
  char buf[4];
  for (BYTE b : v) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

std::vector<std::pair<LONG, int>> Timeline(CMidiTrack& t) {
  std::vector<std::pair<LONG, int>> out;
  for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e)) out.push_back({e->AbsTime(), e->m_bStatus});
  return out;
}

::testing::AssertionResult TrackInvariants(CMidiTrack& t) {
  std::ostringstream err;
  // Starts below 0 so that a first event at time 0 passes; the end-of-track event is left out of
  // the time order.
  LONG lastTime = -1;
  CMidiBar* lastBar = nullptr;
  std::vector<CMidiBar*> bars;
  for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e)) {
    if (t.At(e->m_wHandle) != e) err << "handle " << e->m_wHandle << " does not name its event; ";
    if (e->m_cTrack != t.m_cIndex) err << "event " << e->m_wHandle << " names track " << int(e->m_cTrack) << "; ";
    LONG at = e->AbsTime();
    if (!e->IsEndOfTrack() && at < lastTime) err << "event " << e->m_wHandle << " at " << at << " before " << lastTime << "; ";
    if (!e->IsEndOfTrack()) lastTime = at;
    if (CMidiBar* b = e->AsBar()) {
      if (e->GetParentHandle()) err << "bar " << e->m_wHandle << " has a parent; ";
      bars.push_back(b);
      lastBar = b;
    } else if (!e->IsEndOfTrack()) {
      // Before the first bar the expected parent is 0.
      WORD want = lastBar ? lastBar->m_wHandle : 0;
      // A note-off may stand in a later measure than its parent (its note-on's bar).
      bool offElsewhere = e->IsNote() && e->IsNoteOff();
      if (e->GetParentHandle() != want && !offElsewhere)
        err << "event " << e->m_wHandle << " at " << at << " has parent " << e->GetParentHandle() << ", want " << want << "; ";
    }
    if (e->IsNote()) {
      // A note without a partner is accepted; a pair must point at each other and join a note-on
      // with a note-off.
      CMidiEvent* p = e->GetPartner();
      if (p && p->GetPartner() != e) err << "note " << e->m_wHandle << " partner not mutual; ";
      if (p && e->IsNoteOn() == p->IsNoteOn()) err << "note " << e->m_wHandle << " paired with its own kind; ";
    }
  }
  if (t.m_wBarCount != bars.size()) err << "bar count " << t.m_wBarCount << " for " << bars.size() << " bars; ";
  WORD first = bars.empty() ? 0 : bars.front()->m_wHandle, last = bars.empty() ? 0 : bars.back()->m_wHandle;
  if (t.m_wFirstBar != first) err << "first bar " << t.m_wFirstBar << " want " << first << "; ";
  if (t.m_wLastBar != last) err << "last bar " << t.m_wLastBar << " want " << last << "; ";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    WORD prev = i ? bars[i - 1]->m_wHandle : 0, next = i + 1 < bars.size() ? bars[i + 1]->m_wHandle : 0;
    if (bars[i]->m_wPrevBar != prev || bars[i]->m_wNextBar != next) err << "bar chain broken at " << bars[i]->m_wHandle << "; ";
    // A head is the first bar of a run of the same group. Only the absence of links on the other
    // bars is checked here, not where the heads' links lead.
    bool head = i == 0 || !bars[i - 1]->SameGroup(*bars[i]);
    if (!head && (bars[i]->m_wNextGroup || bars[i]->m_wPrevGroup)) err << "non-head " << bars[i]->m_wHandle << " has group links; ";
  }
  // The expected table is built anew: the first bar in chain order claims its page, 0 marks a page
  // without bars, and pages from kPageHeads up have no slot.
  std::array<WORD, kPageHeads> pages{};
  for (CMidiBar* b : bars)
    if (b->m_abScoreKey[1] < kPageHeads && !pages[b->m_abScoreKey[1]]) pages[b->m_abScoreKey[1]] = b->m_wHandle;
  if (pages != t.m_aPageFirstBars) err << "page heads differ; ";
  if (err.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << err.str();
}

}  // namespace midi::testing
