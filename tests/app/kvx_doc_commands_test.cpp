// The score document's commands, posted to the main frame and read back through the update route as a menu or a
// button would: tool modes and palette shortcuts, notation and playback options, measure numbering, staff
// grouping, Refresh MIDI, the drum set, and the entries that do nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/drum_set_dlg.h"
#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_doc_commands.h"
#include "app/unify_signatures_dlg.h"
#include "app/library_services.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "app/stave_groups.h"
#include "midi/convert/playback_options.h"
#include "midi/engine/score_table.h"
#include "notation/stave_record.h"
#include "platform/clock/clock.h"
#include "platform/framework/app.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/app/app_fixture.h"
#include "tests/app/score_file.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::TempDir;

// A score of one score part whose part list has `parts` entries, with one page per system; each system shows the
// parts listed for it.
void WritePartsScoreFile(const std::string& path, int parts, const std::vector<std::vector<int>>& systems) {
  ScoreWorkspace* ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  {
    CKVXScore score(ws, NewScoreRoot(ws));
    ScoreRoot* root = score.Current();
    *reinterpret_cast<ST_PAGE*>(ScoreRootBytes(root) + root::kPageFormat) =
        ST_PAGE{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
    CStaffTypeTable* types = GetStaffTypeTable(root);
    types->wCount = 1;
    types->types[0] = {5, 80, 0};
    StartCursor(root, 0);
    ASSERT_EQ(LOWORD(InsertScorePart(ws, root, 0, "Score", "Sc")), 1);
    RowScorePart(root, 0)[spb::kVoiceLimit] = 4;
    CStaveList* partList = GetStaveList(root, 0);
    partList->wSet = 1;
    for (int k = 0; k < parts; ++k) {
      partList->AddStave(0, FALSE);
      partList->entries[k].bPart = static_cast<BYTE>(k);
    }
    const CStaveList all = *partList;
    for (std::size_t page = 0; page < systems.size(); ++page) {
      ReleasePage(root, 0);
      if (page > 0) SelectPage(root, 0, static_cast<int>(page) - 1);
      ASSERT_EQ(LOWORD(InsertPage(ws, root, page == 0 ? 0 : 1)), 1);
      CShortRect r{0, 0, 2000, static_cast<SHORT>(100 * parts + 100)};
      ASSERT_EQ(LOWORD(InsertSystem(ws, root, 0, &r)), 1);
      ReleaseStave(root, 0);
      CStaveList target = all;
      target.wCount = 0;
      for (int part : systems[page]) target.entries[target.wCount++] = all.entries[part];
      CStaveList* own = GetStaveList(root, 0);
      *own = CStaveList{};
      own->wSet = 1;
      ASSERT_EQ(MatchSystemStaves(ws, root, own, &target), 1u);
    }
    StartCursor(root, 0);
    ASSERT_TRUE(score.Save(path.c_str()));
  }
  // With the engine registered the staves put bar lines into a MIDI rendition of this workspace.
  VLMMIDI_OnDelScore(ws);
  FreeScoreWorkspace(ws);
}

class DocCommandsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ResetEditToolStateForTests();
    theApp.RegisterScoreTemplate();
  }
  void TearDown() override {
    if (m_doc) {
      m_doc->CDocument::SetModifiedFlag(FALSE);
      m_doc->OnCloseDocument();
    }
    platform::clock::ReleaseAllKeys();
    ResetEditToolStateForTests();
    // The converter's options are process-wide: back to their values at load.
    SetLockToTimeSignature(1, nullptr, 0, 0);
    SetGraceNoteTiming(kGracesBeforeBeat, nullptr, 0, 0);
    SetSwingPlayback(0, nullptr, 0, 0);
    SetTrillDirection(kTrillsUp, nullptr, 0, 0);
    AppTest::TearDown();
  }
  void Open(int parts = 2, const std::vector<std::vector<int>>& systems = {{0, 1}}) {
    const std::string file = m_dir.File("score.kvx");
    WritePartsScoreFile(file, parts, systems);
    m_doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
    ASSERT_NE(m_doc, nullptr);
    ASSERT_NE(m_doc->m_pScore, nullptr);
  }
  void Post(UINT id) {
    AfxGetMainWnd()->PostMessage(WM_COMMAND, id);
    theApp.PumpUntilIdle();
  }
  static CCmdUI Update(UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(AfxGetMainWnd(), TRUE);
    return ui;
  }
  static int Checked(UINT id) { return Update(id).m_nCheck; }
  static BOOL Enabled(UINT id) { return Update(id).m_bEnabled; }
  static DWORD Mode() { return g_EditToolState.m_dwMode; }
  static BYTE& Flags(UINT symbol) { return g_abPaletteSymbolFlags[symbol - ID_PALETTE_FIRST]; }
  int ShapeState() const { return m_doc->m_pScore->m_nShapeEditState; }
  // The mode command whose radio is on, 0 when none.
  static UINT RadioMode() {
    UINT on = 0;
    for (UINT id :
         {ID_MODE_INSERT, ID_MODE_CHANGE, ID_MODE_DELETE_GROUP, ID_MODE_DELETE_ANY, ID_ZOOM_TOGGLE, ID_MODE_EDIT_SHAPE})
      if (Checked(id)) on = on ? 1 : id;  // 1: more than one
    return on;
  }

  TempDir m_dir;
  CKVXDoc* m_doc = nullptr;
};

