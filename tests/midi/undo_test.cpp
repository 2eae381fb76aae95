/*
 * Checks that edits to a song can be undone and redone without loss. Edits leave records in the
 * song's undo list; playing a list back reverts its latest group and writes the opposite records
 * to the list passed in, so the same call with the lists exchanged is a redo. The tests go from
 * empty groups through one insertion and one change to long random sequences, which are compared
 * by a dump of all events.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/midi/midi_test_support.h"

namespace midi {
namespace {

using namespace midi::testing;

class MidiUndo : public MidiFixture {
 protected:
  // Every track's events in list order: handle and packed form (selection left out).
  std::vector<std::vector<BYTE>> Dump() {
    std::vector<std::vector<BYTE>> out;
    for (CMidiTrack* t : doc.Song().AllTracks()) {
      for (CMidiEvent* e = t->First(); e; e = t->NextOf(*e)) {
        std::vector<BYTE> p;
        e->Pack(p);
        p[CMidiEvent::kPackSelHandle] = p[CMidiEvent::kPackSelHandle + 1] = 0;
        out.push_back(std::move(p));
      }
      // A closing mark per track makes an event that moved to another track show up, and empty
      // tracks too.
      out.push_back({0xEE, static_cast<BYTE>(t->m_wBarCount)});
    }
    return out;
  }
  void UndoAll() {
    // PlayBack answers false on an empty list, which ends the loop.
    while (doc.Song().m_undo.PlayBack(&doc.Song().m_redo)) {
    }
  }
  void RedoAll() {
    while (doc.Song().m_redo.PlayBack(&doc.Song().m_undo)) {
    }
  }
};

TEST_F(MidiUndo, EmptyGroupsVanish) {
  BeginUndoGroup(nullptr);
  EndUndoGroup(nullptr);
  EXPECT_TRUE(doc.Song().m_undo.IsEmpty());
  BeginUndoGroup(nullptr);
  // Groups nest, and an inner end must not close the outer group.
  BeginUndoGroup(nullptr);
  EndUndoGroup(nullptr);
  EndUndoGroup(nullptr);
  EXPECT_TRUE(doc.Song().m_undo.IsEmpty());
  EXPECT_FALSE(doc.Song().m_undo.PlayBack(nullptr));
}

TEST_F(MidiUndo, UndoingANoteInsertionAndRedoingIt) {
  CMidiTrack& t = NewTrack();
  BeginUndoGroup(nullptr);
  // The local note is a template: the track holds its own event, reached through the returned
  // handle.
  CMidiNote n(true);
  n.m_lTime = 96;
  WORD h = n.InsertByTime(t, true, false, 0, 96, false, true);
  EndUndoGroup(nullptr);
  WORD off = static_cast<CMidiNote*>(t.At(h))->PartnerHandle();
  EXPECT_TRUE(doc.Song().m_undo.PlayBack(&doc.Song().m_redo));
  EXPECT_EQ(t.m_events.UsedCount(), 0);
  EXPECT_EQ(t.m_aNoteCounts[0], 0);
  EXPECT_FALSE(doc.Song().m_redo.IsEmpty());
  bool sawRemoval = false;
  WORD pos = doc.Song().m_redo.List().Head();
  // Undoing an insertion removes events, so the redo list must hold removal records to bring them
  // back.
  while (CMidiObject* o = doc.Song().m_redo.List().GetNextItem(pos, true))
    if (static_cast<CMidiUndoRecord*>(o)->kind == kUndoRemoved) sawRemoval = true;
  EXPECT_TRUE(sawRemoval);
  EXPECT_TRUE(doc.Song().m_redo.PlayBack(&doc.Song().m_undo));
  // The events must return under their old handles, because note partners refer to each other by
  // handle.
  ASSERT_NE(t.At(h), nullptr);
  EXPECT_EQ(static_cast<CMidiNote*>(t.At(h))->PartnerHandle(), off);
  EXPECT_EQ(t.At(h)->GetPartner(), t.At(off));
  EXPECT_EQ(t.m_aNoteCounts[0], 1);
}

TEST_F(MidiUndo, UndoingAChangeRestoresTheOldState) {
  CMidiTrack& t = NewTrack();
  CMidiMetaEvent tempo(kMetaTempo, 3, Bytes({7, 0xA1, 0x20}).data());
  WORD h = tempo.InsertByTime(t, true, false, 0, 0, false, false);
  // Drops the record of the insertion, so that the playback below meets the change alone.
  doc.Song().m_undo.ClearEventList();
  auto* m = static_cast<CMidiMetaEvent*>(t.At(h));
  // The old state has to be recorded before the first edit, here 07 A1 20 at time 0.
  m->UndoRecordChange(nullptr);
  m->Data() = Bytes({0x0F, 0x42, 0x40});
  m->SetEventTime(200);
  doc.Song().m_undo.PlayBack(&doc.Song().m_redo);
  EXPECT_EQ(Hex(m->Data()), "07 A1 20");
  EXPECT_EQ(m->AbsTime(), 0);
  doc.Song().m_redo.PlayBack(&doc.Song().m_undo);
  EXPECT_EQ(Hex(m->Data()), "0F 42 40");
}

TEST_F(MidiUndo, RandomEditsUndoneAndRedoneReproduceTheirStates) {
  // Fixed seeds make a failing sequence repeatable.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    doc.Song().RemoveAllTracks();
    doc.Song().m_undo.ClearEventList();
    doc.Song().m_redo.ClearEventList();
    CMidiTrack& t = NewTrack();
    CMidiTrack& u = NewTrack();
    for (int i = 0; i < 4; ++i) {
      CMidiBar b;
      b.m_lTime = 384 * i;
      b.AttachToBar(t);
    }
    // The four bars belong to the starting state; with their records gone, UndoAll stops exactly
    // there.
    doc.Song().m_undo.ClearEventList();
    auto start = Dump();
    std::mt19937 rng(seed);
    for (int group = 0; group < 40; ++group) {
      BeginUndoGroup(nullptr);
      for (int k = 0; k < 3; ++k) {
        CMidiTrack& tr = (rng() % 3) ? t : u;
        std::vector<WORD> hs;
        // Handles are collected anew for every step, since the step before may have deleted
        // events.
        for (CMidiEvent* e = tr.First(); e; e = tr.NextOf(*e)) hs.push_back(e->m_wHandle);
        int op = rng() % 5;
        if (op == 0) {
          CMidiNote n(true);
          n.m_lTime = static_cast<LONG>(rng() % 1500);
          n.m_bData1 = static_cast<BYTE>(50 + rng() % 10);
          n.AttachToBar(tr);
        } else if (op == 1) {
          CMidiControlChange cc(static_cast<int>(rng() % 3), 7, static_cast<int>(rng() % 128));
          cc.m_lTime = static_cast<LONG>(rng() % 1500);
          cc.AttachToBar(tr);
        } else if (op == 2 && !hs.empty()) {
          tr.At(hs[rng() % hs.size()])->DeleteWithUndo(&tr, true, nullptr);
        } else if (op == 3 && !hs.empty()) {
          CMidiEvent* e = tr.At(hs[rng() % hs.size()]);
          if (!e->IsBar() && !e->IsNote()) {
            e->UndoRecordChange(nullptr);
            e->SetData2(static_cast<int>(rng() % 128));
            e->SetEventTime(static_cast<LONG>(rng() % 1500));
            // Setting the time does not sort the list, so the event is moved to its place and then
            // given the bar that covers its new time.
            tr.RepositionEvent(e->m_wHandle);
            WORD bar = FindBarAtTime(tr, e->AbsTime());
            // At a bar's own time the event stands after every bar of that time.
            e->Reparent(bar ? tr.At(bar)->AsBar() : nullptr, true, true);
            if (bar) tr.m_events.MoveAfter(bar, e->m_wHandle), tr.RepositionEvent(e->m_wHandle);
          }
        } else {
          // Deletions and changes that find no events also end up here and insert a bar.
          CMidiBar b;
          b.m_lTime = static_cast<LONG>(rng() % 1500);
          b.AttachToBar(tr);
        }
      }
      EndUndoGroup(nullptr);
    }
    ASSERT_TRUE(TrackInvariants(t));
    auto end = Dump();
    UndoAll();
    EXPECT_EQ(Dump(), start) << "seed " << seed;
    EXPECT_TRUE(TrackInvariants(t));
    RedoAll();
    EXPECT_EQ(Dump(), end) << "seed " << seed;
    EXPECT_TRUE(TrackInvariants(t));
    EXPECT_TRUE(TrackInvariants(u));
  }
}

}  // namespace
}  // namespace midi
