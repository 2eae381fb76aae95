// Shared fixture of the notation tests: a score built by the score model's calls with its score object
// registered, the notation's layout services, and a shell table whose settings blocks, application flags and tool
// mode a test sets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "notation/notation_host.h"
#include "notation/stave_context.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/raster_image.h"
#include "tests/score/score_fixture.h"

namespace notation_test {

// The shell's side as a test sets it.
struct FakeHost {
  BYTE view[kViewSettingsSize] = {};
  BYTE doc[kDocSettingsSize] = {};
  DWORD appFlags = 0;
  DWORD toolMode = 0;
  std::vector<std::string> stepDialogs;  // tags shown
  int cancelAtStep = -1;                 // the step (from 0) answered with Cancel
  // The edit-tool state as the notation changes it.
  std::vector<UINT> selectedCommands;
  int uncheckCalls = 0, refreshCalls = 0;
  int customTime[2] = {0, 0}, customTuplet[2] = {0, 0}, measureCount = 0;
  BYTE paletteFlags[157] = {};

  void Install();
  void SetDisplay(DWORD bits);
  DWORD Display() const;
  void SetColour(int slot, COLORREF c);
  void SetNotationOptions(WORD w);
};
FakeHost& Host();

class NotationTest : public score_test::ScoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds the tree and the score object; staves stand at (100, sy*500 + k*120) and are staveHeight high.
  void BuildScore(int scoreParts, int pages, int systems, int staves, int staveHeight = 80);
  // Inserts a boxed record of a type at x on row 0's stave and returns its offset.
  int Insert(int x, int type);
  BYTE* Rec(int offset, int row = 0);
  // Lays out the clefs, keys and time signatures of row 0's stave one after another from x, a gap apart, and
  // every barline of it with its staves; returns the x after the last sign.
  int LayOutSigns(int x, int gap);
  // A context of row 0's stave without zoom.
  CStaveDrawContext Context(CZoomRatio* zoom = nullptr, int row = 0);
  // A white 24-bit image of the page at a zoom, drawn by DrawPage through row 1.
  std::shared_ptr<platform::gdi::RasterImage> RenderPage(int percent, int page = 0, int bits = 24);

  std::unique_ptr<CKVXScore> obj;
};

}  // namespace notation_test
