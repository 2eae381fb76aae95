/*
 * Exercises MIDI events on their own and inside a track: packed form, file form, insertion order,
 * note pairing, undo, selection, ties and volume ramps. Single events are read from bytes in a
 * memory file and written back with fresh running-status and time state, so the result can be
 * compared as hex text. Tests that need neighbours insert a local event into a track and go on
 * with the handle that comes back, looking it up again because a later insertion or deletion may
 * have removed the event. The document is shared between the helper calls, so undo entries and
 * hints from the setup are cleared where only the next step counts.
 */
#include <gtest/gtest.h>

#include "tests/midi/midi_test_support.h"

namespace midi {
namespace {

using namespace midi::testing;
using platform::files::CRiffFile;

class MidiEvents : public MidiFixture {
 protected:
  // Reads one event of the given class from bytes that start with its status.
  template <typename T>
  std::unique_ptr<T> ReadOne(const std::vector<BYTE>& bytes, LONG delta = 0) {
    // The status byte is taken off the file first, so ReadFromFile starts at the data bytes and
    // gets the status as an argument.
    CRiffFile f = MemFile(bytes);
    BYTE status = ReadStatusByte(f);
    auto e = std::make_unique<T>();
    // EXPECT and not ASSERT, since the fatal macros need a void function. After a failed read the
    // caller still gets the event, with whatever was set so far.
    EXPECT_EQ(e->ReadFromFile(f, status, delta), 1);
    return e;
  }
  // Writes one event as if it were the first of its track. With a last status of 0 no running
  // status can apply, so the status byte is written out, and the delta counts from time 0. An
  // event that writes nothing gives an empty vector. The line number picks the verse of a lyric.
  std::vector<BYTE> Write(CMidiEvent& e, int line = 1) {
    CRiffFile f;
    f.CreateMemory();
    BYTE last = 0;
    LONG lastTime = 0;
    e.WriteToFile(f, last, lastTime, 0, line);
    return f.Data();
  }
  // The cast is unchecked, so the handle has to be that of a live note.
  CMidiNote* NoteAt(CMidiTrack& t, WORD h) { return static_cast<CMidiNote*>(t.At(h)); }
  // Inserts a note-on and lets the insertion make the note-off at time + length. A length of 0
  // gives the note one grid step. The handle returned is that of the note-on.
  WORD PutNote(CMidiTrack& t, LONG time, LONG length, int pitch = 60, int velocity = 80) {
    CMidiNote n(true);
    n.m_lTime = time;
    n.m_bData1 = static_cast<BYTE>(pitch);
    // Both velocities start out equal, so a test that applies a ramp and takes it away again can
    // expect this same number back.
    n.m_bData2 = n.m_bBaseVelocity = static_cast<BYTE>(velocity);
    return n.InsertByTime(t, true, false, 0, length, false, true);
  }
};

// Packs each event, unpacks it, packs the result again and compares the bytes, then does the same
// with a clone. The comparison sees only what is packed: a field left out in both directions would
// not show up here.
TEST_F(MidiEvents, EveryClassSurvivesItsPackedForm) {
  std::vector<std::unique_ptr<CMidiEvent>> all;
  auto bar = std::make_unique<CMidiRepeatBar>();
  bar->m_dwPassMask = 0b1010;
  bar->m_abScoreKey = {1, 2, 3, 4};
  bar->m_lDuration = 288;
  all.push_back(std::move(bar));
  all.push_back(std::make_unique<CMidiBar>());
  auto note = std::make_unique<CMidiNote>(false);
  note->m_bNoteFlags |= NOTE_TIED | NOTE_ACCENT;
  all.push_back(std::move(note));
  all.push_back(std::make_unique<CMidiControlChange>(3, 7, 100));
  all.push_back(std::make_unique<CMidiProgramChange>(2, 5));
  all.push_back(std::make_unique<CMidiPolyPressure>());
  all.push_back(std::make_unique<CMidiChannelPressure>());
  all.push_back(std::make_unique<CMidiPitchBend>());
  all.push_back(std::make_unique<CMidiMetaEvent>(kMetaTrackName, 10, "Piano left"));
  auto sx = std::make_unique<CMidiSysEx>();
  sx->SetData(Bytes({0x43, 0x10, 0xF7}).data(), 3, true);
  all.push_back(std::move(sx));
  all.push_back(std::make_unique<CMidiTimeCode>());
  all.push_back(std::make_unique<CMidiSongPosition>());
  all.push_back(std::make_unique<CMidiSongSelect>());
  all.push_back(std::make_unique<CMidiSimpleEvent>(0xF8));
  all.push_back(std::make_unique<CMidiChanCableMark>(2, 1, 5, 3, 7));
  all.push_back(std::make_unique<CMidiCrescendo>(false, 7, 50));
  all.push_back(std::make_unique<CMidiShortCresc>(50, 105, 96));
  for (auto& e : all) {
    // Set to values other than zero, one of them negative, so that a field lost or cut short on
    // the way back changes the second packing.
    e->m_lTime = 1234;
    e->m_nScorePos = -3;
    std::vector<BYTE> packed;
    e->Pack(packed);
    // GetSize has to foretell the packed size exactly, byte for byte.
    EXPECT_EQ(static_cast<int>(packed.size()), e->GetSize()) << int(e->GetClass());
    auto back = UnpackEvent(packed);
    ASSERT_TRUE(back) << int(e->GetClass());
    std::vector<BYTE> again;
    back->Pack(again);
    EXPECT_EQ(packed, again) << int(e->GetClass());
    std::unique_ptr<CMidiEvent> clone(e->Clone());
    std::vector<BYTE> cloned;
    clone->Pack(cloned);
    EXPECT_EQ(packed, cloned);
    // Has to come after the comparisons, as it spoils the buffer. One missing byte at the end must
    // be enough for every class to refuse the form.
    packed.pop_back();
    EXPECT_FALSE(UnpackEvent(packed)) << "truncated form of class " << int(e->GetClass());
  }
  // Pins the sizes at compile time: a change to the packed layout stops the build here.
  static_assert(CMidiEvent::kPackedEventSize == 15);
  static_assert(CMidiBar::kPackedBarFields == 33);
}

// The time, 55, comes over from the meta event, while the controller keeps its own data bytes 7
// and 90.
TEST_F(MidiEvents, CopyFromBetweenClassesTakesOnlyTheEventPart) {
  CMidiControlChange cc(1, 7, 90);
  CMidiMetaEvent m(kMetaText, 3, "abc");
  m.m_lTime = 55;
  cc.CopyFrom(m);
  EXPECT_EQ(cc.m_lTime, 55);
  EXPECT_EQ(cc.m_bData1, 7);
  EXPECT_EQ(cc.m_bData2, 90);
}

// Kind and channel are kept apart in the event: 0xB3 is read as status 0xB0 and channel 3. On
// output the track's voice map has the last word: entry 3 holds 9, so the status goes out as B9.
// The map belongs to the track, so the event must be inserted before it is written.
TEST_F(MidiEvents, ControlChangeReadsAndWritesThroughTheVoiceMap) {
  auto cc = ReadOne<CMidiControlChange>(Bytes({0xB3, 0x07, 0x64}));
  EXPECT_EQ(cc->m_bStatus, 0xB0);
  EXPECT_EQ(cc->m_bChannel, 3);
  EXPECT_EQ(cc->m_bData1, 7);
  EXPECT_EQ(cc->m_bData2, 100);
  CMidiTrack& t = NewTrack();
  t.m_aVoiceMap[3] = 9;
  cc->m_lTime = 0;
  WORD h = cc->InsertByTime(t, true, false, 0, 0, false, false);
  ASSERT_NE(h, 0);
  EXPECT_EQ(Hex(Write(*t.At(h))), "00 B9 07 64");
}

// All five writes share last and lt. The second controller has the same status as the first, so B0
// is left out and only 00 0A 02 follows. The meta event ends running status: the second note
// writes its 90 again, although the last channel message was a 90 too.
TEST_F(MidiEvents, RunningStatusOnOutput) {
  CMidiControlChange a(0, 7, 1), b(0, 10, 2);
  CMidiMetaEvent m(kMetaText, 1, "x");
  CMidiNote n1(true), n2(true);
  n1.m_bData2 = n2.m_bData2 = 64;
  CRiffFile f;
  f.CreateMemory();
  BYTE last = 0;
  LONG lt = 0;
  a.WriteToFile(f, last, lt, 0, 1);
  b.WriteToFile(f, last, lt, 0, 1);
  n1.WriteToFile(f, last, lt, 0, 1);
  m.WriteToFile(f, last, lt, 0, 1);
  n2.WriteToFile(f, last, lt, 0, 1);
  EXPECT_EQ(Hex(f.Data()), "00 B0 07 01 00 0A 02 00 90 3C 40 00 FF 01 01 78 00 90 3C 40");
}

TEST_F(MidiEvents, ShortMessagesAndDataBytes) {
  CMidiProgramChange pc(2, 5);
  CMidiTrack& t = NewTrack();
  // A map entry holds two four-bit halves. Here it is 0x12: the high half, 1, turns up in the top
  // byte of the short message, and the low half, 2, in the status byte C2. The program number 5
  // sits between them, which makes 0x010005C2.
  t.m_aVoiceMap[2] = (1 << 4) | 2;
  pc.m_lTime = 0;
  WORD h = pc.InsertByTime(t, true, false, 0, 0, false, false);
  EXPECT_EQ(t.At(h)->GetShortMessage(0), 0x010005C2u);
  CMidiPitchBend pb;
  // The bend is a 14-bit value split into seven-bit halves, low half first: 8192 = 64 * 128 + 0.
  pb.SetBendValue(8192);
  EXPECT_EQ(pb.m_bData1, 0);
  EXPECT_EQ(pb.m_bData2, 64);
  CMidiControlChange cc;
  // The status is in the lowest byte, so 0x00400BB5 reads as B5, 0B, 40. With C5 in that place it
  // is a program change, which a controller event must refuse.
  EXPECT_TRUE(cc.SetShortMessage(0x00400BB5));
  EXPECT_EQ(cc.m_bChannel, 5);
  EXPECT_EQ(cc.m_bData1, 0x0B);
  EXPECT_EQ(cc.m_bData2, 0x40);
  EXPECT_FALSE(cc.SetShortMessage(0x00400BC5));
}

TEST_F(MidiEvents, InsertWithReplaceOverwritesTheLastMatchOnly) {
  CMidiTrack& t = NewTrack();
  CMidiControlChange a(0, 7, 10), b(0, 7, 20), other(0, 10, 30);
  a.m_lTime = b.m_lTime = other.m_lTime = 96;
  WORD ha = a.InsertByTime(t, true, false, 0, 0, false, false);
  // Inserted backward, so b lands behind a at the same time. That order decides which of the two
  // is the last match below.
  WORD hb = b.InsertByTime(t, false, false, 0, 0, false, false);
  WORD ho = other.InsertByTime(t, false, false, 0, 0, false, false);
  t.At(hb)->Select(true, false, nullptr);
  WORD selHandle = t.At(hb)->m_wSelHandle;
  // Only hints sent by the replacing insertion should count.
  hints.clear();
  CMidiControlChange c(0, 7, 99);
  c.m_lTime = 96;
  // Controller 7 at time 96 matches both a and b. The new value goes into b under its old handle,
  // a is removed, and controller 10 is left alone.
  EXPECT_EQ(c.InsertByTime(t, true, true, 0, 0, false, true), hb);
  EXPECT_EQ(t.At(ha), nullptr);  // the earlier match was deleted
  ASSERT_NE(t.At(hb), nullptr);
  EXPECT_EQ(t.At(hb)->GetData2(), 99);
  // The event was selected before it was replaced. Its selection handle has to survive, or the
  // selection would lose track of it.
  EXPECT_EQ(t.At(hb)->m_wSelHandle, selHandle);
  EXPECT_EQ(t.At(ho)->GetData2(), 30);
  EXPECT_NE(std::find(hints.begin(), hints.end(), kHintChanged), hints.end());
}

// Events at equal times are ordered by the direction of the search: forward puts the new one
// before the others, backward puts it after them.
TEST_F(MidiEvents, InsertionOrderForwardAndBackward) {
  CMidiTrack& t = NewTrack();
  CMidiControlChange a(0, 1, 1), b(0, 2, 2), c(0, 3, 3);
  a.m_lTime = b.m_lTime = c.m_lTime = 10;
  WORD ha = a.InsertByTime(t, true, false, 0, 0, false, false);
  WORD hb = b.InsertByTime(t, true, false, 0, 0, false, false);  // forward: before a
  WORD hc = c.InsertByTime(t, false, false, 0, 0, false, false); // backward: after a
  std::vector<WORD> order;
  for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e)) order.push_back(e->m_wHandle);
  EXPECT_EQ(order, (std::vector<WORD>{hb, ha, hc}));
  CMidiControlChange neg(0, 4, 4);
  // Times below zero are raised to 0 on insertion.
  neg.m_lTime = -5;
  WORD hn = neg.InsertByTime(t, true, false, 0, 0, false, false);
  EXPECT_EQ(t.At(hn)->AbsTime(), 0);
  CMidiControlChange late(0, 5, 5);
  // The insertion itself has to stretch the song length; no other call is made for it.
  late.m_lTime = 20000;
  late.InsertByTime(t, true, false, 0, 0, false, false);
  EXPECT_EQ(doc.GetSongLength(), 20000);
}

