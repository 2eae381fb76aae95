#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "tests/midi/midi_test_support.h"

namespace midi {
namespace {

using namespace midi::testing;

class MidiTrackTest : public MidiFixture {
 protected:
  WORD PutBar(CMidiTrack& t, LONG time, BYTE b1 = 0, BYTE b2 = 0, BYTE b3 = 0, bool repeat = false) {
    std::unique_ptr<CMidiBar> bar = repeat ? std::make_unique<CMidiRepeatBar>() : std::make_unique<CMidiBar>();
    bar->m_lTime = time;
    bar->m_abScoreKey = {0, b1, b2, b3};
    return bar->AttachToBar(t);
  }
  WORD PutNote(CMidiTrack& t, LONG time, LONG length, int pitch = 60, int voice = 0) {
    CMidiNote n(true);
    n.m_lTime = time;
    n.m_bData1 = static_cast<BYTE>(pitch);
    n.m_bChannel = static_cast<BYTE>(voice);
    n.m_bData2 = n.m_bBaseVelocity = 80;
    // Notes stand in their measure, as the converter puts them: after every bar of their time.
    CMidiBar* after = nullptr;
    CMidiBar* before = nullptr;
    for (CMidiBar* b = t.At(t.m_wFirstBar) ? t.At(t.m_wFirstBar)->AsBar() : nullptr; b; b = b->NextBar()) {
      if (b->AbsTime() > time) {
        after = b;
        break;
      }
      before = b;
    }
    WORD h = n.InsertByTime(t, false, false, after ? after->m_wHandle : 0, length, false, true);
    if (CMidiEvent* on = t.At(h)) on->Reparent(before, false, true);
    return h;
  }
  CMidiBar* Bar(CMidiTrack& t, WORD h) { return t.At(h)->AsBar(); }
  // (start, end) of every note of a pitch, in list order of the note-ons.
  std::vector<std::pair<LONG, LONG>> NotesOf(CMidiTrack& t, int pitch) {
    std::vector<std::pair<LONG, LONG>> v;
    for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e))
      if (e->IsNote() && e->IsNoteOn() && e->GetData1() == pitch)
        v.push_back({e->AbsTime(), e->GetPartner() ? e->GetPartner()->AbsTime() : -1});
    return v;
  }
};

TEST_F(MidiTrackTest, NewBarsAndInheritance) {
  CMidiTrack& t = NewTrack();
  WORD a = PutBar(t, 0);
  CMidiBar* bar = Bar(t, a);
  EXPECT_EQ(bar->m_bNumerator, 4);
  EXPECT_EQ(bar->m_bDenomLog2, 2);
  EXPECT_EQ(bar->m_bClef & 15, 1);
  EXPECT_EQ(bar->m_lDuration, -1);
  bar->m_bClef = 0x23;
  bar->m_cKey = -2;
  bar->m_bNumerator = 3;
  bar->m_bMarks = 0x0D;
  WORD b = PutBar(t, 288);
  EXPECT_EQ(Bar(t, b)->m_bClef, 0x03);  // the clef code only
  EXPECT_EQ(Bar(t, b)->m_cKey, -2);
  EXPECT_EQ(Bar(t, b)->m_bNumerator, 3);
  EXPECT_EQ(Bar(t, b)->m_bMarks, 0x05);
  WORD c = PutBar(t, 288, 0, 0, 1);
  EXPECT_EQ(Bar(t, c)->m_bClef, Bar(t, b)->m_bClef);
  EXPECT_TRUE(TrackInvariants(t));
  EXPECT_EQ(t.m_wBarCount, 3);
}

TEST_F(MidiTrackTest, BarsAtOneTimeAreOrderedByKey) {
  CMidiTrack& t = NewTrack();
  WORD s1 = PutBar(t, 384, 0, 1);
  WORD s3 = PutBar(t, 384, 0, 3);
  WORD s2 = PutBar(t, 384, 0, 2);
  std::vector<WORD> chain;
  for (CMidiBar* b = Bar(t, t.m_wFirstBar); b; b = b->NextBar()) chain.push_back(b->m_wHandle);
  EXPECT_EQ(chain, (std::vector<WORD>{s1, s2, s3}));
  CMidiControlChange cc(0, 7, 1);
  cc.m_lTime = 384;
  WORD h = cc.AttachToBar(t);  // no parent: key -1, after every bar of its time
  EXPECT_EQ(t.At(h)->GetParentHandle(), s3);
  EXPECT_TRUE(TrackInvariants(t));
}

