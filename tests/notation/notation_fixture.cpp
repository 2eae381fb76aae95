/*
 * Stands in for the shell and gives the notation tests their score. One global FakeHost holds the
 * settings blocks, flags and tool mode; plain functions read it or record into it, and Install
 * passes their pointers to the notation in service tables. SetUp therefore resets and installs the
 * host before a test builds anything, and BuildScore then makes the score and registers its
 * object. The remaining helpers work on that object: they lay out signs, make draw contexts and
 * render pages.
 */
#include "tests/notation/notation_fixture.h"

#include <cstring>

#include "notation/notation_services.h"
#include "notation/zoom_ratio.h"
#include "platform/text/resource_table.h"
#include "platform/ui/ui_agent.h"

namespace notation_test {

namespace {
FakeHost g_host;
// Counts step dialogs since the last Install. With cancelAtStep at 1 the first dialog answers OK
// and the second Cancel; the default of -1 matches no step.
int g_step = 0;

BYTE* View() { return g_host.view; }
BYTE* Doc() { return g_host.doc; }
DWORD AppFlags() { return g_host.appFlags; }
void ClearFlags(DWORD bits) { g_host.appFlags &= ~bits; }
DWORD ToolMode() { return g_host.toolMode; }
int StepDialog(int, const char* tag) {
  g_host.stepDialogs.push_back(tag);
  return g_step++ == g_host.cancelAtStep ? IDCANCEL : IDOK;
}
void Uncheck(BOOL) { ++g_host.uncheckCalls; }
BOOL SelectCommand(UINT c) {
  g_host.selectedCommands.push_back(c);
  return TRUE;
}
// The mask limits only what is cleared, not what is set: mode 0x30 with mask 0x10 and bits 0x40
// becomes 0x60.
void SetMode(DWORD mask, DWORD bits) { g_host.toolMode = (g_host.toolMode & ~mask) | bits; }
void Refresh() { ++g_host.refreshCalls; }
void CustomTime(int n, int d) {
  g_host.customTime[0] = n;
  g_host.customTime[1] = d;
}
void CustomTuplet(int n, int d) {
  g_host.customTuplet[0] = n;
  g_host.customTuplet[1] = d;
}
void MeasureCount(int n) { g_host.measureCount = n; }
// The table covers commands 16400 to 16556. Any other command reads as 0, neither checked nor
// enabled, instead of indexing outside the array.
BYTE PaletteFlags(UINT c) { return c >= 16400 && c < 16400 + 157 ? g_host.paletteFlags[c - 16400] : 0; }
BOOL ShapeMode() { return (g_host.toolMode & TOOL_EDIT_SHAPE) != 0; }
}  // namespace

void FakeHost::Install() {
  CResourceBlob(kViewSettingsResource, view, kViewSettingsSize);
  CResourceBlob(kDocSettingsResource, doc, kDocSettingsSize);
  // Every start clears these display bits.
  SetDisplay(Display() & ~(view_settings::kShowActiveStaff | view_settings::kObjectFrames));
  NotationHostServices t{};
  t.GetViewSettings = View;
  t.GetDocSettings = Doc;
  t.GetAppFlags = AppFlags;
  t.ClearAppFlags = ClearFlags;
  t.GetToolMode = ToolMode;
  t.RunStepDrawingDialog = StepDialog;
  t.UncheckSymbols = Uncheck;
  t.SelectPaletteCommand = SelectCommand;
  t.SetModeBits = SetMode;
  t.RefreshCursor = Refresh;
  t.SetCustomTimeSignature = CustomTime;
  t.SetCustomTuplet = CustomTuplet;
  t.SetMeasureCount = MeasureCount;
  t.GetPaletteFlags = PaletteFlags;
  SetNotationHostServices(&t);
  ScoreAppServices app{};
  app.IsShapeEditingMode = ShapeMode;
  SetScoreAppServices(&app);
  g_step = 0;
}
void FakeHost::SetDisplay(DWORD bits) { std::memcpy(view, &bits, 4); }
DWORD FakeHost::Display() const {
  DWORD v;
  std::memcpy(&v, view, 4);
  return v;
}
// Colours follow the 4-byte display word, so slot 2 starts at byte 12.
void FakeHost::SetColour(int slot, COLORREF c) { std::memcpy(view + 4 + 4 * slot, &c, 4); }
void FakeHost::SetNotationOptions(WORD w) { std::memcpy(doc + doc_settings::kNotationOptions, &w, 2); }
FakeHost& Host() { return g_host; }

void NotationTest::SetUp() {
  ScoreTest::SetUp();
  g_host = FakeHost{};
  g_host.Install();
  RegisterNotationServices();
  ResetGlyphCache();
}

void NotationTest::TearDown() {
  // The object is unregistered while it still exists. The null check lets a test call TearDown
  // before it has built a score.
  if (obj) UnregisterScoreObject(ws);
  obj.reset();
  SetScoreLayoutServices(nullptr);
  SetNotationHostServices(nullptr);
  ScoreTest::TearDown();
}

void NotationTest::BuildScore(int scoreParts, int pages, int systems, int staves, int staveHeight) {
  Build(scoreParts, pages, systems, staves, staveHeight);
  obj = std::make_unique<CKVXScore>(ws, score);
  RegisterScoreObject(ws, obj.get());
  Go(0, 0, 0, 0, 0);
}

int NotationTest::Insert(int x, int type) { return score_test::InsertAt(score, 0, x, type); }

BYTE* NotationTest::Rec(int offset, int row) { return RowStave(score, row) + stv::kRecords + offset; }

// Each sign moves x to its right box edge plus the gap: a clef that ends at 60 with a gap of 15
// puts the next sign at 75. Other records, and layout calls that return a negative value, leave x
// alone. Barlines are collected and laid out after the walk, and do not move x either.
int NotationTest::LayOutSigns(int x, int gap) {
  std::vector<int> bars;
  BYTE* st = RowStave(score, 0);
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += Rec(off)[rec::kSize]) {
    const BYTE* r = Rec(off);
    int done = -1;
    if (IsTag(r, "clef"))
      done = obj->LayoutClef(off, x, 0);
    else if (IsTag(r, "kysg"))
      done = obj->LayoutKeySignature(off, x, 0);
    else if (IsTag(r, "tmsg"))
      done = obj->LayoutTimeSignature(off, x, 0);
    else if (IsTag(r, "barl"))
      bars.push_back(off);
    if (done >= 0) x = RdS(Rec(off), rec::kBox + 4) + gap;
  }
  for (int off : bars) obj->LayoutBarline(off);
  return x;
}

CStaveDrawContext NotationTest::Context(CZoomRatio* zoom, int row) {
  CStaveDrawContext ctx;
  ctx.Init(obj.get(), row, zoom);
  return ctx;
}

std::shared_ptr<platform::gdi::RasterImage> NotationTest::RenderPage(int percent, int page, int bits) {
  CZoomRatio zoom(percent, 100);
  const ST_PAGE* f = GetEffectivePageFormat(score, 0);
  auto image =
      std::make_shared<platform::gdi::RasterImage>(zoom.Scale(f->nWidth), zoom.Scale(f->nHeight), bits, 0x00FFFFFF);
  // Row 1 is led down from score part to page for the drawing, while row 0 stays where the test
  // put it and supplies the page format.
  StartCursor(score, 1);
  SelectScorePart(score, 1, 0);
  SelectPage(score, 1, page);
  CDC dc;
  dc.AttachImage(image);
  obj->DrawPage(1, &dc, &zoom, FALSE);
  return image;
}

}  // namespace notation_test
