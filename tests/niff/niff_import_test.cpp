// The import driver: refusals, units, pages, systems, staves, parts, fonts, groupings and the conversion switch.
#include <gtest/gtest.h>

#include "niff/format/niff_form.h"
#include "niff/import/niff_import_services.h"
#include "tests/niff/niff_import_fixture.h"
#include "tests/support/scripted_ui_agent.h"

namespace niff_test {
namespace {

using kelvo::testing::AnswerAllUiAgent;
using kelvo::testing::ScriptedUiAgent;

// Lays out a regular grid in file units: staves 60 high, one every 80, all at x 150. Each test
// takes this well-formed score and alters only the field it is about, so a failure points at that
// field.
FileDesc Pages(int pages, int systems, int staves) {
  FileDesc desc;
  for (int p = 0; p < pages; ++p) {
    PageDesc page;
    for (int s = 0; s < systems; ++s) {
      SystemDesc system;
      for (int t = 0; t < staves; ++t) {
        StaffDesc staff;
        staff.x = 150;
        // The extra 20 sets systems apart. With two staves per system, the first system's staves
        // stand at 100 and 180, the second's at 280 and 360: 100 from the last stave of one system
        // to the first of the next, against 80 inside a system.
        staff.y = 100 + s * (staves * 80 + 20) + t * 80;
        staff.w = 2200;
        staff.h = 60;
        system.staves.push_back(staff);
      }
      page.systems.push_back(system);
    }
    desc.pages.push_back(page);
  }
  return desc;
}

// Each case goes beyond one limit and keeps the other counts small, so the refusal can only come
// from that limit. The cases share one score, which works because a refused file must leave it as
// it was.
TEST_F(NiffImportTest, FilesBeyondTheScoresCapacitiesAreRefusedAndAddNothing) {
  struct Case {
    const char* what;
    FileDesc desc;
  };
  FileDesc sixLines = Pages(1, 1, 2);
  sixLines.lines = 6;
  const Case cases[] = {{"65 pages", Pages(65, 1, 1)},
                        {"37 systems", Pages(1, 37, 1)},
                        {"37 staves", Pages(1, 1, 37)},
                        {"6 lines", sixLines}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUiAgent agent;
    agent.ExpectMessageBox("Not supported number of pages/systems/staves/staff lines.");
    EXPECT_FALSE(ImportFile(c.desc));
    EXPECT_TRUE(agent.AllAnswered());
    EXPECT_EQ(ScoreParts(), 0);
    EXPECT_EQ(GetInstrumentList(score)->wCount, 0);
    // No converter call at all, not even the switch to off: the refusal has to come before the
    // build begins.
    EXPECT_TRUE(ConverterCalls().empty());
  }
  // The largest file that fits is taken.
  EXPECT_TRUE(ImportFile(Pages(64, 1, 1)));
  // The import may leave another score or score part current, so both are selected again before
  // the pages are counted.
  SetCurrentScore(ws);
  SelectScorePart(score, 0, 0);
  EXPECT_EQ(GetPageCount(score, 0) & 0xFFFF, 64u);
}

TEST_F(NiffImportTest, AMalformedFileIsRefusedWithTheReadersMessageAndAddsNothing) {
  Bytes bytes = BuildNiffFile(Pages(1, 1, 1));
  // The data section's list runs past the end of the file.
  bytes.resize(bytes.size() - 7);
  AnswerAllUiAgent agent;
  EXPECT_FALSE(ImportBytes(bytes));
  // Exactly one message, so the failure isn't reported a second time further up.
  ASSERT_EQ(agent.texts.size(), 1u);
  EXPECT_EQ(ScoreParts(), 0);
  // A file that cannot be opened at all is reported by its exception.
  CNiffImporter importer(obj.get());
  EXPECT_FALSE(importer.Import(dir.File("missing.nif").c_str()));
  // The agent keeps its texts across both imports: one from the cut file and one from the missing
  // file.
  EXPECT_EQ(agent.texts.size(), 2u);
  EXPECT_EQ(ScoreParts(), 0);
}

// The resolution is first brought to dots per inch. From 300 to 400 it is kept; outside that, the
// page becomes 300 dpi and coordinates are scaled by 300 over the file's dpi.
TEST_F(NiffImportTest, ResolutionsOutsideThreeToFourHundredAreScaledToThreeHundred) {
  struct Case {
    int units, absolute;
    int dpi;        // page format
    // Worked through: 300 * 300 / 299 gives 301, 300 * 300 / 600 gives 150, and 300 * 300 / 72000
    // gives 1. Had 72000 wrapped to 6464, the staff would land near 14, well outside the tolerance
    // of 1.
    int staffLeft;  // a file staff at x 300
  };
  // 118 per centimetre is 299 dpi; 5 points a point is 360; 1,000 points a point would wrap a 16-bit value.
  const Case cases[] = {
      {2, 118, 300, 301}, {1, 400, 400, 300}, {1, 600, 300, 150}, {3, 5, 360, 300}, {3, 1000, 300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " " << c.absolute);
    // A loop inside one test gets only one SetUp from gtest, so the fixture is renewed by hand to
    // give each case an empty score. The last case is torn down by gtest itself.
    TearDown();
    SetUp();
    FileDesc desc = Pages(1, 1, 1);
    desc.units = c.units;
    desc.absolute = c.absolute;
    desc.pages[0].systems[0].staves[0].x = 300;
    ASSERT_TRUE(ImportFile(desc));
    Go(0, 0, 0);
    EXPECT_EQ(GetPageFormat(score, 0)->nDpi, c.dpi);
    RECT r{};
    obj->GetStaveRect(0, &r);
    EXPECT_NEAR(r.left, c.staffLeft, 1);
  }
}

TEST_F(NiffImportTest, StaffIdsGivePartIndexesOnlyWithinTheThirtySixParts) {
  FileDesc desc = Pages(1, 2, 3);
  // First system: no IDs; second: IDs 2, 40 and 0.
  const int ids[] = {2, 40, 0};
  for (int t = 0; t < 3; ++t) desc.pages[0].systems[1].staves[t].staffId = ids[t];
  ASSERT_TRUE(ImportFile(desc));
  Go(0, 0, 0);
  const CStaveList* first = GetEffectiveStaveList(score, 0);
  ASSERT_EQ(first->wCount, 3);
  // Without IDs, a staff's position in its system is its part index.
  for (int t = 0; t < 3; ++t) EXPECT_EQ(first->entries[t].bPart, t);
  Go(0, 1, 0);
  const CStaveList* second = GetEffectiveStaveList(score, 0);
  EXPECT_EQ(second->entries[0].bPart, 2);
  EXPECT_EQ(second->entries[1].bPart, 1) << "an ID of 36 or more takes the entry's position";
  EXPECT_EQ(second->entries[2].bPart, 0);
  // The highest index in use is 2, so three parts are enough; the ID of 40 must not enlarge the
  // list.
  EXPECT_EQ(PartList()->wCount, 3);
}

TEST_F(NiffImportTest, StaffTypesAreReusedWithinFivePercent) {
  FileDesc desc = Pages(1, 1, 3);
  // A staff type's height is one less than the file's staff height, so the three staves measure
  // 100, 105 and 106. 105 is still within 5 % of 100 and shares its type; 106 is not and gets a
  // type of its own.
  desc.pages[0].systems[0].staves[0].h = 101;  // height 100
  desc.pages[0].systems[0].staves[1].h = 106;  // 5 % taller
  desc.pages[0].systems[0].staves[2].h = 107;  // 6 % taller
  // These staves are taller than the 80 between staves in Pages, so they are moved apart to keep
  // them from overlapping.
  for (int t = 0; t < 3; ++t) desc.pages[0].systems[0].staves[t].y = 100 + 300 * t;
  ASSERT_TRUE(ImportFile(desc));
  const CStaffTypeTable* types = GetStaffTypeTable(score);
  ASSERT_EQ(types->wCount, 2);
  EXPECT_EQ(types->types[0].nHeight, 100);
  EXPECT_EQ(types->types[1].nHeight, 106);
  Go(0, 0, 0);
  const CStaveList* list = GetEffectiveStaveList(score, 0);
  EXPECT_EQ(list->entries[0].bStaffType, 0);
  EXPECT_EQ(list->entries[1].bStaffType, 0);
  EXPECT_EQ(list->entries[2].bStaffType, 1);
}

TEST_F(NiffImportTest, PartsTitleComposerAndFontsComeFromTheSetup) {
  FileDesc desc = Pages(1, 1, 1);
  desc.parts = {{"A very long instrument name of thirty", "Abbreviation"}, {"Flute", "Fl."}};
  // Of two entries with the same tag the later one wins, so the title must be the second INAM.
  desc.info = {{"INAM", "Old"}, {"INAM", "Title"}, {"IART", "Composer"}};
  desc.fonts = {"Times New Roman", "Times New Roman", "Arial"};
  // Imported styles are appended behind those the score already has, so the old count is the index
  // of the first new one.
  const int styles = obj->m_styles.GetSize();
  ASSERT_TRUE(ImportFile(desc));
  const CInstrumentList* il = GetInstrumentList(score);
  ASSERT_EQ(il->wCount, 2);
  // Names that are too long are cut, here to 25 characters for the name and 11 for the
  // abbreviation.
  EXPECT_STREQ(il->entries[0].szName, "A very long instrument na");
  EXPECT_STREQ(il->entries[0].szAbbrev, "Abbreviatio");
  EXPECT_EQ(il->entries[0].nTranspose, -3);
  EXPECT_STREQ(il->entries[1].szName, "Flute");
  EXPECT_EQ(obj->GetTitle(), "Title");
  EXPECT_EQ(obj->GetComposer(), "Composer");
  // Two equal fonts make one style; the builder gives every font size 240 and italic.
  ASSERT_EQ(obj->m_styles.GetSize(), styles + 2);
  // A font size of 240 becomes a twentieth of that, 12, and is negative because LOGFONT takes a
  // negative value as character height.
  EXPECT_EQ(obj->m_styles[styles].lf.lfHeight, -12);
  EXPECT_EQ(obj->m_styles[styles].lf.lfItalic, 1);
  EXPECT_STREQ(obj->m_styles[styles + 1].lf.lfFaceName, "Arial");
  SetCurrentScore(ws);
  SelectScorePart(score, 0, 0);
  EXPECT_EQ(RowScorePart(score, 0)[spb::kByte], 3);
  EXPECT_EQ(RowScorePart(score, 0)[spb::kFlags + 3] & 0x10, 0) << "the building bit is cleared";
}

TEST_F(NiffImportTest, ConversionIsOffWhileTheScoreIsBuiltAndOnForEachStaveConversion) {
  ASSERT_TRUE(ImportFile(Pages(1, 2, 2)));
  // One "off" for the build, then "on", the stave and "off" for each of the four staves, and a
  // closing "on". Staves are named page/system/stave from 0 and come in reading order.
  const std::vector<std::string> expected = {"off",         "on",          "stave 0/0/0", "off",         "on",
                                             "stave 0/0/1", "off",         "on",          "stave 0/1/0", "off",
                                             "on",          "stave 0/1/1", "off",         "on"};
  EXPECT_EQ(ConverterCalls(), expected);
}

// What the importer asked of the shell: the options byte as it was set, and the rebuilds.
std::vector<int> g_options;
std::vector<std::string> g_rebuilds;
// Starts with other bits set, so putting the old value back can be told from merely clearing the
// byte: the import sets 0x08, giving 0x49, and must then return to 0x41.
BYTE g_byte = 0x41;

TEST_F(NiffImportTest, TheBuildingMarksAreTakenBackOnEveryWayOut) {
  NiffImportServices services{};
  services.GetDocOptions = [] { return g_byte; };
  services.SetDocOptions = [](BYTE b) {
    g_byte = b;
    g_options.push_back(b);
  };
  services.ScoreMidiRebuild = [](ScoreRoot*, int row, UINT text) {
    g_rebuilds.push_back(std::to_string(row) + "/" + std::to_string(text));
    return LONG{1};
  };
  SetNiffImportServices(&services);

  // A time-slice without a placement on a system's first staff fails the build.
  FileDesc bad = Pages(1, 1, 1);
  bad.pages[0].systems[0].staves[0].slices = {{1, 0, 0, -1, false}};
  {
    ScriptedUiAgent agent;
    agent.ExpectMessageBox("has not enough graphical data");
    EXPECT_FALSE(ImportFile(bad));
    EXPECT_TRUE(agent.AllAnswered());
  }
  EXPECT_EQ(g_options, (std::vector<int>{0x49, 0x41}));
  EXPECT_TRUE(g_rebuilds.empty()) << "no rebuild after a failure";
  EXPECT_EQ(ConverterCalls().back(), "on");
  SetCurrentScore(ws);
  // Unlike a refused file, a build that fails midway leaves its score part behind, so the building
  // bit in that part has to be cleared too.
  ASSERT_TRUE(LOWORD(SelectScorePart(score, 0, 0)));
  EXPECT_EQ(RowScorePart(score, 0)[spb::kFlags + 3] & 0x10, 0);

  // Emptied so that the second import's pair of writes is compared alone.
  g_options.clear();
  EXPECT_TRUE(ImportFile(Pages(1, 1, 1)));
  EXPECT_EQ(g_options, (std::vector<int>{0x49, 0x41}));
  // One rebuild for the whole import, from row 0.
  EXPECT_EQ(g_rebuilds, (std::vector<std::string>{"0/256"}));
}

// --- groupings -------------------------------------------------------------------------------------------------

void AddGroup(CNiffForm& form, CNiffList* system, int type, int first, int last) {
  // Groups added to the same system share one 'grup' list: the first call creates it and later
  // calls find it among the system's children.
  CNiffList* list = nullptr;
  for (int i = 0; i < system->GetChildCount(); ++i) {
    if (auto* l = dynamic_cast<CNiffList*>(system->GetChild(i)); l && l->GetType() == NiffId("grup")) list = l;
  }
  if (!list) list = form.NewGroupList(system);
  CNiffStaffGrouping* g = form.NewStaffGrouping(list);
  g->SetGroupingType(type);
  g->SetFirstStaff(first);
  g->SetLastStaff(last);
}

TEST_F(NiffImportTest, BracesAndBracketsMarkTheirPartRanges) {
  FileDesc desc = Pages(1, 1, 3);
  desc.pages[0].systems[0].header = [](CNiffForm& f, CNiffList* system) {
    AddGroup(f, system, 2, 0, 1);
    AddGroup(f, system, 3, 0, 2);
    // No staff 7 in this system, and a reversed range that names real staves.
    AddGroup(f, system, 3, 0, 7);
    AddGroup(f, system, 2, 2, 2);
  };
  ASSERT_TRUE(ImportFile(desc));
  const CStaveList* parts = PartList();
  // Bits 4-6 hold the type 3 groups and bits 8-10 the type 2 groups; in each field 3 marks the
  // first part, 1 a middle one and 5 the last. Type 3 over staves 0 to 2 gives 3, 1, 5, and type 2
  // over 0 to 1 gives 3, 5. The range up to staff 7 must leave no trace.
  EXPECT_EQ(parts->entries[0].wGrouping & 0x770, 0x330);
  EXPECT_EQ(parts->entries[1].wGrouping & 0x770, 0x510);
  EXPECT_EQ(parts->entries[2].wGrouping & 0x770, 0x750);
}

TEST_F(NiffImportTest, BarlineChunksJoinStavesUpToTheSystemsEnd) {
  struct Case {
    int staves, count, extendsTo;
    WORD last;  // barline field of the last part
  };
  const Case cases[] = {{3, 2, 2, 5}, {2, 2, 2, 5}, {3, 1000, 0, 5}, {3, 0, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.staves << " " << c.count << " " << c.extendsTo);
    TearDown();
    SetUp();
    FileDesc desc = Pages(1, 1, c.staves);
    desc.pages[0].systems[0].staves[0].objects = [c](CNiffForm& f, CNiffStringTable&) {
      CNiffTimeSlice* ts = f.NewTimeSlice();
      ts->SetType(1);
      // The placement is needed: a time-slice without one on a system's first staff makes the
      // whole build fail.
      f.TagAbsolutePlacement(ts)->SetHorizontal(0);
      CNiffBarline* b = f.NewBarline();
      b->SetType(1);
      b->SetExtendsTo(c.extendsTo);
      b->SetStaffCount(c.count);
    };
    ASSERT_TRUE(ImportFile(desc));
    const CStaveList* parts = PartList();
    // The part where the barline should end. A count of 1000 stops at the system's last stave; a
    // count of 0 joins nothing, so the first part itself is checked and keeps 7, the value of a
    // part not joined to another.
    const int last = c.count == 0 ? 0 : c.staves - 1;
    if (c.count != 0) {
      EXPECT_EQ(parts->entries[0].wGrouping & 7, 3);
    }
    EXPECT_EQ(parts->entries[last].wGrouping & 7, c.last);
  }
}

}  // namespace
}  // namespace niff_test