TEST_F(MidiTrackTest, InsertingAndDeletingABarKeepsAbsoluteTimes) {
  CMidiTrack& t = NewTrack();
  WORD b0 = PutBar(t, 0);
  PutBar(t, 384);
  WORD n1 = PutNote(t, 100, 50), n2 = PutNote(t, 250, 50);
  WORD mid = PutBar(t, 192);
  EXPECT_EQ(t.At(n2)->GetParentHandle(), mid);
  EXPECT_EQ(t.At(n2)->AbsTime(), 250);
  EXPECT_EQ(t.At(n1)->GetParentHandle(), b0);
  EXPECT_TRUE(TrackInvariants(t));
  t.At(mid)->DeleteWithUndo(&t, true, nullptr);
  EXPECT_EQ(t.At(n2)->GetParentHandle(), b0);
  EXPECT_EQ(t.At(n2)->AbsTime(), 250);
  EXPECT_EQ(t.m_wBarCount, 2);
  EXPECT_TRUE(TrackInvariants(t));
}

TEST_F(MidiTrackTest, RepeatData) {
  CMidiRepeatBar r;
  r.m_dwPassMask = 0b0110;
  EXPECT_EQ(r.GetPassCount(), 2);
  EXPECT_EQ(r.GetLastPass(), 3);
  EXPECT_TRUE(r.HasPass(1));
  EXPECT_FALSE(r.HasPass(0));
  r.m_dwPassMask = 0b0001;
  r.m_bRepeatFlags = 1;
  EXPECT_EQ(r.GetPassCount(), 2);
  EXPECT_EQ(r.GetLastPass(), 2);
  r.m_dwPassMask = 0b0100;
  r.SetRepeatCount(3);
  EXPECT_EQ(r.m_dwPassMask, 0b11100u);
  r.m_dwPassMask = 0;
  r.SetRepeatCount(3);
  EXPECT_EQ(r.m_dwPassMask, 0u);
  r.SetPass(1);
  r.SetPass(0);
  EXPECT_EQ(r.m_dwPassMask, 1u);
  r.ClearPass(1);
  EXPECT_EQ(r.m_dwPassMask, 0u);
  CMidiBar plain;
  plain.SetJumpFlags(0xFF);
  EXPECT_EQ(plain.m_wJumpFlags, 0x08);
  r.SetJumpFlags(0xFF);
  EXPECT_EQ(r.m_wJumpFlags, 0xFF);
}

TEST_F(MidiTrackTest, MovingABarMovesEveryLaterMeasure) {
  CMidiTrack& t = NewTrack();
  WORD b0 = PutBar(t, 0), b1 = PutBar(t, 384), b2 = PutBar(t, 768);
  WORD n1 = PutNote(t, 400, 50), n2 = PutNote(t, 800, 50), n0 = PutNote(t, 10, 50);
  EXPECT_EQ(Bar(t, b1)->MoveBar(480), 96);
  EXPECT_EQ(Bar(t, b2)->AbsTime(), 864);
  EXPECT_EQ(t.At(n1)->AbsTime(), 496);
  EXPECT_EQ(t.At(n2)->AbsTime(), 896);
  EXPECT_EQ(t.At(n0)->AbsTime(), 10);
  EXPECT_TRUE(TrackInvariants(t));
  // Moving back pulls crescendo markers of the previous measure along.
  CMidiCrescendo cr(true, 1, 50);
  cr.m_lTime = 450;
  WORD hc = cr.AttachToBar(t);
  EXPECT_EQ(t.At(hc)->GetParentHandle(), b0);
  EXPECT_EQ(Bar(t, b1)->MoveBar(384), -96);
  EXPECT_EQ(t.At(hc)->AbsTime(), 354);
  EXPECT_EQ(Bar(t, b1)->MoveBar(384), 0);
  EXPECT_TRUE(TrackInvariants(t));
}