// The end-of-track event must stay last. The controller at 500 lies past the end at 100, so the
// end moves to 500 as well, and a forward insertion then puts the controller before it.
TEST_F(MidiEvents, InsertingPastTheEndOfTrackMovesItFirst) {
  CMidiTrack& t = NewTrack();
  CMidiMetaEvent eot(kMetaEndOfTrack, 0, nullptr);
  eot.m_lTime = 100;
  WORD he = eot.InsertByTime(t, true, false, 0, 0, false, false);
  CMidiControlChange cc(0, 7, 1);
  cc.m_lTime = 500;
  cc.InsertByTime(t, true, false, 0, 0, false, false);
  EXPECT_EQ(t.At(he)->AbsTime(), 500);
  EXPECT_EQ(t.Last(), t.At(he));
}

// The result tells who has the event afterwards: 1 means that the undo list took it over, 0 that
// it was not kept, either because undo is off or because its track does not exist.
TEST_F(MidiEvents, DeleteWithUndoKeepsOrFreesTheEvent) {
  CMidiTrack& t = NewTrack();
  CMidiControlChange cc(0, 7, 1);
  WORD h = cc.InsertByTime(t, true, false, 0, 0, false, false);
  // Drops what the insertion may have recorded, so the tail of the list comes from the deletion.
  doc.Song().m_undo.ClearEventList();
  EXPECT_EQ(t.At(h)->DeleteWithUndo(&t, true, nullptr), 1);
  ASSERT_FALSE(doc.Song().m_undo.IsEmpty());
  EXPECT_EQ(doc.Song().m_undo.Tail()->kind, kUndoRemoved);
  EXPECT_TRUE(doc.Song().m_undo.Tail()->object);
  doc.m_bUndoEnabled = false;
  h = cc.InsertByTime(t, true, false, 0, 0, false, false);
  EXPECT_EQ(t.At(h)->DeleteWithUndo(&t, true, nullptr), 0);
  // Made with new and not deleted in this test, since DeleteWithUndo takes charge of the object.
  // An event on the stack would not do here.
  auto* loose = new CMidiControlChange(0, 7, 1);
  loose->m_cTrack = 50;  // no such track
  EXPECT_EQ(loose->DeleteWithUndo(nullptr, true, nullptr), 0);
}

