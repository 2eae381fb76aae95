// A score document opened the way the application opens it, its score view sized and painted headless, and the
// reference pages drawn by the score-render tool.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kvx_doc.h"
#include "app/kvx_frame.h"
#include "app/kvx_view.h"
#include "platform/gdi/raster_image.h"
#include "tests/app/app_fixture.h"
#include "tests/app/strip_score_file.h"
#include "tests/support/test_env.h"

namespace kelvo::testing {

class ScoreViewTest : public AppTest {
 public:
  void SetUp() override;
  void TearDown() override;
  // Opens the score file; the first view of its frame becomes m_view.
  void Open(const std::string& path);
  void OpenStrip(const std::vector<std::vector<StripPage>>& parts);
  // Gives the view a client area of w x h and lets it lay out.
  void SizeClient(int w, int h);
  // Runs the queued messages (posted sizes, paints).
  void Pump();
  // Paints the whole client area now and returns what it shows.
  platform::gdi::RasterImage Paint();
  // Page `page` (from 1 over all score parts) drawn by score-render at the zoom.
  platform::gdi::RasterImage Reference(int page, int percent);
  void SetZoomPercent(int percent);
  // Opens a score whose first imagePages pages (in every row) show pages 1, 2, ... of a scanned file, on its first
  // page, and splits the frame: the upper pane, the image pane, goes to *image.
  void OpenWithImagePane(int imagePages, CKVXView** image);

  TempDir m_dir;
  std::string m_path;
  CKVXDoc* m_doc = nullptr;
  CKVXView* m_view = nullptr;
  CKVXFrame* m_frame = nullptr;
};

// Pixels of a differing from b in the w x h area at (ax, ay) of a and (bx, by) of b: "" when equal, else how
// many differ and the first.
std::string CompareArea(const platform::gdi::RasterImage& a, int ax, int ay, const platform::gdi::RasterImage& b,
                        int bx, int by, int w, int h);
// Pixels of the area that are not the colour: "" when none.
std::string CheckFilled(const platform::gdi::RasterImage& a, const RECT& area, COLORREF colour);

}  // namespace kelvo::testing
