// Staff lists, staff types, instruments, part names and the voices' play settings.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/score/score_fixture.h"

using namespace score_test;

// The new last stave takes over the end value 5 from the old last stave, whose field drops to the
// middle value 1, so the group stretches over it. The field sits in bits 4 to 6: 0x0838 holds 3
// there and 0x0058 holds 5.
TEST(StaveList, AddStaveExtendsTheGroupThatEndedAtTheLastStave) {
  CStaveList list{};
  EXPECT_EQ(list.AddStave(1, FALSE), 0);
  EXPECT_EQ(list.entries[0].wGap, 100);
  list.entries[0].wGrouping = 0x0838;  // bracket first, plus bits outside the fields
  EXPECT_EQ(list.AddStave(2, FALSE), 1);
  list.entries[1].wGrouping = 0x0058;
  list.entries[0].wGap = 120;
  // The two gaps differ so that the move shows. The old last stave takes 120 from the stave above
  // it, and its own 300 passes to the new last stave.
  list.entries[1].wGap = 300;
  EXPECT_EQ(list.AddStave(3, TRUE), 2);
  EXPECT_EQ((list.entries[0].wGrouping >> 4) & 7, 3);
  EXPECT_EQ((list.entries[1].wGrouping >> 4) & 7, 1);
  EXPECT_EQ((list.entries[2].wGrouping >> 4) & 7, 5);
  EXPECT_EQ(list.entries[1].wGrouping & 0x8, 0x8);  // bits outside the fields unchanged
  EXPECT_EQ(list.entries[1].wGap, 120);             // gaps continue
  EXPECT_EQ(list.entries[2].wGap, 300);             // the space below the system stays last
  EXPECT_EQ(list.entries[2].bValue, 3);
  while (list.wCount < 36) list.AddStave(0, FALSE);
  // The list is full at 36 staves. The copy proves that a refused AddStave returns -1 without
  // changing a single byte.
  CStaveList full = list;
  EXPECT_EQ(list.AddStave(0, FALSE), -1);
  EXPECT_EQ(std::memcmp(&full, &list, sizeof list), 0);
  list.entries[5].bPart = 9;
  // Each of the three low 3-bit fields is filled, as are the top four bits. InitStaveEntry must
  // clear the fields and keep both the top bits and the part number.
  list.entries[5].wGrouping = 0xF777;
  list.InitStaveEntry(5, 4);
  EXPECT_EQ(list.entries[5].wGrouping, 0xF000);
  EXPECT_EQ(list.entries[5].bPart, 9);
}

TEST(StaveList, HeightsAndNearestStaffType) {
  CStaffTypeTable types{};
  types.wCount = 3;
  types.types[0] = {5, 96, 0};
  types.types[1] = {5, 104, 0};
  types.types[2] = {1, 100, 0};
  // Height 100 lies 4 away from both 96 and 104, and the earlier type wins the tie. The exact
  // match at index 2 doesn't count because its first field is 1, not 5; with no type matching that
  // field the result is -1.
  EXPECT_EQ(types.FindNearest(100, 5), 0);
  EXPECT_EQ(types.FindNearest(103, 5), 1);
  EXPECT_EQ(types.FindNearest(100, 4), -1);
  CStaveList list{};
  list.AddStave(0, FALSE);
  list.AddStave(0, FALSE);
  list.entries[1].bStaffType = 1;
  list.entries[1].wGap = 50;
  // Each stave adds its type's height and its own gap: 100 + 96 + 50 + 104 = 350. With TRUE the
  // last stave's gap of 50 is left out, which gives 300.
  EXPECT_EQ(list.GetTotalHeight(&types, FALSE), 100 + 96 + 50 + 104);
  EXPECT_EQ(list.GetTotalHeight(&types, TRUE), 100 + 96 + 104);
  EXPECT_EQ(list.GetTotalHeight(nullptr, FALSE), 0);
}

class VoicesTest : public ScoreTest {};