TEST_F(MidiEvents, SelectingTheOnlyEventMovesTheCaretToTheGrid) {
  CMidiTrack& t = NewTrack();
  CMidiControlChange cc(0, 7, 1);
  cc.m_lTime = 37;
  WORD h = cc.InsertByTime(t, true, false, 0, 0, false, false);
  // Start and end are equal, which is a caret. 500 is far from the results expected, so a caret
  // that did not move would be noticed.
  doc.m_lSelStart = doc.m_lSelEnd = 500;
  t.At(h)->Select(true, true, nullptr);
  EXPECT_EQ(doc.m_lSelStart, 37);  // no measure holds the time: it is not snapped
  t.At(h)->Select(false, true, nullptr);
  // Puts a measure start at 0 in place for one selection. The hook outlives the call, so it is
  // reset to nullptr right afterwards.
  ScoreLink().measureStartAt = [](CMidDoc&, LONG) -> LONG { return 0; };
  doc.m_lSelStart = doc.m_lSelEnd = 500;
  t.At(h)->Select(true, true, nullptr);
  ScoreLink().measureStartAt = nullptr;
  EXPECT_EQ(doc.m_lSelStart, 48);  // 24-tick grid from the measure start
  EXPECT_EQ(doc.m_lSelEnd, 48);
  EXPECT_EQ(doc.Song().SelectionCount(), 1);
  t.At(h)->Select(false, true, nullptr);
  EXPECT_EQ(doc.Song().SelectionCount(), 0);
  // One selection hint for each of the four Select calls, deselecting included.
  EXPECT_EQ(std::count(hints.begin(), hints.end(), kHintSelection), 4);
  // Rounds to the nearest grid line, counted from the measure start: 37 is 13 past 24 but only 11
  // short of 48, 35 is the other way round, and 110 is 10 past the start at 100, less than half a
  // step.
  EXPECT_EQ(CMidiEvent::SnapToGrid(37, 0, 24), 48);
  EXPECT_EQ(CMidiEvent::SnapToGrid(35, 0, 24), 24);
  EXPECT_EQ(CMidiEvent::SnapToGrid(110, 100, 24), 100);
}