TEST_F(MidiTrackTest, BarIdentifiers) {
  CMidiTrack& t = NewTrack();
  CMidiTrack& u = NewTrack();
  std::vector<WORD> ht, hu;
  for (int i = 0; i < 3; ++i) {
    ht.push_back(PutBar(t, 384 * i, 1, 2));
    hu.push_back(PutBar(u, 384 * i, 1, 2));
  }
  PutBar(t, 1152, 1, 3);
  for (int i = 0; i < 3; ++i) {
    LONG id = GetBarId(t, ht[static_cast<std::size_t>(i)]);
    EXPECT_EQ(id & 0xFF, i + 1);
    EXPECT_EQ(FindBarById(u, id), hu[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(GetBarId(t, 0xFFFF), -1);
  EXPECT_EQ(GetBarId(t, 0), 0);
  EXPECT_EQ(FindBarById(t, -1), 0xFFFF);
  EXPECT_EQ(FindBarById(t, GetBarId(t, ht[0]) & ~0xFF), 0);
  EXPECT_EQ(CountBarsInGroup(t, GetBarId(t, ht[0])), 3);
  EXPECT_EQ(FindBarAtTime(t, 500), ht[1]);
  EXPECT_EQ(FindBarAtOrAfterId(t, GetBarId(t, ht[1])), ht[1]);
}

TEST_F(MidiTrackTest, OverlapRule) {
  struct Case {
    LONG xs, xe;
    std::vector<std::pair<LONG, LONG>> after;  // notes of pitch 60 afterwards, in list order
  } cases[] = {
      {0, 300, {{0, 100}, {100, 200}, {200, 300}}},
      {0, 150, {{0, 100}, {100, 200}}},
      {150, 300, {{100, 200}, {200, 300}}},
      {120, 180, {{100, 200}}},
  };
  for (const auto& c : cases) {
    CMidiTrack& t = NewTrack();
    doc.m_bAllowOverlap = true;
    PutNote(t, c.xs, c.xe - c.xs);
    doc.m_bAllowOverlap = false;
    PutNote(t, 100, 100);
    EXPECT_EQ(NotesOf(t, 60), c.after) << c.xs << "-" << c.xe;
    EXPECT_TRUE(TrackInvariants(t));
  }
  // Notes that began long before, with many notes of other pitches and an earlier note of the same pitch between,
  // are still found: both long ones are cut at the new note's start, the short one left alone.
  {
    CMidiTrack& t = NewTrack();
    doc.m_bAllowOverlap = true;
    PutNote(t, 0, 2000);
    PutNote(t, 10, 20);
    PutNote(t, 40, 3000);
    for (int k = 0; k < 60; ++k) PutNote(t, 50 + 15 * k, 10, 62 + k % 5);
    doc.m_bAllowOverlap = false;
    PutNote(t, 1000, 100);
    EXPECT_EQ(NotesOf(t, 60), (std::vector<std::pair<LONG, LONG>>{
                                  {0, 1000}, {10, 30}, {40, 1000}, {1000, 1100}, {1100, 3040}, {1100, 2000}}));
    EXPECT_TRUE(TrackInvariants(t));
  }
  CMidiTrack& t = NewTrack();
  WORD h = PutNote(t, 50, 50);
  CMidiEvent* off = t.At(h)->GetPartner();
  off->SetEventTime(50);
  EXPECT_EQ(t.ResolveNoteOverlap(h), kHintDeleted);
  EXPECT_EQ(t.m_events.UsedCount(), 0);
}

TEST_F(MidiTrackTest, NamesOfTracks) {
  CMidiTrack& t = NewTrack();
  t.m_lNumber = 2;
  EXPECT_EQ(t.GetName(CMidiTrack::kNameNumber | CMidiTrack::kNameLong), "Track  2");
  t.SetTrackName("Piano", true);
  CMidiMetaEvent instr(kMetaInstrument, 5, "Grand");
  instr.InsertByTime(t, false, false, 0, 0, false, false);
  EXPECT_EQ(t.GetName(CMidiTrack::kNameTrack | CMidiTrack::kNameInstrument), "Piano / Grand");
  EXPECT_EQ(t.GetName(0x0E), " 2 : Piano /  : Grand");
  char buf[6];
  EXPECT_EQ(t.GetName(buf, sizeof buf, CMidiTrack::kNameTrack | CMidiTrack::kNameInstrument), 5);
  EXPECT_STREQ(buf, "Piano");
  EXPECT_NE(std::find(hints.begin(), hints.end(), kHintTrackRenamed), hints.end());
}

TEST_F(MidiTrackTest, InstrumentEventsAtTheStart) {
  CMidiTrack& t = NewTrack();
  WORD pc = t.SetInstrument(3, "Oboe", 68, true);
  ASSERT_NE(pc, 0);
  std::vector<std::string> kinds;
  for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e)) {
    if (e->IsMetaType(kMetaChannelPrefix)) kinds.push_back("prefix");
    else if (e->IsMetaType(kMetaInstrument)) kinds.push_back("instrument");
    else if (e->GetClass() == MidiClass::ProgramChange) kinds.push_back("program");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"prefix", "instrument", "program"}));
  // Again: the instrument name changes in place and no second prefix appears.
  t.SetInstrument(3, "Flute", 73, false);
  EXPECT_EQ(t.m_events.UsedCount(), 3);
  EXPECT_EQ(t.GetName(CMidiTrack::kNameInstrument), "Flute");
  CMidiNote n(true);
  n.m_bChannel = 3;
  n.InsertByTime(t, true, false, 0, 96, false, false);
  EXPECT_EQ(t.GetProgram(3, 500, nullptr), 73);
  EXPECT_EQ(t.GetInstrumentName(3), "Flute");
  EXPECT_NE(t.InsertControlChange(3, 10, 7, 90), 0);
  EXPECT_EQ(t.GetController(3, 7, 500, nullptr), 90);
  EXPECT_EQ(t.GetController(3, 10, 500, nullptr), 0);
  EXPECT_NE(t.InsertKeySignature(-2, true, -5), 0);
}