// A part byte from 0 to 36 is returned as it stands, although the list holds only 36 entries. From
// 37 up the stave's own index is used instead, here 2 because the cursor is on stave 2.
TEST_F(VoicesTest, StaveDefIndexIncludes36) {
  Build(1, 1, 1, 3);
  Go(0, 0, 0, 0, 2);
  CStaveList* list = GetEffectiveStaveList(score, 0);
  struct Case {
    int partByte;
    DWORD expected;
  } cases[] = {{7, 7}, {35, 35}, {36, 36}, {37, 2}, {200, 2}};
  for (const Case& c : cases) {
    list->entries[2].bPart = static_cast<BYTE>(c.partByte);
    EXPECT_EQ(ScoreGetStaveDefIndex(score, 0), c.expected) << c.partByte;
  }
  list->entries[2].bPart = 2;
  EXPECT_EQ(ScoreFindStaveByDefIndex(score, 0, 2), 2);
  EXPECT_EQ(ScoreFindStaveByDefIndex(score, 0, 9), -1);
  list->entries[2].bVoices[0] = 4;
  list->entries[2].bVoices[3] = 7;
  BYTE voices[4] = {};
  EXPECT_EQ(GetStaveVoiceBytes(score, 0, voices, 4), 4);
  EXPECT_EQ(voices[3], 7);
  // The last argument is the room in the caller's array and caps the number of bytes reported.
  EXPECT_EQ(GetStaveVoiceBytes(score, 0, voices, 2), 2);
  // With no stave selected on the row, the byte count is 0 and the index is the marker 0xffff.
  ReleaseStave(score, 0);
  EXPECT_EQ(GetStaveVoiceBytes(score, 0, voices, 4), 0);
  EXPECT_EQ(ScoreGetStaveDefIndex(score, 0), 0xffffu);
}

TEST_F(VoicesTest, DefaultInstrumentsAndPartNames) {
  CInstrumentList* list = GetInstrumentList(score);
  ASSERT_EQ(LoadDefaultInstruments(list), 1);
  EXPECT_EQ(LoadDefaultInstruments(nullptr), 0);
  EXPECT_EQ(list->wCount, 66);
  EXPECT_EQ(list->wExtra[1], 7);
  struct Row {
    int index;
    const char* name;
    int program, transposition;
  } rows[] = {{0, "PianoR", 0, 0},           {2, "Electric Piano", 4, 0},   {16, "Sop Sax (Bb)", 64, 10},
              {19, "Bari Sax (Eb)", 67, -9}, {27, "Clarinet (Bb)", 71, -2}, {40, "Trombone", 57, -12},
              {59, "Tenor", 52, -12},        {65, "Drum", 118, 0}};
  for (const Row& r : rows) {
    const InstrumentEntry& e = list->entries[r.index];
    EXPECT_STREQ(e.szName, r.name);
    EXPECT_EQ(e.wIndex, r.index);
    EXPECT_EQ(e.wProgram, r.program) << r.name;
    EXPECT_EQ(e.nTranspose, r.transposition) << r.name;
  }
  EXPECT_STREQ(list->entries[40].szAbbrev, "CntBsTrbn");
  EXPECT_EQ(list->entries[0].GetColour(), 0u);
  EXPECT_EQ(list->entries[63].GetColour(), 0u);
  EXPECT_EQ(list->entries[9].GetColour(), 0x600000u);
  EXPECT_EQ(list->entries[67].szName[0], 0);
  // Add returns the index of the new entry, which equals the old count of 66. The list then holds
  // 67 instruments, so index 66 is valid below and 67 is refused.
  EXPECT_EQ(list->Add(), 66);
  EXPECT_STREQ(list->entries[66].szName, "Piano");

  Build(1, 1, 1, 2);
  SelectScorePart(score, 0, 0);
  const char *name = nullptr, *abbr = nullptr;
  ASSERT_TRUE(SetPartInstrument(score, 0, 1, 27));
  ASSERT_TRUE(GetPartNames(score, 0, 1, &name, &abbr));
  EXPECT_STREQ(name, "Clarinet (Bb)");
  EXPECT_FALSE(SetPartInstrument(score, 0, 1, 67));
  // A missing string is taken from the instrument before the part gets its own.
  ASSERT_TRUE(SetPartNames(score, 0, 1, "Klarinette in B", nullptr));
  ASSERT_TRUE(GetPartNames(score, 0, 1, &name, &abbr));
  EXPECT_STREQ(name, "Klarinette in B");
  EXPECT_STREQ(abbr, "Clar");
  // Overlong names are cut, not refused: 200 characters become 127 and the 17 letters become 15.
  std::string longName(200, 'x');
  ASSERT_TRUE(SetPartNames(score, 0, 1, longName.c_str(), "abcdefghijklmnopq"));
  GetPartNames(score, 0, 1, &name, &abbr);
  EXPECT_EQ(std::strlen(name), 127u);
  EXPECT_EQ(std::strlen(abbr), 15u);
  // Instrument number 300 lies beyond the list, so the lookup for part 0 fails. Part numbers end
  // at 35, which makes 36 fail too.
  GetPartDefs(RowScorePart(score, 0))[0].nInstrument = 300;
  EXPECT_FALSE(GetPartNames(score, 0, 0, &name, &abbr));
  EXPECT_FALSE(GetPartNames(score, 0, 36, &name, &abbr));
  // Restarting the cursor drops the selected score part, so even part 1, which has names of its
  // own, can't be read.
  StartCursor(score, 0);
  EXPECT_FALSE(GetPartNames(score, 0, 1, &name, &abbr));
}