TEST_F(DocCommandsTest, ModeCommandsAndTheirToggles) {
  Open();
  // Bits outside the tool mask ride along through every command.
  constexpr DWORD kKept = 0x0003 | 0x4000 | 0x20000;
  struct Case {
    const char* name;
    std::vector<UINT> commands;
    UINT radio;      // the mode command shown on
    DWORD toolBits;  // mode & 0xBFF8 afterwards
    int shapeState;
  } const cases[] = {
      {"zoom twice returns to change", {ID_MODE_CHANGE, ID_ZOOM_TOGGLE, ID_ZOOM_TOGGLE}, ID_MODE_CHANGE, 0x20, 0},
      {"zoom once", {ID_MODE_DELETE_ANY, ID_ZOOM_TOGGLE}, ID_ZOOM_TOGGLE, 0x800, 0},
      {"zoom twice in edit shape returns to it",
       {ID_MODE_EDIT_SHAPE, ID_ZOOM_TOGGLE, ID_ZOOM_TOGGLE},
       ID_MODE_EDIT_SHAPE,
       0x8000,
       1},
      {"zoom in edit shape leaves the shape handles", {ID_MODE_EDIT_SHAPE, ID_ZOOM_TOGGLE}, ID_ZOOM_TOGGLE, 0x800, 0},
      {"edit shape twice in zoom returns to zoom",
       {ID_ZOOM_TOGGLE, ID_MODE_EDIT_SHAPE, ID_MODE_EDIT_SHAPE},
       ID_ZOOM_TOGGLE,
       0x800,
       0},
      {"Esc in edit shape", {ID_MODE_DELETE_GROUP, ID_MODE_EDIT_SHAPE, ID_ESCAPE}, ID_MODE_INSERT, 0x10, 0},
      {"32845 from delete any", {ID_MODE_DELETE_ANY, ID_SHORTCUT_INSERT_CHANGE}, ID_MODE_INSERT, 0x10, 0},
      {"32845 from insert", {ID_MODE_INSERT, ID_SHORTCUT_INSERT_CHANGE}, ID_MODE_CHANGE, 0x20, 0},
      {"32845 from change", {ID_MODE_CHANGE, ID_SHORTCUT_INSERT_CHANGE}, ID_MODE_INSERT, 0x10, 0},
      {"32878 from insert", {ID_MODE_INSERT, ID_SHORTCUT_DELETE_SWAP}, ID_MODE_DELETE_GROUP, 0x40, 0},
      {"32878 swaps the deletes", {ID_MODE_DELETE_GROUP, ID_SHORTCUT_DELETE_SWAP}, ID_MODE_DELETE_ANY, 0x80, 0},
      {"32878 swaps back", {ID_MODE_DELETE_ANY, ID_SHORTCUT_DELETE_SWAP}, ID_MODE_DELETE_GROUP, 0x40, 0},
      {"the Dot shortcut enters insert", {ID_MODE_DELETE_ANY, ID_SHORTCUT_DOT}, ID_MODE_INSERT, 0x10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEditToolStateForTests();
    m_doc->m_pScore->m_nShapeEditState = 0;
    g_EditToolState.m_dwMode |= kKept;
    for (UINT id : c.commands) Post(id);
    EXPECT_EQ(RadioMode(), c.radio);
    EXPECT_EQ(Mode() & TOOLMODE_TOOL_MASK, c.toolBits);
    EXPECT_EQ(Mode() & kKept, kKept);
    EXPECT_EQ(ShapeState(), c.shapeState);
    EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 0u);
  }
}