TEST_F(MidiTrackTest, RepositionKeepsEndOfTrackLast) {
  CMidiTrack& t = NewTrack();
  CMidiMetaEvent eot(kMetaEndOfTrack, 0, nullptr);
  eot.m_lTime = 500;
  WORD he = eot.InsertByTime(t, true, false, 0, 0, false, false);
  CMidiControlChange cc(0, 7, 1);
  cc.m_lTime = 10;
  WORD h = cc.InsertByTime(t, true, false, 0, 0, false, false);
  CMidiControlChange cc2(0, 8, 1);
  cc2.m_lTime = 100;
  cc2.InsertByTime(t, true, false, 0, 0, false, false);
  t.At(h)->SetEventTime(900);
  EXPECT_EQ(t.RepositionEvent(h), 1);
  EXPECT_EQ(t.Last(), t.At(he));
  EXPECT_EQ(t.At(he)->AbsTime(), 900);
  EXPECT_EQ(t.PrevOf(*t.Last()), t.At(h));
}

// Moving an item looks for the end-of-track item only while the track counts one: an end of track deleted and
// brought back by undo moves on with a later item again.
TEST_F(MidiTrackTest, AnEndOfTrackBroughtBackByUndoMovesOnAgain) {
  CMidiTrack& t = NewTrack();
  CMidiMetaEvent eot(kMetaEndOfTrack, 0, nullptr);
  eot.m_lTime = 500;
  const WORD he = eot.InsertByTime(t, true, false, 0, 0, false, false);
  CMidiControlChange cc(0, 7, 1);
  cc.m_lTime = 10;
  const WORD h = cc.InsertByTime(t, true, false, 0, 0, false, false);
  BeginUndoGroup(nullptr);
  t.At(he)->DeleteWithUndo(&t, true, nullptr);
  EndUndoGroup(nullptr);
  t.At(h)->SetEventTime(700);
  t.RepositionEvent(h);
  ASSERT_TRUE(doc.Song().m_undo.PlayBack(nullptr));
  ASSERT_TRUE(t.At(he) && t.At(he)->IsEndOfTrack());
  t.At(h)->SetEventTime(900);
  t.RepositionEvent(h);
  EXPECT_EQ(t.Last(), t.At(he));
  EXPECT_EQ(t.At(he)->AbsTime(), 900);
}

// Naming a track again leaves one name, the new one, whatever put names among the bars at time 0 since the last
// time: naming stops looking once it has met as many names as the track counts.
TEST_F(MidiTrackTest, NamingAgainLeavesOneNameAfterEachChange) {
  const std::vector<std::pair<const char*, std::function<void(CMidiTrack&)>>> changes = {
      {"a second name put after the bars",
       [](CMidiTrack& t) {
         CMidiMetaEvent extra(kMetaTrackName, 5, "Extra");
         extra.InsertByTime(t, false, false, 0, 0, false, false);
       }},
      {"a deleted name brought back by undo behind another",
       [this](CMidiTrack& t) {
         CMidiMetaEvent before(kMetaTrackName, 6, "Before");
         BeginUndoGroup(nullptr);
         before.InsertByTime(t, true, false, 0, 0, false, false);  // a forward put goes before the name
         EndUndoGroup(nullptr);
         BeginUndoGroup(nullptr);
         t.At(t.m_wNameEvent)->DeleteWithUndo(&t, true, nullptr);
         EndUndoGroup(nullptr);
         ASSERT_TRUE(doc.Song().m_undo.PlayBack(nullptr));
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    CMidiTrack& t = NewTrack();
    for (BYTE k = 1; k <= 4; ++k) PutBar(t, 0, k);
    t.SetTrackName("First", false);
    change(t);
    int names = 0;
    for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e)) names += e->IsMetaType(kMetaTrackName);
    ASSERT_EQ(names, 2);
    t.SetTrackName("Last", false);
    names = 0;
    for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e)) names += e->IsMetaType(kMetaTrackName);
    EXPECT_EQ(names, 1);
    EXPECT_EQ(t.GetName(CMidiTrack::kNameTrack), "Last");
    EXPECT_TRUE(t.At(t.m_wNameEvent) && t.At(t.m_wNameEvent)->IsMetaType(kMetaTrackName));
  }
}