// While a solo pair is set, a voice sounds only if it is on that pair and not muted. A muted voice
// on the pair is reported as silenced and not as solo. Ports run from 0 to 31 and channels from 0
// to 15.
TEST_F(VoicesTest, SoloMuteTruthTable) {
  Build(1, 1, 1, 2);
  SelectScorePart(score, 0, 0);
  ASSERT_TRUE(SetSoloPortChannel(score, 0, 1));
  EXPECT_FALSE(SetSoloPortChannel(score, 32, 1));
  EXPECT_FALSE(SetSoloPortChannel(score, 0, 16));
  struct Case {
    int port, channel, muted, solo, silenced;
  } cases[] = {{0, 2, 0, 0, 1}, {0, 1, 0, 1, 0}, {0, 1, 1, 0, 1}, {1, 1, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << "/" << c.channel << " muted " << c.muted);
    VoicePlaySettings* v = GetVoiceSettings(score, 0, 0, 0);
    v->bPort = static_cast<BYTE>(c.port);
    v->bChannel = static_cast<BYTE>(c.channel);
    v->bMuted = static_cast<BYTE>(c.muted);
    // Starting at -1, which no case expects, makes an output that was never written fail the
    // comparison.
    int solo = -1, silenced = -1;
    ASSERT_TRUE(
        ReadVoiceSettings(score, 0, 0, 0, nullptr, nullptr, nullptr, &silenced, &solo, nullptr, nullptr, nullptr));
    EXPECT_EQ(solo, c.solo);
    EXPECT_EQ(silenced, c.silenced);
    EXPECT_EQ(IsVoiceSilenced(score, 0, 0, 0), c.silenced);
  }
  ClearSoloPortChannel(score);
  EXPECT_FALSE(IsVoiceSilenced(score, 0, 1, 0));
  EXPECT_TRUE(IsSoloVoice(score, 3, 3, TRUE));  // no solo pair: the default
  // Solo of a whole part mutes every other part.
  ASSERT_TRUE(SetVoiceSolo(score, 0, 1, 255, TRUE));
  // Voice 255 in the solo call stands for the whole part, so a voice that was not named itself,
  // here voice 2, shows the effect.
  EXPECT_TRUE(GetVoiceSettings(score, 0, 0, 2)->bMuted);
  EXPECT_FALSE(GetVoiceSettings(score, 0, 1, 2)->bMuted);
  // Solo of one voice unmutes the voices on its pair.
  GetVoiceSettings(score, 0, 0, 1)->bPort = 0;
  GetVoiceSettings(score, 0, 0, 1)->bChannel = 1;
  GetVoiceSettings(score, 0, 1, 0)->bPort = 0;
  GetVoiceSettings(score, 0, 1, 0)->bChannel = 1;
  // Muted by hand so that the unmuting by the next solo can be seen.
  GetVoiceSettings(score, 0, 1, 0)->bMuted = 1;
  ASSERT_TRUE(SetVoiceSolo(score, 0, 0, 1, TRUE));
  EXPECT_FALSE(GetVoiceSettings(score, 0, 1, 0)->bMuted);
  // Solo belongs to the port and channel pair and not to the voice: part 1 counts as solo because
  // it shares 0/1 with the voice that was set.
  EXPECT_TRUE(IsVoiceSolo(score, 0, 1, 0));
  EXPECT_FALSE(SetVoiceSolo(score, 0, 0, 3, TRUE));  // a voice without a pair
  EXPECT_FALSE(GetVoiceSettings(score, 0, 36, 0));
  EXPECT_FALSE(GetVoiceSettings(score, 4, 0, 0));
}