TEST_F(DocCommandsTest, ShiftCtrlZoomOnlyBeepsAndEditShapeUnchecksThePalette) {
  Open();
  Post(ID_MODE_CHANGE);
  const int beeps = platform::clock::BeepCount();
  platform::clock::SetKeyDown(VK_SHIFT, true);
  platform::clock::SetKeyDown(VK_CONTROL, true);
  Post(ID_ZOOM_TOGGLE);
  EXPECT_EQ(platform::clock::BeepCount(), beeps + 1);
  EXPECT_EQ(RadioMode(), ID_MODE_CHANGE);
  platform::clock::ReleaseAllKeys();

  // Entering edit shape clears the chosen symbol; a symbol chosen while the handles show ends edit shape at the
  // next mode command, in insert mode.
  Flags(16403) = PALETTE_ON_PALETTE | PALETTE_ENABLED | PALETTE_CHECKED;
  Post(ID_MODE_EDIT_SHAPE);
  EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 0u);
  EXPECT_EQ(ShapeState(), 1);
  EXPECT_EQ(g_EditToolState.m_nCursorId, 212u);
  Flags(16403) |= PALETTE_CHECKED;
  Post(ID_MODE_DELETE_GROUP);
  EXPECT_EQ(ShapeState(), 0);
  EXPECT_EQ(RadioMode(), ID_MODE_INSERT);
  // Esc outside edit shape: insert mode with every symbol unchecked.
  Post(ID_MODE_DELETE_ANY);
  Flags(16420) = PALETTE_CHECKED;
  Post(ID_ESCAPE);
  EXPECT_EQ(RadioMode(), ID_MODE_INSERT);
  EXPECT_EQ(Flags(16420), 0);
}

TEST_F(DocCommandsTest, PaletteShortcutsFollowTheCheckedSymbol) {
  Open();
  // 32845 with a tie-like symbol chosen goes back to a note in insert mode.
  Post(ID_MODE_CHANGE);
  Flags(16432) = PALETTE_ON_PALETTE | PALETTE_CHECKED;
  Post(ID_SHORTCUT_INSERT_CHANGE);
  EXPECT_EQ(RadioMode(), ID_MODE_INSERT);
  EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 0u);

  // The Dot shortcut with Dot chosen swaps insert and delete by group type.
  Flags(16432) = PALETTE_ON_PALETTE | PALETTE_CHECKED;
  Post(ID_SHORTCUT_DOT);
  EXPECT_EQ(RadioMode(), ID_MODE_DELETE_GROUP);
  Post(ID_SHORTCUT_DOT);
  EXPECT_EQ(RadioMode(), ID_MODE_INSERT);
  // The Multiple Tie shortcut does the same with its own symbol, and Dot chosen counts as another symbol there.
  Post(ID_SHORTCUT_MULTIPLE_TIE);
  EXPECT_EQ(RadioMode(), ID_MODE_INSERT);
  EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 0u) << "the other symbol is unchecked";
  Flags(16415) = PALETTE_ON_PALETTE | PALETTE_CHECKED;
  Post(ID_SHORTCUT_MULTIPLE_TIE);
  EXPECT_EQ(RadioMode(), ID_MODE_DELETE_GROUP);
  // Without insert or delete by group type, Dot chosen enters insert mode.
  Post(ID_MODE_CHANGE);
  Flags(16415) = 0;
  Flags(16432) = PALETTE_ON_PALETTE | PALETTE_CHECKED;
  Post(ID_SHORTCUT_DOT);
  EXPECT_EQ(RadioMode(), ID_MODE_INSERT);
  EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 16432u) << "Dot stays chosen";

  // 32850 and 32880 do nothing without a note value from 1/8 to 1/128: the stale zoom cursor stays, no beam is
  // saved. 1/4 (16403) is not one of them.
  ResetEditToolStateForTests();
  Flags(16403) = PALETTE_ON_PALETTE | PALETTE_CHECKED;
  g_EditToolState.m_dwMode |= 0x0800;
  Post(ID_SHORTCUT_BEAM_CYCLE);
  Post(ID_SHORTCUT_BEAM_TOGGLE);
  EXPECT_EQ(g_EditToolState.m_nCursorId, static_cast<UINT>(IDC_ARROW));
  EXPECT_EQ(g_EditToolState.m_nSavedBeam, 0u);
  // With 1/8 checked the beam cycle refreshes the cursor, and the toggle takes Right Beam when none was saved.
  Flags(16404) = PALETTE_CHECKED;
  Post(ID_SHORTCUT_BEAM_CYCLE);
  EXPECT_EQ(g_EditToolState.m_nCursorId, 20603u);
  Post(ID_SHORTCUT_BEAM_TOGGLE);
  EXPECT_EQ(g_EditToolState.m_nSavedBeam, 16410u);
  // With a beam tool checked the toggle saves the state, which records that tool and the mode.
  Flags(16412) = PALETTE_CHECKED;
  Post(ID_SHORTCUT_BEAM_TOGGLE);
  EXPECT_EQ(g_EditToolState.m_nSavedBeam, 16412u);
  EXPECT_EQ(g_EditToolState.m_dwSavedMode, Mode() & TOOLMODE_TOOL_MASK);
}