TEST_F(MidiTrackTest, VoiceKeysAndCounts) {
  CMidiTrack& t = NewTrack();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.RegisterVoiceKey(static_cast<BYTE>(i), 1, 3), i);
  EXPECT_EQ(t.RegisterVoiceKey(5, 1, 3), 5);
  EXPECT_EQ(t.RegisterVoiceKey(99, 1, 3), 0);  // a 17th key shares slot 0
  t.AddNoteToVoice(2, true);
  t.AddNoteToVoice(2, false);
  EXPECT_EQ(t.CountNotes(16, true), 2);
  EXPECT_EQ(t.CountNotes(16, false), 1);
  EXPECT_EQ(doc.Song().m_aNoteCounts[2], 2);
  t.RemoveNoteFromVoice(2, false);
  t.RemoveNoteFromVoice(2, true);
  t.RemoveNoteFromVoice(2, false);
  EXPECT_EQ(t.m_aNoteCounts[2], 0);
  EXPECT_EQ(t.m_dwVoiceMask, 0u);
  EXPECT_EQ(doc.Song().m_dwVoiceGroupMask, 0u);
  EXPECT_EQ(t.GetVoiceColour(1), 0x0000FFu);
}

TEST_F(MidiTrackTest, FirstNoteOfAVoiceTakesAFreeChannel) {
  CMidiTrack& a = NewTrack();
  CMidiTrack& b = NewTrack();
  a.m_lNumber = 0;
  b.m_lNumber = 1;
  doc.Channel(0, 2).program = 40;
  doc.Channel(0, 2).volume = 90;
  doc.Channel(0, 2).pan = 20;
  PutNote(a, 0, 96, 60, 3);  // voice 3 of track a sounds on channel 3
  PutNote(b, 0, 96, 60, 2);  // a model for voice 3 of track b: its voice 2
  PlayerRecorder::Words().clear();
  PutNote(b, 0, 96, 62, 3);
  EXPECT_EQ(b.m_aVoiceMap[3], 4);
  EXPECT_EQ(PlayerRecorder::Words(), (std::vector<DWORD>{ProgramWord(0, 4, 40), ControllerWord(0, 4, 7, 90),
                                                         ControllerWord(0, 4, 10, 20), CommandWord(0x81, 4, 0x07)}));
  // A file being read keeps its channels.
  doc.m_bReadingFile = true;
  CMidiTrack& c = NewTrack();
  c.m_lNumber = 2;
  PutNote(c, 0, 96, 60, 3);
  EXPECT_EQ(c.m_aVoiceMap[3], 3);
}