TEST_F(VoicesTest, FreePairsFollowTheEngineWalkAndRunOut) {
  Midi().enabledPorts = 1;
  int port = -1, channel = -1;
  std::vector<int> channels;
  // Raising the count of the pair just found is what moves the search on; each round then yields
  // the next channel.
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(NextFreePortChannel(score, &port, &channel));
    channels.push_back(channel);
    (*PortUsage(score, port, channel))++;
  }
  EXPECT_EQ(channels, (std::vector<int>{0, 1, 2}));
  // Every pair of the walk used: 0/0, and again 0/0.
  for (int c = 0; c < 16; ++c) *PortUsage(score, 0, c) = 1;
  ClearPortChannelUse(score, FALSE);
  ASSERT_TRUE(FindFreePortChannel(score, &port, &channel));
  EXPECT_EQ(port, 0);
  EXPECT_EQ(channel, 0);
  // The call still succeeds when no pair is left, so its result does not prove that the pair it
  // gives is unused.
  ASSERT_TRUE(NextFreePortChannel(score, &port, &channel));
  EXPECT_EQ(port, 0);
  EXPECT_EQ(channel, 0);
  // Channel 9 is skipped and the walk turns round at the last port.
  ClearPortChannelUse(score, TRUE);
  Midi().enabledPorts = 2;
  for (int c = 0; c < 16; ++c) *PortUsage(score, 0, c) = 1;
  // Only channels 9 and 15 of port 1 stay unused. Getting 15 shows that 9 is passed over even when
  // it is free.
  for (int c = 0; c < 15; ++c)
    if (c != 9) *PortUsage(score, 1, c) = 1;
  ASSERT_TRUE(FindFreePortChannel(score, &port, &channel));
  EXPECT_EQ(port, 1);
  EXPECT_EQ(channel, 15);
}

TEST_F(VoicesTest, AssigningAPairCopiesTheSettingsOfAVoiceAlreadyOnIt) {
  Build(1, 1, 1, 2);
  SelectScorePart(score, 0, 0);
  VoicePlaySettings* a = GetVoiceSettings(score, 0, 0, 0);
  a->bInUse = 1;
  ASSERT_TRUE(AssignVoicePortChannel(score, 0, 0, 0, 2, 5, TRUE));
  a->bProgram = 33;
  a->bVolume = 70;
  a->cPan = -20;
  ASSERT_TRUE(SetSoloPortChannel(score, 2, 5));
  EXPECT_EQ(*PortUsage(score, 2, 5), 1);
  // Voice b has no settings of its own yet; program 33, volume 70 and pan -20 can only come from
  // voice a, which is already on 2/5.
  VoicePlaySettings* b = GetVoiceSettings(score, 0, 1, 3);
  b->bInUse = 1;
  ASSERT_TRUE(AssignVoicePortChannel(score, 0, 1, 3, 102, 5, FALSE));  // a device set, turned into port 2
  EXPECT_EQ(b->bPort, 2);
  EXPECT_EQ(b->bProgram, 33);
  EXPECT_EQ(b->bVolume, 70);
  EXPECT_EQ(b->cPan, -20);
  EXPECT_EQ(b->bInUse, 1);
  EXPECT_EQ(*PortUsage(score, 2, 5), 2);
  // Moving voice a away lowers the old pair's count and clears the solo on it.
  ASSERT_TRUE(AssignVoicePortChannel(score, 0, 0, 0, 3, 0, TRUE));
  EXPECT_EQ(*PortUsage(score, 2, 5), 1);
  EXPECT_EQ(*PortUsage(score, 3, 0), 1);
  // The solo on 2/5 goes even though voice b is still there. FALSE is the answer for no solo pair,
  // so a true result could only come from a solo left behind.
  EXPECT_FALSE(IsSoloVoice(score, 2, 5, FALSE));
  // Pans pass on to voices sharing the pair.
  ASSERT_TRUE(AssignVoicePortChannel(score, 0, 1, 0, 3, 0, TRUE));
  ASSERT_TRUE(SetPartPan(score, 0, 0, 44));
  EXPECT_EQ(GetVoiceSettings(score, 0, 1, 0)->cPan, 44);
  int voice = -1;
  // The call reports success even when no single voice can stand for the part; 255 tells the
  // caller so.
  EXPECT_EQ(FindCommonVoice(score, 0, 1, &voice), 1);  // voices 0 and 3 of part 1 play differently
  EXPECT_EQ(voice, 255);
}