TEST_F(DocCommandsTest, NotationOptionsAndTheirMenuStates) {
  Open();
  for (UINT k = 0; k <= 8; ++k) {
    Post(ID_ACCIDENTAL_GROUP_FIRST + k);
    EXPECT_EQ(g_KVXDocSettings[doc_settings::kAccidentalGroupSize], k);
    for (UINT other = 0; other <= 8; ++other) EXPECT_EQ(Checked(ID_ACCIDENTAL_GROUP_FIRST + other), other == k);
  }
  auto notation = [] { return LoadLE16(g_KVXDocSettings + doc_settings::kNotationOptions); };
  const WORD styles[] = {0, 1, 2, 4};
  for (UINT i = 0; i < 4; ++i) {
    Post(ID_TUPLET_NUMBER + i);
    EXPECT_EQ(notation() & 7, styles[i]);
    EXPECT_EQ(notation() & 0xFFF8, 0x01F8) << "the other bits stay";
    EXPECT_EQ(Checked(ID_TUPLET_NUMBER + i), 1);
    EXPECT_EQ(Checked(ID_TUPLET_NUMBER + (i + 1) % 4), 0);
  }
  struct Pair {
    UINT set, clear;
    WORD bit;
  } const pairs[] = {{ID_DYNAMICS_SYSTEM, ID_DYNAMICS_STAFFLINE, 0x10},
                     {ID_CROSS_STAFF_SOLID, ID_CROSS_STAFF_DOTTED, 0x20}};
  for (const Pair& p : pairs) {
    Post(p.clear);
    EXPECT_EQ(notation() & p.bit, 0);
    EXPECT_EQ(Checked(p.clear), 1);
    EXPECT_EQ(Checked(p.set), 0);
    Post(p.set);
    EXPECT_EQ(notation() & p.bit, p.bit);
    EXPECT_EQ(Checked(p.set), 1);
  }
  for (auto [id, bit] : {std::pair{ID_SOUND_TONE, WORD{0x80}}, std::pair{ID_BREAK_BARLINES, WORD{0x100}}}) {
    const WORD before = notation();
    Post(id);
    EXPECT_EQ(notation(), before ^ bit);
    EXPECT_EQ(Checked(id), (notation() & bit) != 0);
  }
  auto options = [] { return g_KVXDocSettings[doc_settings::kDocOptions]; };
  Post(ID_LYRIC_STYLE_SET);
  EXPECT_EQ(options() & 0x80, 0x80);
  EXPECT_EQ(Checked(ID_LYRIC_STYLE_SET), 1);
  EXPECT_EQ(Checked(ID_LYRIC_STYLE_CLEAR), 0);
  Post(ID_LYRIC_STYLE_CLEAR);
  EXPECT_EQ(options() & 0x80, 0);
  for (auto [id, bit] : {std::pair{ID_DOC_OPTION_08, 0x08}, std::pair{ID_DOC_OPTION_20, 0x20},
                         std::pair{ID_ALIGN_JOINED_VOICES, 0x10}}) {
    const BYTE before = options();
    Post(id);
    EXPECT_EQ(options(), before ^ bit);
    EXPECT_EQ(Checked(id), (options() & bit) != 0);
  }
}

// Records the notices the progress dialog gives.
class NoticeAgent : public platform::ui::UiAgent {
 public:
  NoticeAgent() : m_previous(platform::ui::SetUiAgent(this)) {}
  ~NoticeAgent() override { platform::ui::SetUiAgent(m_previous); }
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    ADD_FAILURE() << "unexpected question " << q.kind << ": " << q.text;
    throw platform::ui::NoAnswerError(q.text);
  }
  platform::ui::Answer Notify(const platform::ui::Question& q) override {
    if (q.text.find("MIDI creation") != std::string::npos) ++rebuilds;
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
  int rebuilds = 0;

 private:
  platform::ui::UiAgent* m_previous;
};