// ---------------------------------------------------------------------------------------------------------------
// Notes.
TEST_F(MidiEvents, AccentAndStrongVelocities) {
  struct Case {
    BYTE flags;
    int in, out;
  } cases[] = {{NOTE_ACCENT, 100, 123}, {NOTE_ACCENT, 102, 126}, {NOTE_ACCENT, 103, 127}, {NOTE_ACCENT, 127, 127},
               {NOTE_STRONG, 30, 110},  {NOTE_ACCENT | NOTE_STRONG, 100, 110}, {0, 90, 90}};
  for (const auto& c : cases) {
    CMidiNote n;
    n.m_bNoteFlags = c.flags;
    n.SetData2(c.in);
    EXPECT_EQ(n.Velocity(), c.out) << int(c.flags) << " " << c.in;
  }
}

TEST_F(MidiEvents, NoteInsertionMakesItsPartner) {
  CMidiTrack& t = NewTrack();
  WORD h = PutNote(t, 0, 96);
  ASSERT_NE(h, 0);
  CMidiNote* on = NoteAt(t, h);
  ASSERT_TRUE(on->GetPartner());
  EXPECT_EQ(on->GetPartner()->AbsTime(), 96);
  EXPECT_EQ(on->GetLength(), 96);
  CMidiNote off(false);
  off.m_lTime = 50;
  off.m_bData1 = 64;
  // Inserting a note-off makes the note-on before it. 50 - 96 would be below zero, so the note-on
  // goes to 0 and the note is just 50 long. The handle returned is that of the note-on, not of the
  // half passed in.
  WORD h2 = off.InsertByTime(t, true, false, 0, 96, false, false);
  ASSERT_NE(h2, 0);
  CMidiNote* on2 = NoteAt(t, h2);
  EXPECT_TRUE(on2->IsNoteOn());
  EXPECT_EQ(on2->AbsTime(), 0);
  EXPECT_EQ(on2->GetPartner()->AbsTime(), 50);
  WORD h3 = PutNote(t, 200, 0, 67);
  EXPECT_EQ(NoteAt(t, h3)->GetLength(), 24);  // the grid step
  // Counts notes and not events: three pairs give 3.
  EXPECT_EQ(t.m_aNoteCounts[0], 3);
  EXPECT_TRUE(TrackInvariants(t));
}