TEST_F(VoicesTest, DefaultPansAndRecognitionPans) {
  Build(3, 1, 1, 2);
  SelectScorePart(score, 0, 1);
  CStaveList* parts = GetStaveList(score, 0);
  parts->AddStave(0, FALSE);
  parts->entries[2].bPart = 2;
  SelectScorePart(score, 0, 2);
  for (int k = 0; k < 2; ++k) GetStaveList(score, 0)->AddStave(0, FALSE);
  for (int k = 0; k < 4; ++k) GetStaveList(score, 0)->entries[k].bPart = static_cast<BYTE>(k);
  // A value no default uses, so that an overwritten pan would be noticed.
  GetVoiceSettings(score, 0, 3, 0)->cPan = 5;
  SetDefaultPans(score);
  SelectScorePart(score, 0, 0);
  // The pan is a signed byte, so the cast is needed to compare with 192, which is stored as -64.
  // Two parts thus get opposite pans, 64 and -64.
  EXPECT_EQ(static_cast<BYTE>(GetVoiceSettings(score, 0, 0, 0)->cPan), 64);
  EXPECT_EQ(static_cast<BYTE>(GetVoiceSettings(score, 0, 1, 3)->cPan), 192);
  SelectScorePart(score, 0, 1);
  EXPECT_EQ(GetVoiceSettings(score, 0, 0, 0)->cPan, 0);
  EXPECT_EQ(static_cast<BYTE>(GetVoiceSettings(score, 0, 2, 0)->cPan), 192);
  SelectScorePart(score, 0, 2);
  EXPECT_EQ(GetVoiceSettings(score, 0, 3, 0)->cPan, 5);  // four parts: left alone
  SelectScorePart(score, 0, 0);
  // With this flag set, resetting two parts gives the narrower pans 30 and -30 in place of 64 and
  // -64, and leaves the voices without a port (255).
  RowScorePart(score, 0)[spb::kFlags] = 8;  // made by recognition, two parts
  ASSERT_TRUE(ResetPartVoices(score, 0));
  EXPECT_EQ(GetVoiceSettings(score, 0, 0, 2)->cPan, 30);
  EXPECT_EQ(GetVoiceSettings(score, 0, 1, 2)->cPan, -30);
  EXPECT_EQ(GetVoiceSettings(score, 0, 1, 2)->bPort, 255);
}

// Two score parts with three parts each; voices 0-2 carry stems on some staves. The free assignment gives the
// used voices the engine's pairs in walk order and nothing else.
TEST_F(VoicesTest, AssignFreePortChannelsScenario) {
  Midi().enabledPorts = 1;
  Build(2, 1, 2, 3);
  struct Use {
    int sp, sy, stave, voice;
  } uses[] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 2, 2}, {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 1, 2, 1}};
  for (const Use& u : uses) {
    Go(0, u.sp, 0, u.sy, u.stave);
    // Stem counts are 16-bit words, one for each voice. Writing them directly marks a voice as
    // used without adding notes.
    WrW(Stave(), stv::kStemCounts + 2 * u.voice, 3);
  }
  StartCursor(score, 0);
  SelectScorePart(score, 0, 1);
  VoicePlaySettings* drums = GetVoiceSettings(score, 0, 2, 3);
  drums->bChannel = 9;
  drums->bPort = 0;
  // Pairs go out by score part, then part, then voice. The six uses name only five voices, since
  // part 1 voice 0 of the second score part appears in two systems, so channels 0 to 4 are handed
  // out.
  ASSERT_TRUE(AssignFreePortChannels(score));
  struct Want {
    int sp, part, voice, port, channel;
  } want[] = {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 1}, {0, 2, 2, 0, 2}, {1, 1, 0, 0, 3}, {1, 2, 1, 0, 4}};
  for (const Want& w : want) {
    SelectScorePart(score, 0, w.sp);
    VoicePlaySettings* v = GetVoiceSettings(score, 0, w.part, w.voice);
    EXPECT_EQ(v->bPort, w.port) << w.sp << "/" << w.part << "/" << w.voice;
    EXPECT_EQ(v->bChannel, w.channel) << w.sp << "/" << w.part << "/" << w.voice;
  }
  SelectScorePart(score, 0, 1);
  EXPECT_EQ(GetVoiceSettings(score, 0, 2, 3)->bChannel, 9);  // the drum voice keeps its channel
  EXPECT_EQ(GetVoiceSettings(score, 0, 0, 0)->bPort, 255);   // unused voices get nothing
  // The usage table matches a recount of the voices in use.
  int counted = 0, table = 0;
  for (int sp = 0; sp < 2; ++sp) {
    SelectScorePart(score, 0, sp);
    for (int p = 0; p < 36; ++p)
      for (int v = 0; v < 4; ++v) {
        VoicePlaySettings* s = GetVoiceSettings(score, 0, p, v);
        // The range test leaves out voices without a pair, whose port is 255, and keeps to what
        // the table can hold.
        counted += s->bInUse && s->bPort < 32 && s->bChannel < 16;
      }
  }
  // The table has one byte for each pair: 32 ports times 16 channels make 512.
  for (int k = 0; k < 512; ++k) table += score->raw[root::kPortUsage + k];
  EXPECT_EQ(table, counted);
  // Without a fixed number, the comparison above would also pass with both sums at zero.
  EXPECT_EQ(counted, 5);
  EXPECT_EQ(CheckLocks(), "");
}