// A scripted track of eight bars with notes, crescendos and a channel/cable mark, edited step by step.
TEST_F(MidiTrackTest, ScriptedEditsKeepTheChainsConsistent) {
  CMidiTrack& t = NewTrack();
  std::vector<WORD> bars;
  for (int i = 0; i < 8; ++i) bars.push_back(PutBar(t, 384 * i, static_cast<BYTE>(i / 4), static_cast<BYTE>(i / 2)));
  ASSERT_TRUE(TrackInvariants(t));
  for (int i = 0; i < 8; ++i) PutNote(t, 384 * i + 96, 192, 60 + i);
  CMidiCrescendo begin(true, 7, 50), end(false, 7, 105);
  begin.m_lTime = 384;
  end.m_lTime = 1536;
  WORD hb = begin.AttachToBar(t), he = end.AttachToBar(t);
  t.At(hb)->SetPartner(t.At(he));
  t.At(he)->SetPartner(t.At(hb));
  t.At(hb)->ApplyDynamics(false);
  CMidiChanCableMark mark(0, 0, 0, 1, 5);
  mark.m_lTime = 768;
  mark.AttachToBar(t);
  ASSERT_TRUE(TrackInvariants(t));

  std::mt19937 rng(static_cast<unsigned>(::testing::FLAGS_gtest_random_seed ? ::testing::FLAGS_gtest_random_seed : 7));
  for (int step = 0; step < 300; ++step) {
    std::vector<WORD> barHandles;
    for (CMidiBar* b = Bar(t, t.m_wFirstBar); b; b = b->NextBar()) barHandles.push_back(b->m_wHandle);
    int op = rng() % 4;
    if (op == 0) {
      LONG time = static_cast<LONG>(rng() % 3400);
      PutBar(t, time, static_cast<BYTE>(rng() % 3), static_cast<BYTE>(rng() % 4));
    } else if (op == 1 && barHandles.size() > 1) {
      CMidiBar* b = Bar(t, barHandles[1 + rng() % (barHandles.size() - 1)]);
      LONG d = (rng() % 2) ? 96 : -96;
      // The converter shortens a measure only after clearing what would stick out of it.
      LONG latest = b->PrevBar() ? b->PrevBar()->AbsTime() : 0;
      for (CMidiEvent* e = t.PrevOf(*b); e && !e->IsBar(); e = t.PrevOf(*e))
        if (!e->IsCrescendo()) latest = std::max(latest, e->AbsTime());
      for (CMidiEvent* e = t.NextOf(*b); e && !e->IsBar(); e = t.NextOf(*e))
        if (e->GetParentHandle() != b->m_wHandle) latest = std::max(latest, e->AbsTime());
      if (d > 0 || b->AbsTime() + d > latest) b->MoveBar(b->AbsTime() + d);
    } else if (op == 2 && barHandles.size() > 2) {
      t.At(barHandles[1 + rng() % (barHandles.size() - 1)])->DeleteWithUndo(&t, true, nullptr);
    } else {
      PutNote(t, static_cast<LONG>(rng() % 3000), 48 + static_cast<LONG>(rng() % 200), 40 + static_cast<int>(rng() % 20));
    }
    auto ok = TrackInvariants(t);
    if (!ok) {
      for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e))
        std::printf("%d:%d@%d p%d%s ", e->m_wHandle, e->m_bStatus, e->AbsTime(), e->GetParentHandle(), e->IsBar() ? "B" : "");
      std::printf("\n");
    }
    ASSERT_TRUE(ok) << "after step " << step << " (op " << op << ")";
  }
}
// A new bar goes before the first bar of a later time, or of its time and a higher score key: bars put in random
// order of time and key (many at one time, as empty measures make them) stand where a plain list model puts them.
TEST_F(MidiTrackTest, BarsPutInAnyOrderStandByTimeThenScoreKey) {
  CMidiTrack& t = NewTrack();
  std::mt19937 rng(27);
  struct Model {
    LONG time;
    DWORD key;
    WORD handle;
  };
  std::vector<Model> model;
  for (int step = 0; step < 300; ++step) {
    const LONG time = static_cast<LONG>(rng() % 8) * 96;
    const BYTE page = static_cast<BYTE>(rng() % 3), system = static_cast<BYTE>(rng() % 3);
    const WORD h = PutBar(t, time, page, system);
    ASSERT_NE(h, 0);
    const DWORD key = static_cast<DWORD>(page) << 8 | system;
    auto at = std::find_if(model.begin(), model.end(),
                           [&](const Model& m) { return m.time > time || (m.time == time && key < m.key); });
    model.insert(at, Model{time, key, h});
    std::vector<WORD> chain, want;
    for (CMidiBar* b = t.At(t.m_wFirstBar) ? Bar(t, t.m_wFirstBar) : nullptr; b; b = b->NextBar())
      chain.push_back(b->m_wHandle);
    for (const Model& m : model) want.push_back(m.handle);
    ASSERT_EQ(chain, want) << "step " << step;
  }
  EXPECT_TRUE(TrackInvariants(t));
}