std::vector<BYTE> CursorRows(ScoreRoot* root) {
  const BYTE* first = CursorRow(root, 0);
  return std::vector<BYTE>(first, first + 4 * cur::kSize);
}

TEST_F(DocCommandsTest, PlaybackOptionsRebuildTheMidiExactlyWhenTheirValueChanges) {
  RegisterLibraryServices();
  std::vector<int> all;
  for (int k = 0; k < 20; ++k) all.push_back(k);
  Open(20, {all});
  NoticeAgent notices;
  ScoreRoot* root = m_doc->m_pScore->m_pScore;
  SelectScorePart(root, 0, 0);
  SelectPage(root, 0, 0);
  SelectSystem(root, 0, 0);
  SelectStave(root, 0, 7);
  const std::vector<BYTE> rows = CursorRows(root);

  struct Step {
    UINT id;
    bool rebuilds;
    int (*get)();
    int value;
    BYTE mirror;
  } const steps[] = {
      {ID_LOCK_TO_TIME_SIGNATURE, true, GetLockToTimeSignature, 0, 0x02},
      {ID_LOCK_TO_TIME_SIGNATURE, true, GetLockToTimeSignature, 1, 0x02},
      {ID_GRACES_BEFORE_BEAT, false, GetGraceNoteTiming, 1, 0x04},
      {ID_GRACES_ON_BEAT, true, GetGraceNoteTiming, 0, 0x04},
      {ID_GRACES_ON_BEAT, false, GetGraceNoteTiming, 0, 0x04},
      {ID_TRILLS_UP, false, GetTrillDirection, 1, 0x01},
      {ID_TRILLS_DOWN, true, GetTrillDirection, 0, 0x01},
      {ID_SWING_PLAYBACK, true, GetSwingPlayback, 1, 0x40},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    const int before = notices.rebuilds;
    Post(s.id);
    EXPECT_EQ(notices.rebuilds - before, s.rebuilds ? 1 : 0);
    EXPECT_EQ(s.get(), s.value);
    EXPECT_EQ((g_KVXDocSettings[doc_settings::kDocOptions] & s.mirror) != 0, s.value != 0);
  }
  EXPECT_EQ(CursorRows(root), rows) << "the lock's rows are put back";
  // The menus show the converter's values, whatever the mirror bits say.
  g_KVXDocSettings[doc_settings::kDocOptions] ^= 0x47;
  EXPECT_EQ(Checked(ID_LOCK_TO_TIME_SIGNATURE), 1);
  EXPECT_EQ(Checked(ID_SWING_PLAYBACK), 1);
  EXPECT_EQ(Checked(ID_GRACES_ON_BEAT), 1);
  EXPECT_EQ(Checked(ID_GRACES_BEFORE_BEAT), 0);
  EXPECT_EQ(Checked(ID_TRILLS_DOWN), 1);
  EXPECT_EQ(Checked(ID_TRILLS_UP), 0);
}

TEST_F(DocCommandsTest, RefreshMidiPutsTheFourCursorRowsBack) {
  RegisterLibraryServices();
  Open(3, {{0, 1, 2}, {0, 2}});
  ScoreRoot* root = m_doc->m_pScore->m_pScore;
  SelectScorePart(root, 0, 0);
  SelectPage(root, 0, 1);
  SelectSystem(root, 0, 0);
  SelectStave(root, 0, 1);
  SelectScorePart(root, 1, 0);
  SelectPage(root, 1, 0);
  SelectScorePart(root, 3, 0);
  const std::vector<BYTE> rows = CursorRows(root);
  Post(ID_REFRESH_MIDI);
  EXPECT_EQ(CursorRows(root), rows);
}