// A note-on with velocity 0 is a note-off by the MIDI standard. The status stays 0x90 in the
// event, so the same bytes are written again instead of an 80.
TEST_F(MidiEvents, VelocityZeroNoteOnReadsAsNoteOffAndWritesBackTheSame) {
  auto n = ReadOne<CMidiNote>(Bytes({0x92, 0x3C, 0x00}));
  EXPECT_TRUE(n->IsNoteOff());
  EXPECT_EQ(n->m_bStatus, 0x90);
  EXPECT_EQ(n->m_bChannel, 2);
  EXPECT_EQ(Hex(Write(*n)), "00 92 3C 00");
}

// Here the halves come in one at a time, and a note-off looks for its note-on when it arrives. All
// have the same pitch and channel, so two notes open at once are an overlap.
TEST_F(MidiEvents, PairingWithoutOverlapsDropsTheOverlappingNote) {
  CMidiTrack& t = NewTrack();
  auto add = [&](bool on, LONG time) {
    CMidiNote n(on);
    n.m_lTime = time;
    n.m_bData2 = on ? 80 : 0;
    return n.InsertCloneIntoTrack(t, false, 0);
  };
  WORD on0 = add(true, 0);
  WORD on10 = add(true, 10);
  add(false, 20);  // pairs with the on at 10
  WORD off30 = add(false, 30);  // removes the 10-20 pair, pairs with the on at 0
  ASSERT_NE(off30, 0);
  EXPECT_EQ(t.At(on10), nullptr);
  EXPECT_EQ(NoteAt(t, on0)->GetPartner(), t.At(off30));
  EXPECT_EQ(t.m_events.UsedCount(), 2);
  EXPECT_EQ(t.m_aNoteCounts[0], 1);
  CMidiTrack& lone = NewTrack();
  CMidiNote off(false);
  EXPECT_EQ(off.InsertCloneIntoTrack(lone, false, 0), 0);  // nothing to pair with: dropped
  EXPECT_EQ(lone.m_events.UsedCount(), 0);

  // With overlaps allowed the same four halves give two pairs, and nothing is dropped.
  doc.m_bAllowOverlap = true;
  CMidiTrack& t2 = NewTrack();
  auto add2 = [&](bool on, LONG time) {
    CMidiNote n(on);
    n.m_lTime = time;
    return n.InsertCloneIntoTrack(t2, false, 0);
  };
  add2(true, 0);
  add2(true, 10);
  add2(false, 20);
  add2(false, 30);
  EXPECT_EQ(t2.m_events.UsedCount(), 4);
}

// Three notes of 96 ticks in a row are tied into one of 288. Only the outer halves, the first
// note-on and the last note-off, stay untied; the four halves between them carry the flag.
TEST_F(MidiEvents, TieChainSoundsAndWritesAsOneNote) {
  CMidiTrack& t = NewTrack();
  WORD a = PutNote(t, 0, 96), b = PutNote(t, 96, 96), c = PutNote(t, 192, 96);
  // Mark the inner halves tied.
  NoteAt(t, a)->GetPartner()->SetTied(true);
  NoteAt(t, b)->SetTied(true);
  NoteAt(t, b)->GetPartner()->SetTied(true);
  NoteAt(t, c)->SetTied(true);
  EXPECT_EQ(NoteAt(t, a)->GetTiedLength(), 288);
  // For a tied note the event time is that of the start of the chain, while AbsTime still gives
  // its own place.
  EXPECT_EQ(NoteAt(t, c)->GetEventTime(), 0);
  EXPECT_EQ(NoteAt(t, c)->AbsTime(), 192);
  CRiffFile f;
  f.CreateMemory();
  BYTE last = 0;
  LONG lt = 0;
  int written = 0;
  for (CMidiEvent* e = t.First(); e; e = t.NextOf(*e))
    if (!e->IsTied() && e->WriteToFile(f, last, lt, 0, 1)) ++written;
  EXPECT_EQ(written, 2);
  // The loop skips tied halves, so two events remain. The delta of the second is 288, written as
  // 82 20: 2 * 128 + 32.
  EXPECT_EQ(Hex(f.Data()), "00 90 3C 50 82 20 80 3C 50");
  EXPECT_EQ(NoteAt(t, b)->GetShortMessage(0) & 0xFF00, 0u);  // an inner half sounds no pitch
  // Selecting an inner half selects the whole chain.
  NoteAt(t, b)->GetPartner()->Select(true, true, nullptr);
  // Three notes with two halves each.
  EXPECT_EQ(doc.Song().SelectionCount(), 6);
  // Comes last because it removes the four inner halves, so the handles b and c are of no use
  // afterwards.
  NoteAt(t, a)->MergeTieChain();
  EXPECT_EQ(NoteAt(t, a)->GetLength(), 288);
  EXPECT_EQ(t.m_events.UsedCount(), 2);
  EXPECT_TRUE(TrackInvariants(t));
}