// Bars put and taken one by one keep the same group and page heads as a walk over the whole chain gives, pages out
// of order and past the page heads' range included, and the lookups by group heads find what a walk over every bar
// finds.
TEST_F(MidiTrackTest, GroupHeadsAndLookupsAfterEachBarMatchAWholeWalk) {
  CMidiTrack& t = NewTrack();
  std::mt19937 rng(11);
  auto snapshot = [&] {
    std::vector<WORD> v{t.m_wLastGroupHead};
    v.insert(v.end(), t.m_aPageFirstBars.begin(), t.m_aPageFirstBars.end());
    for (CMidiBar* b = t.At(t.m_wFirstBar) ? Bar(t, t.m_wFirstBar) : nullptr; b; b = b->NextBar()) {
      v.push_back(b->m_wNextGroup);
      v.push_back(b->m_wPrevGroup);
    }
    return v;
  };
  const BYTE pages[] = {0, 1, 2, 63, 64, 70};
  for (int step = 0; step < 600; ++step) {
    std::vector<WORD> handles;
    for (CMidiBar* b = t.At(t.m_wFirstBar) ? Bar(t, t.m_wFirstBar) : nullptr; b; b = b->NextBar())
      handles.push_back(b->m_wHandle);
    if (handles.size() < 3 || rng() % 3) {
      const WORD h = PutBar(t, static_cast<LONG>(rng() % 20) * 96, pages[rng() % 6], static_cast<BYTE>(rng() % 3));
      // A bar of another score part in the same group now and then: the stave's lookups pass over it.
      if (h && rng() % 5 == 0) Bar(t, h)->m_abScoreKey[0] = 1;
    } else {
      t.At(handles[rng() % handles.size()])->DeleteWithUndo(&t, true, nullptr);
    }
    const std::vector<WORD> kept = snapshot();
    t.RelinkBarGroups();
    ASSERT_EQ(kept, snapshot()) << "after step " << step;
    ASSERT_TRUE(TrackInvariants(t));
    // The lookups that go by group heads answer as a walk over every bar does.
    for (BYTE page : pages)
      for (BYTE system = 0; system < 3; ++system) {
        int count = 0;
        WORD before = 0, after = 0, lastMatch = 0;
        bool matched = false;
        for (CMidiBar* b = t.At(t.m_wFirstBar) ? Bar(t, t.m_wFirstBar) : nullptr; b; b = b->NextBar()) {
          const bool same = b->m_abScoreKey[1] == page && b->m_abScoreKey[2] == system;
          count += same;
          if (same && b->m_abScoreKey[0] == 0) {
            matched = true;
            lastMatch = b->m_wHandle;
          } else if (!matched) {
            before = b->m_wHandle;
          } else if (!after) {
            after = b->m_wHandle;
          }
        }
        EXPECT_EQ(CountBarsInGroup(t, (page << 16) | (system << 8) | 1), count);
        WORD gotBefore = 1, gotAfter = 1;
        LONG time = -1;
        FindBarsOfStave(t, 0, page, system, &gotBefore, &gotAfter, &time, false);
        EXPECT_EQ(gotBefore, before) << "page " << int(page) << " system " << int(system);
        EXPECT_EQ(gotAfter, after) << "page " << int(page) << " system " << int(system);
        if (lastMatch && t.NextOf(*t.At(lastMatch))) EXPECT_EQ(time, t.NextOf(*t.At(lastMatch))->AbsTime());
      }
  }
}

// The first bar whose key and ordinal in its run of that key rank at least as the id's, walked from the chain's
// first bar: what FindBarAtOrAfterId answers however it gets there.
WORD WalkToBarAtOrAfterId(CMidiTrack& t, LONG id) {
  const DWORD wantKey = static_cast<DWORD>(id) >> 8;
  const int wantOrd = id & 0xFF;
  int ordinal = 0;
  CMidiBar* prev = nullptr;
  for (CMidiBar* b = t.At(t.m_wFirstBar) ? t.At(t.m_wFirstBar)->AsBar() : nullptr; b; b = b->NextBar()) {
    ordinal = (prev && prev->SameKey012(*b)) ? ordinal + 1 : 1;
    prev = b;
    const DWORD k = (static_cast<DWORD>(b->m_abScoreKey[0]) << 16) | (b->m_abScoreKey[1] << 8) | b->m_abScoreKey[2];
    if (k > wantKey || (k == wantKey && ordinal >= wantOrd)) return b->m_wHandle;
  }
  return 0;
}

// The id of a bar of page 1 by system and ordinal.
LONG PageOneId(int system, int ordinal) { return (((1 << 8) | system) << 8) | ordinal; }