TEST_F(DocCommandsTest, NumberFirstMeasureSwitchesBetweenMinusOneAndZero) {
  Open();
  BYTE* bytes = ScoreRootBytes(m_doc->m_pScore->m_pScore);
  auto offset = [&] { return static_cast<SHORT>(LoadLE16(bytes + root::kMeasureOffset)); };
  StoreLE16(bytes + root::kMeasureOffset, 5);
  EXPECT_EQ(Checked(ID_NUMBER_FIRST_MEASURE), 1);
  Post(ID_NUMBER_FIRST_MEASURE);
  EXPECT_EQ(offset(), -1);
  EXPECT_EQ(Checked(ID_NUMBER_FIRST_MEASURE), 0);
  Post(ID_NUMBER_FIRST_MEASURE);
  EXPECT_EQ(offset(), 0);
  EXPECT_EQ(Checked(ID_NUMBER_FIRST_MEASURE), 1);
  // The advanced numbering has no dialog template: nothing opens and the offset stays.
  Post(ID_ADVANCED_MEASURE_NUMBERING);
  EXPECT_EQ(offset(), 0);
  EXPECT_TRUE(m_agent.Asked().empty());
}

TEST_F(DocCommandsTest, GroupingCommandsRewriteThePartListAndCarryItToEverySystem) {
  // Three parts; the first system shows all of them, the second parts 0 and 2, the third has no list of its own.
  Open(3, {{0, 1, 2}, {0, 2}, {0, 1, 2}});
  CKVXScore* score = m_doc->m_pScore;
  ScoreRoot* root = score->m_pScore;
  SelectScorePart(root, 3, 0);
  SelectPage(root, 3, 2);
  SelectSystem(root, 3, 0);
  reinterpret_cast<CStaveList*>(RowSystem(root, 3) + syb::kStaveList)->wSet = 0;
  auto partList = [&] {
    SelectScorePart(root, 0, 0);
    std::vector<WORD> w;
    const CStaveList* list = score->GetPartList(0);
    for (int i = 0; i < list->wCount; ++i) w.push_back(list->entries[i].wGrouping & 0x777);
    return w;
  };
  auto system = [&](int page) {
    SelectScorePart(root, 3, 0);
    SelectPage(root, 3, page);
    SelectSystem(root, 3, 0);
    std::vector<WORD> w;
    const CStaveList* list = GetEffectiveStaveList(root, 3);
    for (int i = 0; i < list->wCount; ++i) w.push_back(list->entries[i].wGrouping & 0x777);
    return w;
  };
  EXPECT_EQ(Checked(ID_GROUP_NONE), 1);
  // 32951 while it is current does nothing.
  Post(ID_GROUP_NONE);
  EXPECT_FALSE(m_doc->IsModified());

  Post(ID_GROUP_BRACES);
  EXPECT_EQ(partList(), (std::vector<WORD>{0x300, 0x100, 0x500}));
  EXPECT_EQ(system(0), (std::vector<WORD>{0x300, 0x300, 0x700}));
  EXPECT_EQ(system(1), (std::vector<WORD>{0x300, 0x700}));
  EXPECT_TRUE(m_doc->IsModified());
  EXPECT_EQ(Checked(ID_GROUP_BRACES), 1);
  EXPECT_EQ(Checked(ID_GROUP_NONE), 0);

  // Brackets after braces: the braces go first.
  Post(ID_GROUP_BRACKETS);
  EXPECT_EQ(partList(), (std::vector<WORD>{0x30, 0x10, 0x50}));
  EXPECT_EQ(system(0), (std::vector<WORD>{0x30, 0x30, 0x70}));
  EXPECT_EQ(system(1), (std::vector<WORD>{0x30, 0x70}));
  EXPECT_EQ(Checked(ID_GROUP_BRACKETS), 1);
  // A system without a list of its own shows the part list itself, which keeps its own encoding.
  EXPECT_EQ(system(2), (std::vector<WORD>{0x30, 0x10, 0x50}));

  Post(ID_GROUP_NONE);
  EXPECT_EQ(partList(), (std::vector<WORD>{0, 0, 0}));
  EXPECT_EQ(system(0), (std::vector<WORD>{0, 0, 0}));
  EXPECT_EQ(system(1), (std::vector<WORD>{0, 0}));
}