TEST_F(MidiEvents, NoteDeletionTakesBothHalves) {
  CMidiTrack& t = NewTrack();
  WORD h = PutNote(t, 0, 96);
  EXPECT_EQ(t.m_aNoteCounts[0], 1);
  // Starts from the note-off: either half has to take the other along, and the note count drops
  // once for the pair.
  NoteAt(t, h)->GetPartner()->DeleteWithUndo(&t, true, nullptr);
  EXPECT_EQ(t.m_events.UsedCount(), 0);
  EXPECT_EQ(t.m_aNoteCounts[0], 0);
}

// ---------------------------------------------------------------------------------------------------------------
// System exclusive, meta and system events.
TEST_F(MidiEvents, MetaValuesAndShortMessages) {
  CMidiMetaEvent tempo(kMetaTempo, 3, Bytes({0x07, 0xA1, 0x20}).data());
  LONG t = 0, us = 0;
  EXPECT_EQ(tempo.GetMetaValues(&t, &us, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(us, 2000000);
  EXPECT_EQ(tempo.GetShortMessage(0), 0x8907A120u);
  CMidiMetaEvent key(kMetaKeySig, 2, Bytes({0xFD, 0x01}).data());
  int sharps = 0, minor = 0;
  key.GetMetaValues(nullptr, nullptr, nullptr, nullptr, &sharps, &minor);
  EXPECT_EQ(sharps, -3);
  EXPECT_EQ(minor, 1);
  CMidiMetaEvent ts(kMetaTimeSig, 4, Bytes({3, 3, 24, 8}).data());
  // The short message carries the first, second and fourth data byte: 3, 3 and 8. The 24 is left
  // out.
  EXPECT_EQ(ts.GetShortMessage(0), 0x93030308u);
  CMidiMetaEvent text(kMetaText, 1, "a");
  EXPECT_EQ(text.GetMetaValues(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CMidiMetaEvent(kMetaLyric, 1, "a").GetShortMessage(0), 0x9F000000u);
}

TEST_F(MidiEvents, ShortDataStaysInlineLongDataOwnsACopy) {
  auto name4 = ReadOne<CMidiMetaEvent>(Bytes({0xFF, 0x03, 0x04, 'A', 'b', 'c', 'd'}));
  // GetDataLength counts only data held outside the event. Four bytes fit inside, so it gives 0
  // although the text is there; do not read 0 as empty.
  EXPECT_EQ(name4->GetDataLength(), 0);
  ASSERT_NE(name4->GetDataBytes(), nullptr);
  EXPECT_EQ(name4->Text(), "Abcd");
  auto name10 = ReadOne<CMidiMetaEvent>(Bytes({0xFF, 0x03, 0x0A, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(name10->GetDataLength(), 10);
  std::unique_ptr<CMidiEvent> copy(name10->Clone());
  // The original goes first, so the clone must own its ten bytes.
  name10.reset();
  EXPECT_EQ(static_cast<CMidiMetaEvent&>(*copy).Text(), "0123456789");
}

TEST_F(MidiEvents, LengthsPastTheChunkAreRefusedBeforeAllocation) {
  // A meta event claiming 2^27 bytes in a ten-byte chunk.
  {
    CRiffFile f = MemFile(Bytes({0xFF, 0x01, 0xC0, 0x80, 0x80, 0x00, 'x', 'y'}));
    BYTE s = ReadStatusByte(f);
    CMidiMetaEvent m;
    EXPECT_EQ(m.ReadFromFile(f, s, 0), 0);
  }
  {
    CRiffFile f = MemFile(Bytes({0xF0, 0x05, 0x01, 0x02, 0xF7, 0x00, 0x00, 0x00}));
    // The file itself holds the five bytes announced, so only the limit can make this read fail.
    SetReadLimit(4);  // the chunk ends before the data does
    BYTE s = ReadStatusByte(f);
    CMidiSysEx sx;
    EXPECT_EQ(sx.ReadFromFile(f, s, 0), 0);
    // Takes the limit off again. It is shared state, and the five-byte event read below would run
    // into it.
    SetReadLimit(-1);
  }
  auto sx = ReadOne<CMidiSysEx>(Bytes({0xF0, 0x03, 0x43, 0x12, 0xF7}));
  // The closing F7 counts as data, both here and in the length byte written.
  EXPECT_EQ(sx->DataSize(), 3);
  EXPECT_EQ(Hex(Write(*sx)), "00 F0 03 43 12 F7");
}

// Zeros at the end of a lyric are cut off on reading. Verses are separated by the byte 0x19, and
// Write picks one by number, from 1: verse 2 of "la", 0x19, "li" is 6C 69. A verse that does not
// exist writes nothing, while one made of "_" alone writes an event of length 0.
TEST_F(MidiEvents, LyricLines) {
  auto lyric = ReadOne<CMidiMetaEvent>(Bytes({0xFF, 0x05, 0x04, 'a', 'b', 0, 0}));
  EXPECT_EQ(lyric->DataSize(), 2);
  CMidiMetaEvent verses(kMetaLyric, 5, "la\x19" "_x");
  verses.Data() = Bytes({'l', 'a', 0x19, 'l', 'i'});
  EXPECT_EQ(Hex(Write(verses, 2)), "00 FF 05 02 6C 69");
  EXPECT_TRUE(Write(verses, 3).empty());
  CMidiMetaEvent empty(kMetaLyric, 4, "a\x19_");
  empty.Data() = Bytes({'a', 0x19, '_'});
  EXPECT_EQ(Hex(Write(empty, 2)), "00 FF 05 00");
  LONG s, n;
  EXPECT_EQ(verses.GetLyricLine(5, &s, &n), 2);
}

TEST_F(MidiEvents, EndOfTrackKeepsThePreviousTime) {
  CRiffFile f = MemFile(Bytes({0x90, 0x3C, 0x40, 0xFF, 0x2F, 0x00}));
  // The running time is a global carried from one read to the next, so it has to start from 0
  // here. The note takes it to 960; the delta of 100 before the end of track is not added.
  g_lReadTime = 0;
  CMidiNote n;
  BYTE s = ReadStatusByte(f);
  n.ReadFromFile(f, s, 960);
  CMidiMetaEvent eot;
  s = ReadStatusByte(f);
  ASSERT_EQ(eot.ReadFromFile(f, s, 100), 1);
  EXPECT_EQ(eot.m_lTime, 960);
  EXPECT_TRUE(Write(eot).empty());  // the track writer ends the track itself
}

TEST_F(MidiEvents, SystemCommonEvents) {
  auto tc = ReadOne<CMidiTimeCode>(Bytes({0xF1, 0x35}));
  // One data byte holds both fields: 0x35 is type 3 in the upper bits and value 5 in the lower
  // four.
  EXPECT_EQ(tc->m_bMessageType, 3);
  EXPECT_EQ(tc->m_bValue, 5);
  EXPECT_EQ(Hex(Write(*tc)), "00 F1 35");
  auto sp = ReadOne<CMidiSongPosition>(Bytes({0xF2, 0x01, 0x02}));
  EXPECT_EQ(Hex(Write(*sp)), "00 F2 01 02");
  auto ss = ReadOne<CMidiSongSelect>(Bytes({0xF3, 0x07}));
  EXPECT_EQ(ss->m_bSong, 7);
  CRiffFile f = MemFile(Bytes({0xF8}));
  BYTE s = ReadStatusByte(f);
  CMidiSimpleEvent clock;
  EXPECT_EQ(clock.ReadFromFile(f, s, 0), 1);
  EXPECT_EQ(clock.m_bStatus, 0xF8);
  // In a file 0xFF starts a meta event, so the class for single-byte messages must turn it down.
  EXPECT_EQ(clock.ReadFromFile(f, 0xFF, 0), 0);
}

// Two tempo events with score positions of zero or more share a slot, and a mix of negative and
// not does not. When both are negative, the two lowest bits of the last data byte decide: 0x21 and
// 0x23 have a bit in common, 0x21 and 0x22 have none.
TEST_F(MidiEvents, TempoSlotsDecidedByScorePositions) {
  CMidiMetaEvent a(kMetaTempo, 3, Bytes({7, 0xA1, 0x21}).data()), b(kMetaTempo, 3, Bytes({7, 0xA1, 0x23}).data());
  a.m_nScorePos = 0;
  b.m_nScorePos = 5;
  EXPECT_TRUE(a.IsSameSlot(b));
  a.m_nScorePos = -1;
  EXPECT_FALSE(a.IsSameSlot(b));
  b.m_nScorePos = -1;
  EXPECT_TRUE(a.IsSameSlot(b));  // low bits 01 and 11 share a bit
  b.Data()[2] = 0x22;
  EXPECT_FALSE(a.IsSameSlot(b));
  EXPECT_FALSE(a.IsSameSlot(CMidiMetaEvent(kMetaText, 0, nullptr)));
}

// ---------------------------------------------------------------------------------------------------------------
// Score markers.
TEST_F(MidiEvents, CrescendoSetsVelocitiesAndDeletingRestoresThem) {
  CMidiTrack& t = NewTrack();
  CMidiBar bar0, bar1;
  bar0.m_lTime = 0;
  bar1.m_lTime = 192;
  bar1.m_abScoreKey = {0, 0, 0, 1};
  bar0.AttachToBar(t);
  WORD hb1 = bar1.AttachToBar(t);
  std::vector<WORD> notes;
  for (LONG time : {0, 96, 192, 288}) notes.push_back(PutNote(t, time, 48, 60, 80));
  CMidiCrescendo begin(true, 1, 50), end(false, 1, 105);
  begin.m_lTime = 0;
  end.m_lTime = 384;
  WORD hBegin = begin.InsertByTime(t, true, false, 0, 0, false, false);
  WORD hEnd = end.InsertByTime(t, false, false, 0, 0, false, false);
  // The markers are linked both ways before the ramp is applied, as the start needs its partner to
  // know where to stop.
  t.At(hBegin)->SetPartner(t.At(hEnd));
  t.At(hEnd)->SetPartner(t.At(hBegin));
  EXPECT_EQ(t.At(hBegin)->ApplyDynamics(false), 1);
  std::vector<int> v;
  for (WORD h : notes) v.push_back(NoteAt(t, h)->Velocity());
  // The level runs from 50 at the first note to 105 at the last note, at 288, and not at the end
  // marker at 384. Each velocity is 80 + level - 85, with fractions of the level dropped: at 96
  // the level is 50 + 55 * 96 / 288 = 68, which gives 63.
  EXPECT_EQ(v, (std::vector<int>{45, 63, 81, 100}));
  EXPECT_TRUE(t.At(hb1)->AsBar()->m_bClef & BAR_IN_CRESCENDO);
  // The note-off follows the velocity of its note-on.
  EXPECT_EQ(NoteAt(t, notes[1])->GetPartner()->GetData2(), 63);
  // Deleting one marker has to undo all the ramp did: velocities, the flag on the bar, and the
  // link in the other marker, which would otherwise point to an event no longer in the track.
  t.At(hBegin)->DeleteWithUndo(&t, true, nullptr);
  for (WORD h : notes) EXPECT_EQ(NoteAt(t, h)->Velocity(), 80);
  EXPECT_FALSE(t.At(hb1)->AsBar()->m_bClef & BAR_IN_CRESCENDO);
  EXPECT_EQ(t.At(hEnd)->GetPartner(), nullptr);
}

// Three ramps with nothing to run over: both markers at the same time, a length of 0, and a marker
// without a partner. Each returns 0 and leaves the velocity alone.
TEST_F(MidiEvents, DegenerateCrescendosChangeNothing) {
  CMidiTrack& t = NewTrack();
  WORD n = PutNote(t, 0, 48, 60, 80);
  CMidiCrescendo begin(true, 1, 50), end(false, 1, 105);
  WORD hBegin = begin.InsertByTime(t, true, false, 0, 0, false, false);
  WORD hEnd = end.InsertByTime(t, false, false, 0, 0, false, false);
  t.At(hBegin)->SetPartner(t.At(hEnd));
  t.At(hEnd)->SetPartner(t.At(hBegin));
  EXPECT_EQ(t.At(hBegin)->ApplyDynamics(false), 0);
  CMidiShortCresc sc(50, 105, 0);
  WORD hs = sc.InsertByTime(t, true, false, 0, 0, false, false);
  EXPECT_EQ(t.At(hs)->ApplyDynamics(false), 0);
  EXPECT_EQ(NoteAt(t, n)->Velocity(), 80);
  CMidiCrescendo loose(true, 1, 50);
  EXPECT_EQ(loose.ApplyDynamics(false), 0);
}

TEST_F(MidiEvents, ShortCrescendoRunsOverItsLength) {
  CMidiTrack& t = NewTrack();
  std::vector<WORD> notes;
  for (LONG time : {0, 48, 96}) notes.push_back(PutNote(t, time, 24, 60, 80));
  // The length of 200 only decides which notes belong to the ramp; the full level is reached at
  // the last of them, at 96. Spread over all 200 ticks, the note at 48 would get 59 instead of 75.
  CMidiShortCresc sc(50, 110, 200);
  WORD hs = sc.InsertByTime(t, true, false, 0, 0, false, false);
  EXPECT_EQ(t.At(hs)->ApplyDynamics(false), 1);
  EXPECT_EQ(NoteAt(t, notes[0])->Velocity(), 45);   // 80 + 50 - 85
  EXPECT_EQ(NoteAt(t, notes[1])->Velocity(), 75);   // level 80 at half way to the last note
  EXPECT_EQ(NoteAt(t, notes[2])->Velocity(), 105);  // level 110
}

TEST_F(MidiEvents, ChannelCableMarkMapsTheVoice) {
  // 20 does not fit into four bits, so the voice after the mark falls back to the one before it,
  // 0x15.
  CMidiChanCableMark m(2, 1, 5, 20, 20);
  EXPECT_EQ(m.m_bMapBefore, 0x15);
  EXPECT_EQ(m.m_bMapAfter, 0x15);
  CMidiTrack& t = NewTrack();
  CMidiChanCableMark mark(2, 0, 2, 3, 7);
  WORD h = mark.InsertByTime(t, true, false, 0, 0, false, false);
  // The call changes the track's voice map as a side effect: 1 puts in the voice after the mark,
  // 0x37, and -1 the one before it, 0x02. 0 leaves the map as it is.
  t.At(h)->GetShortMessage(1);
  EXPECT_EQ(t.m_aVoiceMap[2], 0x37);
  t.At(h)->GetShortMessage(-1);
  EXPECT_EQ(t.m_aVoiceMap[2], 0x02);
  t.At(h)->GetShortMessage(0);
  EXPECT_EQ(t.m_aVoiceMap[2], 0x02);
  EXPECT_TRUE(Write(*t.At(h)).empty());
}

}  // namespace
}  // namespace midi