// The lookup of the bar at or after an id may begin where its last answer stood: a change of the chain or of a
// key between two lookups must give the fresh answer. Each case asks once before the change, so that the lookup
// has a place to keep, and once after.
TEST_F(MidiTrackTest, BarAtOrAfterIdAnswersAfreshAfterEachChange) {
  struct Case {
    const char* what;
    std::vector<std::pair<LONG, BYTE>> bars;  // time and system of page 1
    LONG askBefore;
    int answerBefore;  // index into the bars
    std::function<void(CMidiTrack&, std::vector<WORD>&)> change;
    LONG askAfter;
    int answerAfter;  // index into the bars, the bars the change put following the layout's
  };
  const std::vector<std::pair<LONG, BYTE>> split = {{0, 2}, {384, 1}, {768, 2}, {1152, 2}};
  const std::vector<std::pair<LONG, BYTE>> runs = {{0, 1}, {384, 1}, {768, 2}, {1152, 2}};
  // A new key leaves the group heads as they were: the cases that set one work them out again.
  const Case cases[] = {
      {"a bar that joins two runs of one key", split, PageOneId(2, 2), 3,
       [this](CMidiTrack& t, std::vector<WORD>& h) { h.push_back(PutBar(t, 600, 1, 2)); }, PageOneId(2, 2), 2},
      {"a bar that leaves from between two runs of one key", split, PageOneId(2, 2), 3,
       [](CMidiTrack& t, std::vector<WORD>& h) { t.At(h[1])->DeleteWithUndo(&t, true, nullptr); }, PageOneId(2, 2), 2},
      {"a bar before the run that takes a later system", runs, PageOneId(2, 2), 3,
       [](CMidiTrack& t, std::vector<WORD>& h) {
         t.At(h[1])->SetScoreKey(0xFF, 0xFF, 3, 0xFF);
         t.RelinkBarGroups();
       },
       PageOneId(2, 2), 1},
      // Changes in the run the last answer stood in: the lookup keeps its place for a bar put behind the run's first
      // bar, not for a new key of that bar.
      {"a bar put inside the run", runs, PageOneId(2, 1), 2,
       [this](CMidiTrack& t, std::vector<WORD>& h) { h.push_back(PutBar(t, 900, 1, 2)); }, PageOneId(2, 2), 4},
      {"the run's first bar taking the system before", runs, PageOneId(2, 1), 2,
       [](CMidiTrack& t, std::vector<WORD>& h) {
         t.At(h[2])->SetScoreKey(0xFF, 0xFF, 1, 0xFF);
         t.RelinkBarGroups();
       },
       PageOneId(1, 3), 2},
      {"an undo that gives a bar its system back", runs, PageOneId(2, 1), 2,
       [this](CMidiTrack& t, std::vector<WORD>& h) {
         BeginUndoGroup(nullptr);
         t.At(h[1])->UndoRecordChange(nullptr);
         t.At(h[1])->SetScoreKey(0xFF, 0xFF, 3, 0xFF);
         EndUndoGroup(nullptr);
         // Asked while the bar stands in system 3, the lookup keeps its place at that bar.
         EXPECT_EQ(FindBarAtOrAfterId(t, PageOneId(1, 2)), h[1]);
         ASSERT_TRUE(doc.Song().m_undo.PlayBack(nullptr));
       },
       PageOneId(1, 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMidiTrack& t = NewTrack();
    std::vector<WORD> h;
    for (auto [time, system] : c.bars) h.push_back(PutBar(t, time, 1, system));
    EXPECT_EQ(FindBarAtOrAfterId(t, c.askBefore), h[c.answerBefore]);
    c.change(t, h);
    ASSERT_TRUE(TrackInvariants(t));
    EXPECT_EQ(FindBarAtOrAfterId(t, c.askAfter), h[c.answerAfter]);
    EXPECT_EQ(FindBarAtOrAfterId(t, c.askAfter), WalkToBarAtOrAfterId(t, c.askAfter));
  }
}

// Random edits of the chain, with lookups in rising order between them as a conversion asks, answer as the walk
// from the chain's first bar does. Moving bars changes neither the chain nor a key.
TEST_F(MidiTrackTest, BarAtOrAfterIdMatchesAWalkThroughRandomEdits) {
  CMidiTrack& t = NewTrack();
  std::mt19937 rng(23);
  for (int step = 0; step < 400; ++step) {
    std::vector<WORD> bars;
    for (CMidiBar* b = t.At(t.m_wFirstBar) ? Bar(t, t.m_wFirstBar) : nullptr; b; b = b->NextBar())
      bars.push_back(b->m_wHandle);
    const int op = bars.size() < 4 ? 0 : static_cast<int>(rng() % 4);
    if (op == 0) {
      PutBar(t, static_cast<LONG>(rng() % 12) * 384, 1, static_cast<BYTE>(rng() % 4));
    } else if (op == 1) {
      t.At(bars[rng() % bars.size()])->DeleteWithUndo(&t, true, nullptr);
    } else if (op == 2) {
      t.At(bars[rng() % bars.size()])->SetScoreKey(0xFF, 0xFF, static_cast<BYTE>(rng() % 4), 0xFF);
      // A new key leaves the group heads as they were; they are worked out again, which the lookup never reads.
      t.RelinkBarGroups();
    } else {
      CMidiBar* b = Bar(t, bars[rng() % bars.size()]);
      b->MoveBar(b->AbsTime() + 96);
    }
    ASSERT_TRUE(TrackInvariants(t)) << "after step " << step;
    for (int system = 0; system < 5; ++system)
      for (int ordinal = 1; ordinal <= 4; ++ordinal)
        ASSERT_EQ(FindBarAtOrAfterId(t, PageOneId(system, ordinal)),
                  WalkToBarAtOrAfterId(t, PageOneId(system, ordinal)))
            << "step " << step << " system " << system << " ordinal " << ordinal;
  }
}

}  // namespace
}  // namespace midi