// Every score part's part list, every system's stave list and every stave's dump, in tree order.
std::string StaveDump(ScoreRoot* root) {
  std::string out;
  auto bytes = [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
  StartCursor(root, 3);
  while (LOWORD(SelectScorePart(root, 3, SELECT_NEXT)) == LEVEL_SCOREPART) {
    bytes(RowScorePart(root, 3) + spb::kPartList, sizeof(CStaveList));
    while (LOWORD(SelectPage(root, 3, SELECT_NEXT)) == LEVEL_PAGE)
      while (LOWORD(SelectSystem(root, 3, SELECT_NEXT)) == LEVEL_SYSTEM) {
        bytes(GetEffectiveStaveList(root, 3), sizeof(CStaveList));
        while (LOWORD(SelectStave(root, 3, SELECT_NEXT)) == LEVEL_STAVE) out += DumpStave(RowStave(root, 3));
      }
  }
  StartCursor(root, 3);
  return out;
}

TEST_F(DocCommandsTest, TheDoNothingCommandsChangeNothingAndUndoRedoAreDisabled) {
  Open(3, {{0, 1, 2}, {0, 2}});
  ScoreRoot* root = m_doc->m_pScore->m_pScore;
  const auto before = StaveDump(root);
  const DWORD mode = Mode();
  const std::vector<BYTE> settings(g_KVXDocSettings, g_KVXDocSettings + kKVXDocSettingsSize);
  for (UINT id : kEmptyHandlerCommands) Post(id);
  for (UINT id : {ID_UNIFY_SIGNATURES, ID_ADVANCED_MEASURE_NUMBERING, ID_FORMAT_SCORE}) Post(id);
  g_KVXViewSettings[view_settings::kControllerMode] = 1;  // Format Score with a controller display shown
  Post(ID_FORMAT_SCORE);
  g_KVXViewSettings[view_settings::kControllerMode] = 0;
  EXPECT_EQ(StaveDump(root), before);
  EXPECT_EQ(Mode(), mode);
  EXPECT_EQ(std::vector<BYTE>(g_KVXDocSettings, g_KVXDocSettings + kKVXDocSettingsSize), settings);
  EXPECT_FALSE(m_doc->IsModified());
  EXPECT_TRUE(m_agent.Asked().empty()) << "the dialogs without templates open nothing";
  CUnifySignaturesDlg unify;
  EXPECT_EQ(unify.DoModal(), -1);
  CStaffGroupDlg grouping(m_doc->m_pScore, 0, m_doc->m_pScore->GetPartList(0));
  EXPECT_EQ(grouping.DoModal(), -1);

  // Undo and Redo would promise a recovery that nothing makes.
  EXPECT_FALSE(Enabled(ID_EDIT_UNDO_CMD));
  EXPECT_FALSE(Enabled(ID_EDIT_REDO_CMD));
  // The others keep the framework's enabling, or their own state.
  for (UINT id :
       {32818u, 32827u, 32828u, 32829u, 32830u, 32856u, 32888u, 32889u, 32893u, 32895u, 32901u, 32936u, 32939u, 57351u})
    EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(ID_REMOVE_PART));  // one score part
  EXPECT_TRUE(Enabled(ID_INSERT_STAFF_ABOVE));
  EXPECT_TRUE(Enabled(ID_INSERT_STAFF_BELOW));
  EXPECT_TRUE(Enabled(ID_REMOVE_STAFF));
  EXPECT_EQ(Checked(ID_STEM_DIRECTION), 0);
  g_EditToolState.m_dwMode |= 0x0001;
  EXPECT_EQ(Checked(ID_STEM_DIRECTION), 1);
}

TEST_F(DocCommandsTest, StatesOfCommandsCarriedOutElsewhere) {
  Open(1, {{0}});
  EXPECT_FALSE(Enabled(ID_FILE_SAVE_CMD));
  m_doc->CDocument::SetModifiedFlag(TRUE);
  EXPECT_TRUE(Enabled(ID_FILE_SAVE_CMD));
  m_doc->CDocument::SetModifiedFlag(FALSE);
  m_doc->m_nViewCount = 2;
  EXPECT_FALSE(Enabled(ID_WINDOW_NEW_CMD));
  m_doc->m_nViewCount = 1;
  EXPECT_TRUE(Enabled(ID_WINDOW_NEW_CMD));
  // Remove system: one system on each page of a one-page score part.
  ScoreRoot* root = m_doc->m_pScore->m_pScore;
  SelectScorePart(root, 0, 0);
  SelectPage(root, 0, 0);
  SelectSystem(root, 0, 0);
  EXPECT_FALSE(Enabled(ID_REMOVE_SYSTEM));
  // One stave: it cannot be removed; a full list takes no further stave.
  EXPECT_FALSE(Enabled(ID_REMOVE_STAFF));
  EXPECT_TRUE(Enabled(ID_INSERT_STAFF_ABOVE));
  CStaveList* list = GetEffectiveStaveList(root, 0);
  const WORD count = list->wCount;
  list->wCount = 36;
  EXPECT_FALSE(Enabled(ID_INSERT_STAFF_ABOVE));
  EXPECT_FALSE(Enabled(ID_INSERT_STAFF_BELOW));
  EXPECT_TRUE(Enabled(ID_REMOVE_STAFF));
  list->wCount = count;
  // Delete ties needs a selection.
  EXPECT_FALSE(Enabled(ID_DELETE_TIES));
  m_doc->m_pScore->m_nMarkCount = 1;
  EXPECT_TRUE(Enabled(ID_DELETE_TIES));
  m_doc->m_pScore->m_nMarkCount = 0;
}

TEST_F(DocCommandsTest, DeleteTiesSweepsTheSelectionAndMarksTheDocumentModified) {
  Open(1, {{0}});
  CKVXScore* score = m_doc->m_pScore;
  ScoreRoot* root = score->Current();
  SelectScorePart(root, 0, 0);
  SelectPage(root, 0, 0);
  SelectSystem(root, 0, 0);
  SelectStave(root, 0, 0);
  const int left = RdS(RowStave(root, 0), stv::kRect), top = RdS(RowStave(root, 0), stv::kRect + 2);
  const int height = RdS(RowStave(root, 0), stv::kRect + 6) - top;
  for (int x : {200, 400, 600})
    ASSERT_NE(StaveAddNote(root, POINT{left + x, top + height / 2}, 4, 0, 0x08, FALSE, 0, -1) & 0xFFFF, 0xFFFFu);
  score->RelayoutChords(TRUE, 0);
  auto records = [&](const char* tag) {
    std::vector<BYTE*> out;
    BYTE* st = RowStave(root, 0);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize]) {
      BYTE* r = st + stv::kRecords + off;
      if (r[rec::kSize] == 0) break;
      if (!tag || std::memcmp(r, tag, 4) == 0) out.push_back(r);
    }
    return out;
  };
  ASSERT_EQ(records("stem").size(), 3u);
  // Nothing selected: nothing to take off, the document stays clean.
  records("stem")[0][21] = 0x80;
  Post(ID_DELETE_TIES);
  EXPECT_EQ(records("stem")[0][21], 0x80);
  EXPECT_FALSE(m_doc->IsModified());
  // The first stem's mark goes with the selection; the last, not selected, keeps its own.
  records("stem")[2][21] = 0x80;
  for (BYTE* r : records(nullptr)) StaveRecord::SetMarked(r, r != records("stem")[2]);
  score->m_nMarkCount = 1;
  EXPECT_TRUE(Enabled(ID_DELETE_TIES));
  Post(ID_DELETE_TIES);
  EXPECT_EQ(records("stem")[0][21], 0);
  EXPECT_EQ(records("stem")[2][21], 0x80);
  EXPECT_TRUE(m_doc->IsModified());
}

TEST_F(DocCommandsTest, TheDrumSetTakesTheDialogsMapOnOkAndRebuilds) {
  Open();
  static int rebuilds = 0;
  static int rebuildRow = -1;
  rebuilds = 0;
  AppRoadServices road{};
  road.ScoreMidiRebuild = [](ScoreRoot*, int row, UINT textId) -> LONG {
    ++rebuilds;
    rebuildRow = row;
    EXPECT_EQ(textId, IDS_MIDI_CREATION);
    return 1;
  };
  SetAppRoadServices(&road);
  BYTE own[kDrumMapSize], defaults[kDrumMapSize];
  for (DWORD i = 0; i < kDrumMapSize; ++i) own[i] = static_cast<BYTE>(kFirstDrumKey + i);
  std::memcpy(g_abDrumMap, own, sizeof own);
  LoadDefaultDrumSet(defaults);
  // Default, then Cancel: nothing changes.
  m_agent.Expect("Dialog", "Drum Set", kelvo::testing::Press(IDCANCEL, {"click:1024"}));
  Post(ID_DRUM_SET);
  EXPECT_EQ(std::memcmp(g_abDrumMap, own, sizeof own), 0);
  EXPECT_EQ(rebuilds, 0);
  // Default, then OK: the dialog's map is taken and the MIDI rebuilt on the views' row.
  m_agent.Expect("Dialog", "Drum Set", kelvo::testing::Press(IDOK, {"click:1024"}));
  Post(ID_DRUM_SET);
  EXPECT_EQ(std::memcmp(g_abDrumMap, defaults, sizeof defaults), 0);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(rebuildRow, 1);
  EXPECT_TRUE(m_agent.AllAnswered());
}

}  // namespace
